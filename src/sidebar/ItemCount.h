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
// left out of the result, so the badge keeps what it showed. `isCancelled` is
// asked before every count and after every count of a list: once it answers
// true nothing more is counted, and a list cut short keeps the counts it
// has. Used on the context's queue only.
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
    // One count per entry, its argument and its key in the result made from the entry.
    void countEach(const QString &key, const QString &entity, const QString &format, const QVariantList &entries,
        const std::function<QVariant(const QVariant &)> &argumentOf,
        const std::function<QString(const QVariant &)> &resultKeyOf);

    platform::objectstore::ManagedObjectContext &context_;
    ItemCountResult &result_;
    std::function<bool()> isCancelled_;
};
