/*
 * Carries one import's given tags: owe collects the documents' ids and has the road journal them,
 * handOver passes them on after a good save, and the destructor waits for the writes.
 */
#include "import/GivenTagFiles.h"

#include "database/DBRecords.h"

GivenTagFiles::GivenTagFiles(bool given)
    : given_(given)
    , road_([this](const std::vector<platform::objectstore::ObjectID> &documents) {
        return writer_.writeBatch(documents);
    })
{
}

GivenTagFiles::~GivenTagFiles()
{
    writer_.waitUntilWritten();
}

bool GivenTagFiles::owe(const std::vector<std::shared_ptr<DBFileInfo>> &documents)
{
    if (!given_ || documents.empty())
        return true;
    applied_.changed = true;
    for (const auto &document : documents)
        applied_.retagged.push_back(document->objectID());
    // retagged accumulates across calls, so each owe journals every document so far, not only the
    // new ones.
    owed_ = road_.owe(applied_.retagged);
    refusal_ = owed_.refusal();
    return refusal_.isEmpty();
}

void GivenTagFiles::handOver(bool saved)
{
    if (!saved || !refusal_.isEmpty() || !applied_.changed)
        return;
    road_.handOver(applied_, std::move(owed_));
}
