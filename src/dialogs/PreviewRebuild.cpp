#include "dialogs/PreviewRebuild.h"

#include "database/DBHelper.h"
#include "database/DataBaseEngine.h"
#include "import/QWLibraryFileManager.h"
#include "platform/helper/HelperClient.h"
#include "support/Categories.h"

#include <QSaveFile>

#include <deque>
#include <future>

using namespace platform::objectstore;

namespace {

const QSize kPreviewSize(512, 512);

PreviewRebuild::Target targetOf(const DBFileInfo &document)
{
    return {document.objectID(), document.title(), DBHelper::CombinFileAbsolutePath(&document),
        DBHelper::CombinThumbAbsolutePath(&document)};
}

// The encoded preview; empty when only the kind's icon could be had, which
// must not replace a real thumbnail.
QByteArray encodedPreview(const QString &filePath)
{
    const FilePreview preview = previewOfFileAtPath(filePath, kPreviewSize);
    if (preview.isKindIcon || preview.image.isNull())
        return {};
    return QWLibraryFileManager::encodeThumbnail(preview.image);
}

} // namespace

std::vector<PreviewRebuild::Target> PreviewRebuild::targetsOf(const std::vector<ObjectID> &documents)
{
    std::vector<Target> targets;
    QWCoreDataAction::lookupWithBlockWithBackgroundAndWait([&](ManagedObjectContext &context) {
        for (const ObjectID &identifier : documents) {
            const auto document = recordCast<DBFileInfo>(context.existingObjectWithID(identifier));
            if (document && !document->thumbPath().isEmpty())
                targets.push_back(targetOf(*document));
        }
    });
    return targets;
}

std::vector<PreviewRebuild::Target> PreviewRebuild::allTargets()
{
    std::vector<Target> targets;
    QWCoreDataAction::lookupWithBlockWithBackgroundAndWait([&](ManagedObjectContext &context) {
        for (const ManagedObjectPtr &object :
            DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"),
                Predicate::parse(QStringLiteral("isTrash == NO")), std::nullopt, &context))
            if (const auto *document = dynamic_cast<const DBFileInfo *>(object.get()))
                if (!document->thumbPath().isEmpty())
                    targets.push_back(targetOf(*document));
    });
    return targets;
}

bool PreviewRebuild::replaceThumbnail(const QString &thumbPath, const QByteArray &encoded)
{
    QSaveFile file(thumbPath);
    if (encoded.isEmpty() || !file.open(QIODevice::WriteOnly))
        return false;
    file.write(encoded);
    return file.commit();
}

int PreviewRebuild::rebuild(
    const std::vector<Target> &targets, const std::atomic<bool> &cancel, const Progress &progress)
{
    const size_t ahead = size_t(std::max(1, platform::helper::HelperClient::defaultPoolSize()));
    std::deque<std::future<QByteArray>> made;
    size_t next = 0;
    const auto fill = [&] {
        while (next < targets.size() && made.size() < ahead && !cancel.load())
            made.push_back(std::async(std::launch::async, encodedPreview, targets[next++].filePath));
    };
    int replaced = 0;
    for (size_t index = 0; index < targets.size(); ++index) {
        fill();
        if (cancel.load() || made.empty())
            break;
        const QByteArray encoded = made.front().get();
        made.pop_front();
        if (cancel.load())
            break;
        if (progress)
            progress(targets[index].title);
        if (replaceThumbnail(targets[index].thumbPath, encoded))
            ++replaced;
    }
    // Previews already asked for finish before the caller goes on.
    for (std::future<QByteArray> &pending : made)
        pending.wait();
    return replaced;
}
