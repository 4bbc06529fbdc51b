#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace platform::objectstore {
class ManagedObjectContext;
struct FetchRequest;
}

// What a badge counter is asked to count: "CollectionObj" and "TagObj" hold
// object identifiers (QVariant of ObjectID) of folders, collections, smart
// folders and tags, "IndexObj" the paths of watched folders and their
// sub-folders.
using ItemCountSetting = QVariantMap;
// What a badge counter counted: the totals under their own keys, and per
// record (keyed by the absolute string of its identifier's URI) or per path
// under the setting's keys.
using ItemCountResult = QVariantMap;

// The keys of ItemCountSetting and ItemCountResult.
namespace ItemCountKey {
inline const QString collectionObj = QStringLiteral("CollectionObj");
inline const QString tagObj = QStringLiteral("TagObj");
inline const QString indexObj = QStringLiteral("IndexObj");
inline const QString documentsCount = QStringLiteral("DocumentsCount");
inline const QString trashCount = QStringLiteral("TrashCount");
inline const QString unCollectionCount = QStringLiteral("UnCollectionCount");
inline const QString unTagCount = QStringLiteral("UnTagCount");
} // namespace ItemCountKey

// Makes the side bars' badge counts on one context with count requests,
// storing each in `result` as it is made; a count that fails is logged and
// left out of the result, so the badge keeps what it showed. The counts per
// folder, tag or watched folder are one grouped count each, not one count
// per record: thousands of tags take one statement. `isCancelled` is asked
// before every count: once it answers true nothing more is counted.
// Used on the context's queue only.
class ItemCounting {
public:
    ItemCounting(platform::objectstore::ManagedObjectContext &context, ItemCountResult &result,
        std::function<bool()> isCancelled);

    // "DocumentsCount": documents not in the Trash.
    void countDocuments();
    // "TrashCount": documents in the Trash and not waiting to be purged.
    void countTrash();
    // "UnCollectionCount", then "CollectionObj" when `nodeIDs` is not empty:
    // the documents filed directly in each node.
    void countCollections(const QVariantList &nodeIDs);
    // "UnTagCount", then "TagObj" when `tagIDs` is not empty.
    void countTags(const QVariantList &tagIDs);
    // "IndexObj": the documents of each watched folder or sub-folder path,
    // matched by the folder identity the watched-folder store keeps.
    void countIndexFolders(const QVariantList &paths);

private:
    std::optional<qint64> countOf(const QString &key, const platform::objectstore::FetchRequest &request);
    void countInto(const QString &key, const QString &entity, const QString &format);
    // One count grouped by `groupKey`; each entry gets the count of its
    // group (named as groupName() names it), 0 when no record is in it.
    void countEach(const QString &key, const QString &entity, const QString &format, const QString &groupKey,
        const QVariantList &entries, const std::function<QString(const QVariant &)> &groupOf,
        const std::function<QString(const QVariant &)> &resultKeyOf);

    platform::objectstore::ManagedObjectContext &context_;
    ItemCountResult &result_;
    std::function<bool()> isCancelled_;
};
