/*
 * Reads the names and places a rule row can offer from the library and caches each list in an
 * optional member the first time it is asked for, so later calls on the same object return that
 * first snapshot even if the library changes. Authors and tags are fetched as records and sorted
 * by naturalCompare; the collection tree is built depth first from root records, each node's
 * children filtered and sorted the same way. rightValueFromTitle turns a field title and a row's
 * stored value into the map its value pop-up is filled with, drawing on these cached lists.
 */
#include "search/SmartValueLists.h"

#include "browserdata/QWSortFunctions.h"
#include "database/DataBaseEngine.h"
#include "import/QWFileFormatManager.h"

#include <algorithm>

using namespace platform::objectstore;

namespace {

// Records with an empty "name" are dropped; duplicates are kept and sorted next to each other.
QStringList sortedNames(const std::vector<ManagedObjectPtr> &records)
{
    QStringList names;
    names.reserve(qsizetype(records.size()));
    for (const ManagedObjectPtr &record : records) {
        const QString name = record->valueForKey(QStringLiteral("name")).toString();
        if (!name.isEmpty())
            names.append(name);
    }
    std::sort(names.begin(), names.end(),
        [](const QString &a, const QString &b) { return naturalCompare(a, b) == QWOrderedAscending; });
    return names;
}

// Defaults to no filter and no sort, as the author and kind lists need.
std::vector<ManagedObjectPtr> fetch(
    const QString &entity, const RecordFilter &filter = {}, const std::optional<SortDescriptor> &sort = std::nullopt)
{
    return DataBaseEngine::dataBaseEngine().queryRecordByName(entity, filter, sort);
}

// Rejects null, deleted or trashed nodes and every type but collection and folder, so a node
// failing here hides its whole subtree.
bool isTreeNode(const DBNode *node)
{
    return node && !node->isDeleted() && !node->isTrash()
        && (node->type() == DBNode::Collection || node->type() == DBNode::Folder);
}

// The children in the order the side bar shows them: by title, naturally.
std::vector<DBNode *> orderedChildren(const DBNode &node)
{
    // Works on a copy of the child list, so filtering and sorting leave the node untouched.
    std::vector<DBNode *> children = node.children();
    std::erase_if(children, [](const DBNode *child) { return !isTreeNode(child); });
    // stable_sort keeps the engine's order among children with equal titles.
    std::stable_sort(children.begin(), children.end(),
        [](const DBNode *a, const DBNode *b) { return naturalCompare(a->title(), b->title()) == QWOrderedAscending; });
    return children;
}

// Pre-order: a node is appended before its children, each one level deeper; the recursion is as
// deep as the tree.
void appendSubtree(const DBNode &node, int depth, QList<SmartValueLists::TreeNode> &out)
{
    out.append({node.title(), node.nodeID(), node.type(), depth});
    for (const DBNode *child : orderedChildren(node))
        appendSubtree(*child, depth + 1, out);
}

} // namespace

QStringList SmartValueLists::kindNames()
{
    if (!kindNames_)
        kindNames_ = QWFileFormatManager::fileFormatManager().kindList();
    return *kindNames_;
}

QStringList SmartValueLists::authorNames()
{
    if (!authorNames_)
        authorNames_ = sortedNames(fetch(QStringLiteral("DBAuthor")));
    return *authorNames_;
}

QStringList SmartValueLists::tagNames()
{
    if (!tagNames_)
        tagNames_ = sortedNames(fetch(QStringLiteral("DBTag"), Predicate::parse(QStringLiteral("isTrash == NO"))));
    return *tagNames_;
}

// The cache is set up before the roots are fetched and the tree is appended straight into it.
QList<SmartValueLists::TreeNode> SmartValueLists::collectionTree()
{
    if (collectionTree_)
        return *collectionTree_;
    collectionTree_.emplace();
    const auto roots = fetch(QStringLiteral("DBNode"),
        predicateWithFormat(QStringLiteral("(type == %d || type == %d) && isTrash == NO && parent == nil"),
            int(DBNode::Collection), int(DBNode::Folder)),
        SortDescriptor::sortDescriptorWithKey(QStringLiteral("title"), true, true));
    for (const ManagedObjectPtr &root : roots)
        if (const auto *node = dynamic_cast<const DBNode *>(root.get()); isTreeNode(node))
            appendSubtree(*node, 0, *collectionTree_);
    return *collectionTree_;
}

QList<SmartValueLists::Source> SmartValueLists::sources()
{
    if (sources_)
        return *sources_;
    sources_.emplace();
    const auto folders = fetch(QStringLiteral("DBIndexFolder"), Predicate::parse(QStringLiteral("isTrash == NO")),
        SortDescriptor::sortDescriptorWithKey(QStringLiteral("title")));
    for (const ManagedObjectPtr &folder : folders)
        if (const auto *record = dynamic_cast<const DBIndexFolder *>(folder.get()); record && !record->path().isEmpty())
            sources_->append({record->title(), record->path()});
    return *sources_;
}

// A stored value that is not a string (null for a new row) gives Index 0 and no "Name".
QVariantMap SmartValueLists::namesValue(const QStringList &names, const QVariant &stored)
{
    QVariantMap value {{QStringLiteral("List"), names}, {QStringLiteral("Index"), 0}};
    if (stored.typeId() != QMetaType::QString)
        return value;
    const QString name = stored.toString();
    value.insert(QStringLiteral("Name"), name);
    // The name pop-up starts with its "none" entry and a separator.
    if (const qsizetype at = name.isEmpty() ? -1 : names.indexOf(name); at >= 0)
        value.insert(QStringLiteral("Index"), int(at) + 2);
    return value;
}

QVariant SmartValueLists::rightValueFromTitle(const QString &title, const QVariant &stored)
{
    // The stored value is a kind ID, mapped to its name and then to a list position.
    if (title == QLatin1StringView("File Type")) {
        const QStringList kinds = kindNames();
        int index = 0;
        if (stored.isValid()) {
            bool ok = false;
            const int kindID = stored.toInt(&ok);
            const QString name = ok ? QWFileFormatManager::fileFormatManager().kindNameByKindID(kindID) : QString();
            // An unknown ID, a non-numeric value or a name not in the list all give Index 0, the
            // max clamping indexOf's -1.
            index = name.isEmpty() ? 0 : int(std::max<qsizetype>(0, kinds.indexOf(name)));
        }
        return QVariantMap {{QStringLiteral("List"), kinds}, {QStringLiteral("Index"), index}};
    }
    // The stored value is passed through unchanged; a new row gets 0.
    if (title == QLatin1StringView("Source"))
        return stored.isValid() ? stored : QVariant(0);
    if (title == QLatin1StringView("Documents"))
        return QVariantMap {{QStringLiteral("List"), QStringList {QStringLiteral("Flagged"), QStringLiteral("Shared")}},
            {QStringLiteral("Index"), stored.toInt()}};
    if (title == QLatin1StringView("Author"))
        return namesValue(authorNames(), stored);
    if (title == QLatin1StringView("Tag"))
        return namesValue(tagNames(), stored);
    return {};
}
