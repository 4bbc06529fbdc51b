/*
 * Copies tag values from the older "kFM" attribute name to the "kMDItemFM" name on each file a
 * query finds. main fills in the default key and query, runs the query over the scope roots with
 * no cap, and stops on cancellation or process termination. progressUpradeQuery then upgrades each
 * path in turn. Each upgrade writes the value under two names, adds a time stamp, and pauses,
 * which throttles the writes.
 */
#include "metadata/FileMetaUpgradeOperation.h"

#include "logger/Logger.h"
#include "metadata/FileMeta.h"
#include "metadata/FileMetaState.h"
#include "metadata/MetadataQuery.h"
#include "platform/foundation/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Matches files that have the old attribute but not yet the new one.
const QString kDefaultQuery = QStringLiteral("((kFMUserTags == *) && (kMDItemFMUserTags != *))");
const QString kDefaultKey = QStringLiteral("UserTags");
constexpr std::chrono::milliseconds kPauseBetweenItems {60};
constexpr int kMostUpdateCalls = 101;

// Shared by every upgrade operation in the process.
std::atomic<int> updateCalls {0};

} // namespace

void FileMetaUpgradeOperation::main()
{
    // Filled in here for main; upgradeTagsOnItem falls back to the default again when it is called
    // directly.
    if (keyToSet.isEmpty())
        keyToSet = kDefaultKey;
    const std::optional<MetadataQuery> query
        = MetadataQuery::fromText(mdQueryString.isEmpty() ? kDefaultQuery : mdQueryString);
    if (!query)
        return;
    if (!MetadataQueryScope::isAvailable()) {
        LogMessage(QStringLiteral("FileMeta"), 0,
            QStringLiteral("MDQuery to upgrade open meta tags for snow leopard failed to start."));
        return;
    }
    progressUpradeQuery(query->run(MetadataQueryScope::roots(), -1, [this] { return shouldStop(); }), {});
}

bool FileMetaUpgradeOperation::shouldStop() const
{
    return isCancelled() || FileMetaState::shared().terminating;
}

void FileMetaUpgradeOperation::progressUpradeQuery(const QStringList &results, const QStringList &changedItems)
{
    for (const QStringList *items : {&results, &changedItems}) {
        for (const QString &path : *items) {
            if (shouldStop())
                return;
            upgradeTagsOnItem(path);
        }
    }
}

void FileMetaUpgradeOperation::updatedUpradeQuery(const QStringList &addedItems)
{
    // The counter grows even on ignored calls, so from the 102nd call on nothing is upgraded and
    // updateCallCount keeps rising.
    if (++updateCalls > kMostUpdateCalls)
        return;
    for (const QString &path : addedItems) {
        if (shouldStop())
            return;
        upgradeTagsOnItem(path);
    }
}

int FileMetaUpgradeOperation::updateCallCount()
{
    return updateCalls;
}

void FileMetaUpgradeOperation::upgradeTagsOnItem(const QString &path)
{
    if (path.isEmpty())
        return;
    // For example, key "UserTags" reads "kFMUserTags" and writes "kMDItemFMUserTags".
    const QString key = keyToSet.isEmpty() ? kDefaultKey : keyToSet;
    FileMetaResult readError;
    const QVariant oldValue = FileMeta::getXAttr(FileMeta::spotlightKey(QStringLiteral("kFM") + key), path, &readError);
    const QString newKey = QStringLiteral("kMDItemFM") + key;
    // Skips the file when the read failed, when there is no old value, or when the new attribute
    // already exists, so existing values are never overwritten and running the upgrade again
    // changes nothing.
    if (readError || !oldValue.isValid() || FileMeta::getXAttr(FileMeta::spotlightKey(newKey), path).isValid())
        return;
    FileMeta::setXAttr(oldValue, FileMeta::filemetaKey(newKey), path);
    FileMeta::setXAttr(oldValue, FileMeta::spotlightKey(newKey), path);
    FileMeta::setXAttr(platform::clock::now(), FileMeta::filemetaTimeKey(newKey), path);
    std::this_thread::sleep_for(kPauseBetweenItems);
}
