/*
 * Turns chosen rows of the second side bar into lists of live documents, and tells whether one
 * document belongs to a choice of tag rows. Every gathering path feeds one DocumentSet, which
 * drops null, deleted and trashed records and keeps only the first copy of each, so the result
 * follows the order in which records are first met. documentsOfNode dispatches on the row's node
 * type. Tag and folder rows with no stored record stand for the catch-all rows and fall back to a
 * query over all documents.
 */
#include "sidebar/SubSideBarDocuments.h"

#include "database/DataBaseEngine.h"
#include "platform/objectstore/Predicate.h"
#include "sidebar/QWNode.h"

#include <algorithm>
#include <unordered_set>

using platform::objectstore::ManagedObjectPtr;
using platform::objectstore::predicateWithFormat;

namespace subsidebardocuments {

namespace {

// Collects live documents, each once.
class DocumentSet {
public:
    void add(DBFileInfo *document)
    {
        // The seen set is tried last, so a rejected record is never marked; insert's second is
        // false for a pointer already present, which skips a repeat.
        if (!document || document->isDeleted() || document->isTrash() || !seen_.insert(document).second)
            return;
        // Converts the pointer from shared_from_this to the DBFileInfo type, so the result shares
        // ownership of the record.
        documents_.push_back(std::static_pointer_cast<DBFileInfo>(document->shared_from_this()));
    }
    void add(const std::vector<DBFileInfo *> &documents)
    {
        for (DBFileInfo *document : documents)
            add(document);
    }
    void add(const std::vector<ManagedObjectPtr> &records)
    {
        for (const ManagedObjectPtr &record : records)
            add(dynamic_cast<DBFileInfo *>(record.get()));
    }
    void addTag(const QWNode &node)
    {
        // A trashed tag gives nothing even when its documents are live; a row with no tag record
        // is ignored.
        if (auto tag = node.dataRecord<DBTag>(); tag && !tag->isTrash())
            add(tag->fileInfos());
    }
    // A folder's documents and those of every live folder below it; each
    // record once, so that a stored parent cycle ends.
    void addSubtree(DBNode *top)
    {
        std::unordered_set<const DBNode *> visited;
        std::vector<DBNode *> stack {top};
        while (!stack.empty()) {
            DBNode *folder = stack.back();
            stack.pop_back();
            if (!visited.insert(folder).second)
                continue;
            add(folder->files());
            for (DBNode *child : folder->children()) {
                // A deleted or trashed folder is not entered, so its documents and every folder
                // below it, live or not, are left out.
                if (!child->isDeleted() && !child->isTrash())
                    stack.push_back(child);
            }
        }
    }
    // Moves the list out, leaving the set spent; seen_ keeps its pointers.
    Documents take() { return std::move(documents_); }

private:
    std::unordered_set<const DBFileInfo *> seen_;
    Documents documents_;
};

// The predicate runs over every DBFileInfo record; the result still passes DocumentSet's filters.
std::vector<ManagedObjectPtr> fetched(const QString &format)
{
    return DataBaseEngine::dataBaseEngine().queryRecordByName(
        QStringLiteral("DBFileInfo"), predicateWithFormat(format));
}

} // namespace

Documents documentsOfNode(const QWNode *node, const SmartFolderSearch &search)
{
    DocumentSet set;
    if (!node)
        return {};
    switch (node->nodeType()) {
    case QWNodeTypeTagGroup:
        for (const QWNodePtr &tag : node->children())
            set.addTag(*tag);
        break;
    case QWNodeTypeTag:
        // A tag row with no tag record is the Untagged row: every untrashed document with no tags.
        if (node->dataRecord<DBTag>())
            set.addTag(*node);
        else
            set.add(fetched(QStringLiteral("isTrash == NO && tags.@count == 0")));
        break;
    case QWNodeTypeFolder:
    case QWNodeTypeCollection:
        // A folder row with no stored node is Uncategorized: documents in no folder.
        if (const auto record = node->dbNode())
            set.addSubtree(record.get());
        else
            set.add(fetched(QStringLiteral("isTrash == NO && node == nil")));
        break;
    case QWNodeTypeSmartFolder:
        if (const auto record = node->dbNode(); record && search) {
            for (const auto &document : search(*record))
                set.add(document.get());
        }
        break;
    case QWNodeTypeFileInfos:
        // Only rows whose data variant holds a record vector contribute.
        if (const auto *records = std::get_if<std::vector<ManagedObjectPtr>>(&node->data()))
            set.add(*records);
        break;
    default:
        break;
    }
    return set.take();
}

Documents documentsOfNodes(const QList<QWNode *> &nodes)
{
    DocumentSet set;
    for (const QWNode *node : nodes) {
        // Only tag and group rows count here, and a tag row with no record adds nothing through
        // addTag.
        if (node && node->nodeType() == QWNodeTypeTag)
            set.addTag(*node);
        else if (node && node->nodeType() == QWNodeTypeTagGroup)
            for (const QWNodePtr &tag : node->children())
                set.addTag(*tag);
    }
    return set.take();
}

bool showsDocument(const QList<QWNode *> &rows, const DBFileInfo &document)
{
    if (document.isDeleted() || document.isTrash())
        return false;
    // Copied once, so each row is checked against the same list.
    const std::vector<DBTag *> carried = document.tags();
    const auto carries = [&carried](const QWNode &row) {
        const auto tag = row.dataRecord<DBTag>();
        return tag && !tag->isTrash() && std::find(carried.begin(), carried.end(), tag.get()) != carried.end();
    };
    for (const QWNode *row : rows) {
        // A record-less tag row matches only a document with no tags; a document tagged A matches
        // row A or a group holding A, but not that row.
        if (row && row->nodeType() == QWNodeTypeTag && (row->dataRecord<DBTag>() ? carries(*row) : carried.empty()))
            return true;
        if (row && row->nodeType() == QWNodeTypeTagGroup) {
            for (const QWNodePtr &tag : row->children()) {
                if (carries(*tag))
                    return true;
            }
        }
    }
    return false;
}

QString titleOfNodes(const QList<QWNode *> &nodes)
{
    QStringList names;
    for (const QWNode *node : nodes) {
        // Record-less tag rows and groups add no name; no tags give an empty string, one tag its
        // title alone.
        if (node && node->nodeType() == QWNodeTypeTag && node->dataRecord<DBTag>())
            names.append(node->title());
    }
    return names.join(QStringLiteral(" & "));
}

} // namespace subsidebardocuments
