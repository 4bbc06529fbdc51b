#include "database/FileStateReader.h"

#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "database/DocumentEdits.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Tied.h"

namespace {

// A record, what it held when the read began, and where its file is. The
// worker holds records only weakly: the last hold on one goes on the main
// thread.
struct Stored {
    std::weak_ptr<DBFileInfo> record;
    documentchange::FileState state;
    QString path;
};

// What was read of a file that differs from its record.
struct Read {
    std::weak_ptr<DBFileInfo> record;
    documentchange::FileState stored;
    documentchange::FileState read;
};

std::vector<Stored> storedStates(const std::vector<std::shared_ptr<DBFileInfo>> &records)
{
    std::vector<Stored> stored;
    stored.reserve(records.size());
    for (const std::shared_ptr<DBFileInfo> &record : records) {
        const DBFileInfoMetadata *metadata = record ? record->metadata() : nullptr;
        if (!metadata)
            continue;
        const documentchange::FileState state {metadata->fileSize(), metadata->dateModified()};
        stored.push_back({record, state, DBHelper::CombinFileAbsolutePath(record.get())});
    }
    return stored;
}

// Dates compare to the second: the record keeps no finer one.
bool differs(const documentchange::FileState &stored, const documentchange::FileState &read)
{
    return read.size != stored.size || read.modified.toSecsSinceEpoch() != stored.modified.toSecsSinceEpoch();
}

// Only while the record still holds what it held when the read began: a
// date set meanwhile (in the inspector, or by a sync) is newer than the read.
const DBFileInfo *take(DocumentEdits &edits, const Read &read)
{
    // A document gone from the library meanwhile has nothing to take.
    const std::shared_ptr<DBFileInfo> record = read.record.lock();
    const DBFileInfoMetadata *metadata = record && record->managedObjectContext() ? record->metadata() : nullptr;
    if (!metadata || metadata->fileSize() != read.stored.size || metadata->dateModified() != read.stored.modified)
        return nullptr;
    return edits.apply({record.get()}, read.read).changed ? record.get() : nullptr;
}

} // namespace

FileStateReader::~FileStateReader()
{
    cancel();
}

void FileStateReader::read(QObject *receiver, const std::vector<std::shared_ptr<DBFileInfo>> &records,
    std::function<DocumentEdits *()> edits, Changed changed)
{
    cancel();
    std::vector<Stored> stored = storedStates(records);
    if (stored.empty())
        return;
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    cancelled_ = cancelled;
    auto back = platform::tiedFromWorker(
        receiver, [cancelled, edits = std::move(edits), changed = std::move(changed)](const std::vector<Read> &reads) {
            DocumentEdits *taker = edits ? edits() : nullptr;
            if (cancelled->load() || !taker)
                return;
            std::vector<const DBFileInfo *> taken;
            for (const Read &read : reads)
                if (const DBFileInfo *record = take(*taker, read))
                    taken.push_back(record);
            if (!taken.empty() && changed)
                changed(taken);
        });
    platform::dispatch::globalQueue()->async([stored = std::move(stored), cancelled, back] {
        std::vector<Read> reads;
        for (const Stored &each : stored) {
            if (cancelled->load())
                return;
            // The read puts back tags an editor's save left off the file.
            const std::optional<documentchange::FileState> read = DBHelper::readFileState(each.path);
            if (read && differs(each.state, *read))
                reads.push_back({each.record, each.state, *read});
        }
        back(reads);
    });
}

void FileStateReader::cancel()
{
    if (cancelled_)
        cancelled_->store(true);
    cancelled_.reset();
}
