/*
 * Builds the second side bar's context menus and carries out their commands. menuForRows picks the
 * menu from the rows: the empty area gets one for the shown tree, a single row a fixed table
 * chosen by its node type, several rows a menu to group, merge or delete. Each item carries its
 * command tag in its data and hands itself to the data source's outlineViewItemMenuClick when
 * triggered; menuCommand dispatches a tag against the selection current when it runs, mostly
 * through the data source. Removals that would touch documents, smart folder deletions and
 * removing a tag from every document pass through a sheet that keeps record URIs and looks the
 * rows up again on confirmation. A folder-choice menu for filing documents is filled from the
 * Collections tree.
 */
#include "sidebar/SubSideBarMenus.h"

#include "database/DataBaseEngine.h"
#include "platform/foundation/Bundle.h"
#include "sidebar/SubSideBarDataSource.h"
#include "sidebar/SubSideBarDocuments.h"
#include "sidebar/SubSideBarMerge.h"
#include "support/Categories.h"

#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPushButton>

using platform::localized;
using platform::objectstore::ObjectID;

namespace {

// The rows that stand for a tag of the library ("Untagged" stands for none).
qsizetype storedTagCount(const std::vector<QWNode *> &rows)
{
    return std::count_if(rows.begin(), rows.end(),
        [](const QWNode *node) { return node->nodeType() == QWNodeTypeTag && node->dataRecord<DBTag>(); });
}

// En spaces keep the indent visible in proportional menu fonts.
constexpr char16_t kIndentSpace = 0x2002;
// Three en spaces per level: a row two levels down is indented by six.
constexpr int kIndentPerLevel = 3;

// A null image gives an empty icon; otherwise pixmaps at scale 1 and 2 are added so the icon can
// be drawn at either density.
QIcon iconOf(const ThemeImage &image)
{
    QIcon icon;
    if (!image)
        return icon;
    for (const qreal ratio : {1.0, 2.0})
        icon.addPixmap(image->pixmap(ratio));
    return icon;
}

// A menu item showing `title` as it is: an ampersand is no shortcut mark.
QAction *addTitledItem(QMenu *menu, const QString &title, int depth, const ThemeImage &image)
{
    QString text = title;
    // "R&D" becomes "R&&D", which the menu shows as R&D with no shortcut.
    text.replace(u'&', QStringLiteral("&&"));
    QAction *item = menu->addAction(iconOf(image), QString(depth * kIndentPerLevel, QChar(kIndentSpace)) + text);
    // The plain title, for whoever shows the choice elsewhere.
    item->setIconText(title);
    return item;
}

} // namespace

SubSideBarMenus::SubSideBarMenus(SubSideBarDataSource &source, SubSideBarMerge &merge)
    : source_(source)
    , merge_(merge)
{
}

// Tables are built once and returned by reference. An empty title stands for a separator, and
// titles are untranslated keys, localized in menuOfItems. Any other node type gets the empty
// table, which menuForRows turns into no menu.
const SubSideBarMenus::Items &SubSideBarMenus::itemsOfNodeType(int nodeType)
{
    using T = MenuTag;
    static const Items none;
    static const Items group {{"New Tag", T::NewTagTag}, {"", 0}, {"Rename", T::RenameTagTag},
        {"Sort by Name", T::SortByNameTag}, {"Sort by Count", T::SortByCountTag}, {"", 0},
        {"Delete Tag Group", T::DeleteTagGroupTag}};
    static const Items tag {{"Rename", T::RenameTagTag}, {"Remove Tag from All Documents...", T::RemoveTagFromAllTag},
        {"", 0}, {"Sort by Name", T::SortByNameTag}, {"Sort by Count", T::SortByCountTag}, {"", 0},
        {"Delete Tag...", T::DeleteTagTag}, {"Favorite", T::FavoriteTag}};
    static const Items folder {{"New Folder", T::NewFolderTag}, {"Rename Folder", T::RenameFolderTag},
        {"Sort by Title", T::SortFolderTag}, {"", 0}, {"Delete Folder...", T::DeleteFolderTag},
        {"Favorite", T::FavoriteTag}};
    static const Items smart {{"Edit Smart Folder", T::EditSmartFolderTag},
        {"Duplicate Smart Folder", T::DuplicateSmartFolderTag}, {"", 0}, {"Rename", T::RenameSmartFolderTag},
        {"Delete Smart Folder", T::DeleteSmartFolderTag}, {"Favorite", T::FavoriteTag}};
    static const Items collection {{"New Folder", T::NewFolderInCollectionTag},
        {"Rename Collection", T::RenameCollectionTag}, {"Sort by Title", T::SortCollectionTag}, {"", 0},
        {"Delete Collection...", T::DeleteCollectionTag}};
    switch (nodeType) {
    case QWNodeTypeTagGroup:
        return group;
    case QWNodeTypeTag:
        return tag;
    case QWNodeTypeFolder:
        return folder;
    case QWNodeTypeSmartFolder:
        return smart;
    case QWNodeTypeCollection:
        return collection;
    default:
        return none;
    }
}

bool SubSideBarMenus::isCommandAvailable(int tag, const std::vector<QWNode *> &rows) const
{
    // Availability is decided when the menu is built, not when it opens.
    switch (tag) {
    case RemoveTagFromAllTag:
        // Needs exactly one row whose tag has non-trashed documents.
        return rows.size() == 1 && SubSideBarDataSource::tagHasDocuments(rows.front());
    case FavoriteTag:
        // Offered only while something is connected to the signal that would carry it out.
        return source_.hasReceiver(QMetaMethod::fromSignal(&SubSideBarDataSource::favoriteRequested));
    case EditSmartFolderTag:
        return source_.hasReceiver(QMetaMethod::fromSignal(&SubSideBarDataSource::editSmartFolderRequested));
    case MergeTag: {
        const bool anyGroup = std::any_of(
            rows.begin(), rows.end(), [](const QWNode *node) { return node->nodeType() == QWNodeTypeTagGroup; });
        // Merge needs at least two rows backed by stored tags and no group among the rows; the
        // untagged row does not count.
        return !anyGroup && storedTagCount(rows) >= 2;
    }
    default:
        return true;
    }
}

QAction *SubSideBarMenus::addMenuItem(QMenu *menu, const QString &title, int tag, const std::vector<QWNode *> &rows)
{
    QAction *action = menu->addAction(title);
    action->setData(tag);
    action->setEnabled(isCommandAvailable(tag, rows));
    // The action passes itself, so the handler can read the command tag from its data.
    QObject::connect(
        action, &QAction::triggered, &source_, [this, action] { source_.outlineViewItemMenuClick(action); });
    return action;
}

QMenu *SubSideBarMenus::menuForRows(const std::vector<QWNode *> &rows, QWidget *parent)
{
    if (rows.empty())
        return emptyAreaMenu(parent);
    if (rows.size() == 1) {
        QWNode *node = rows.front();
        // Fixed rows get no menu at all.
        if (!node || source_.isFixedRow(node))
            return nullptr;
        const Items &items = itemsOfNodeType(node->nodeType());
        if (items.empty())
            return nullptr;
        // The row is selected before the menu is built, because menuCommand acts on the selected
        // row.
        source_.selectNode(node);
        return menuOfItems(items, rows, parent);
    }
    return severalRowsMenu(rows, parent);
}

QMenu *SubSideBarMenus::menuOfItems(const Items &items, const std::vector<QWNode *> &rows, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    for (const MenuItem &item : items) {
        // An empty title marks a separator.
        if (!*item.title)
            menu->addSeparator();
        else
            addMenuItem(menu, localized(QString::fromUtf8(item.title)), item.tag, rows);
    }
    return menu;
}

QMenu *SubSideBarMenus::emptyAreaMenu(QWidget *parent)
{
    Items items;
    // Only the Collections and Tags trees have an empty-area menu; its items are checked against
    // no rows.
    if (source_.shownTree() == SecondSideBarTree::Collections)
        items = {{"New Folder", NewFolderAtRootTag}, {"New Collection", NewCollectionTag}, {"", 0},
            {"Sort by Title", SortCollectionsTag}};
    else if (source_.shownTree() == SecondSideBarTree::Tags)
        items = {{"New Tag", NewTagTag}, {"New Tag Group", NewTagGroupTag}, {"", 0}, {"Sort by Name", SortAllByNameTag},
            {"Sort by Count", SortAllByCountTag}};
    else
        return nullptr;
    return menuOfItems(items, {}, parent);
}

QMenu *SubSideBarMenus::severalRowsMenu(const std::vector<QWNode *> &rows, QWidget *parent)
{
    const bool anyGroup = std::any_of(
        rows.begin(), rows.end(), [](const QWNode *node) { return node->nodeType() == QWNodeTypeTagGroup; });
    const qsizetype tags = storedTagCount(rows);
    auto *menu = new QMenu(parent);
    // The group item shows the number of stored tags, so three selected tags give (3), and appears
    // only with two or more and no group; Merge and Delete are always listed, Merge enabled by
    // isCommandAvailable.
    if (tags >= 2 && !anyGroup)
        addMenuItem(
            menu, QStringLiteral("New Tag Group with Selection (%1)").arg(tags), NewGroupWithSelectionTag, rows);
    addMenuItem(menu, QStringLiteral("Merge"), MergeTag, rows);
    menu->addSeparator();
    addMenuItem(menu, QStringLiteral("Delete..."), DeleteSeveralTag, rows);
    return menu;
}

void SubSideBarMenus::sortSiblings(QWNode *node, const QString &key)
{
    // Sorting a row's siblings means sorting its parent's children; a row without a parent is left
    // as it is.
    if (node && node->parent())
        sortChildrenOf(node->parent(), key);
}

void SubSideBarMenus::sortChildrenOf(QWNode *parent, const QString &key)
{
    parent->sortChildren(key);
    // Renumbering after the sort makes the stored sort numbers follow the new order; nothing is
    // saved here.
    source_.updateNodeSort();
}

void SubSideBarMenus::menuCommand(int tag)
{
    // The command works on the selection when it runs, not when the menu was built.
    QWNode *node = source_.selectedNode();
    const std::vector<QWNode *> rows = source_.selectedNodes();
    switch (tag) {
    case NewFolderTag:
    case NewFolderInCollectionTag:
        // New Folder in a collection also uses addFolder: the row was selected when its menu was
        // built, so parentForNewFolder takes it when its kind holds folders.
        source_.addFolder();
        break;
    case NewFolderAtRootTag:
        source_.addFolderToRoot();
        break;
    case NewCollectionTag:
        source_.addCollection();
        break;
    case NewTagTag:
        source_.addTag();
        break;
    case NewTagGroupTag:
        source_.addTagGroup();
        break;
    case NewGroupWithSelectionTag:
        source_.addTagGroupFromSelection();
        break;
    case RenameFolderTag:
    case RenameCollectionTag:
    case RenameTagTag:
    case RenameSmartFolderTag:
        // Renaming only opens the title editor; the typed name is checked and stored by
        // renameNode.
        if (node)
            emit source_.editRequested(source_.model()->indexForNode(node));
        break;
    case SortFolderTag:
    case SortCollectionTag:
    case SortByNameTag:
        sortSiblings(node, QStringLiteral("Title"));
        break;
    case SortByCountTag:
        // Sorts by the count shown at the right of each row.
        sortSiblings(node, QStringLiteral("RightNumber"));
        break;
    case SortCollectionsTag:
    case SortAllByNameTag:
        // Sorting the whole tree works on whichever top the shown tree has.
        sortChildrenOf(source_.shownTree() == SecondSideBarTree::Tags ? source_.tagsRoot() : source_.collectionsRoot(),
            QStringLiteral("Title"));
        break;
    case SortAllByCountTag:
        sortChildrenOf(source_.tagsRoot(), QStringLiteral("RightNumber"));
        break;
    case DeleteFolderTag:
    case DeleteCollectionTag:
    case DeleteTagTag:
    case DeleteTagGroupTag:
        // Deletions go through confirmRemoval, which asks only when documents are affected.
        if (node)
            onSubSideBarRemoveNode(node);
        break;
    case DeleteSeveralTag:
        onSubSideBarRemoveNodes(rows);
        break;
    case RemoveTagFromAllTag:
        source_.removeNodeOnly(node);
        break;
    case DeleteSmartFolderTag:
        confirmRemoveSmartFolder(node);
        break;
    case DuplicateSmartFolderTag:
        duplicateSmartFolder(node);
        break;
    case EditSmartFolderTag:
        if (node)
            emit source_.editSmartFolderRequested(SubSideBarDataSource::uriOfNode(node));
        break;
    case FavoriteTag:
        if (node)
            emit source_.favoriteRequested(node);
        break;
    case MergeTag:
        merge_.beginMergeSheet();
        break;
    default:
        break;
    }
}

// --- confirmations

bool SubSideBarMenus::documentsAffectedByRemoving(const QWNode *node)
{
    // A tag affects documents when non-trashed ones carry it, a group when any of its child tags
    // does, a folder or collection when it holds documents; other kinds, smart folders included,
    // affect none here.
    if (node->nodeType() == QWNodeTypeTag)
        return SubSideBarDataSource::tagHasDocuments(node);
    if (node->nodeType() == QWNodeTypeTagGroup)
        return std::any_of(node->children().begin(), node->children().end(),
            [](const QWNodePtr &tag) { return SubSideBarDataSource::tagHasDocuments(tag.get()); });
    if (node->nodeType() == QWNodeTypeFolder || node->nodeType() == QWNodeTypeCollection)
        return !subsidebardocuments::documentsOfNode(node).empty();
    return false;
}

QString SubSideBarMenus::removalQuestion(const std::vector<QWNode *> &nodes)
{
    // Several rows are asked about as tags; the list must not be empty.
    if (nodes.size() > 1)
        return localized(QStringLiteral("Do you want to delete these tags?"));
    const QWNode *node = nodes.front();
    switch (node->nodeType()) {
    case QWNodeTypeFolder:
        return localized(QStringLiteral("Do you want to delete the Folder \"%@\"?"))
            .replace(QStringLiteral("%@"), node->title());
    case QWNodeTypeCollection:
        return localized(
            QStringLiteral("Do you want to delete the Collection \"%@\" and all of the items it contains?"))
            .replace(QStringLiteral("%@"), node->title());
    default:
        return localized(QStringLiteral("Do you want to delete this tag?"));
    }
}

QString SubSideBarMenus::removalDetail(const std::vector<QWNode *> &nodes)
{
    // Folders and collections warn that their documents go to the Trash; every other case says the
    // step cannot be undone.
    if (nodes.size() == 1 && nodes.front()->nodeType() == QWNodeTypeFolder)
        return localized(QStringLiteral("The documents in this Folder will be moved to Trash."));
    if (nodes.size() == 1 && nodes.front()->nodeType() == QWNodeTypeCollection)
        return localized(QStringLiteral("The documents in this Collection will be moved to Trash."));
    return localized(QStringLiteral("This action cannot be undo."));
}

void SubSideBarMenus::askThen(const QString &question, const QString &detail, const QString &action,
    const QStringList &uris, const std::function<void(const std::vector<QWNode *> &)> &then)
{
    // The sheet belongs to the sheet window and is opened through the data source; confirm is the
    // default button, and Cancel runs nothing.
    auto *sheet
        = new QMessageBox(QMessageBox::NoIcon, QString(), question, QMessageBox::NoButton, source_.sheetWindow());
    sheet->setInformativeText(detail);
    QPushButton *confirm = sheet->addButton(action, QMessageBox::AcceptRole);
    sheet->addButton(localized(QStringLiteral("Cancel")), QMessageBox::RejectRole);
    sheet->setDefaultButton(confirm);
    sheet->setAccessibleName(question);
    // The sheet keeps the records' identifiers, not the rows, which a
    // change made meanwhile may have dropped.
    QObject::connect(
        sheet, &QMessageBox::buttonClicked, &source_, [this, confirm, uris, then](QAbstractButton *button) {
            // Only the confirm button runs then, with the rows found again from the URIs; rows
            // gone meanwhile are missing from the list.
            if (button == static_cast<QAbstractButton *>(confirm))
                then(source_.nodesOfURIs(uris));
        });
    source_.openSheet(sheet);
}

void SubSideBarMenus::onSubSideBarRemoveNode(QWNode *node)
{
    confirmRemoval({node});
}

void SubSideBarMenus::onSubSideBarRemoveNodes(const std::vector<QWNode *> &nodes)
{
    confirmRemoval(nodes);
}

void SubSideBarMenus::confirmRemoval(const std::vector<QWNode *> &rows)
{
    std::vector<QWNode *> nodes;
    for (QWNode *node : rows) {
        // Fixed rows and roots are dropped; if none remain nothing happens.
        if (!source_.isFixedRow(node) && !node->isRoot())
            nodes.push_back(node);
    }
    if (nodes.empty())
        return;
    const bool several = nodes.size() > 1;
    // several is fixed from the count now; the lambda then uses removeNodes for several rows, or
    // removeNode on the first row found, doing nothing when the single row is gone.
    const auto remove = [this, several](const std::vector<QWNode *> &found) {
        if (several)
            source_.removeNodes(found);
        else if (!found.empty())
            source_.removeNode(found.front());
    };
    // When no row affects documents the removal happens at once: an empty folder is deleted
    // without a sheet, while one holding two documents asks first.
    if (!std::any_of(nodes.begin(), nodes.end(), &SubSideBarMenus::documentsAffectedByRemoving)) {
        remove(nodes);
        return;
    }
    askThen(removalQuestion(nodes), removalDetail(nodes), localized(QStringLiteral("Delete")),
        SubSideBarDataSource::urisOfNodes(nodes), remove);
}

void SubSideBarMenus::confirmRemoveTagFromAllDocuments(QWNode *node)
{
    // Only rows backed by a stored tag qualify, and the question is always asked.
    if (!node || !node->dataRecord<DBTag>())
        return;
    askThen(localized(QStringLiteral("Do you want to remove this tag from all documents?")),
        localized(QStringLiteral("All the tagged documents will still remain in Paperloft.")),
        localized(QStringLiteral("Remove")), {SubSideBarDataSource::uriOfNode(node)},
        [this](const std::vector<QWNode *> &found) {
            if (!found.empty())
                source_.removeTagFromAllDocuments(found.front());
        });
}

void SubSideBarMenus::confirmRemoveSmartFolder(QWNode *node)
{
    // Deleting a smart folder always asks, whatever the folder holds.
    if (!node || !node->dbNode())
        return;
    askThen(localized(QStringLiteral("Do you want to delete the Smart Folder \"%@\"?"))
                .replace(QStringLiteral("%@"), node->title()),
        localized(QStringLiteral(
            "Deleting a Smart Folder removes it but does not delete its contents. This action cannot be undo.")),
        localized(QStringLiteral("Delete")), {SubSideBarDataSource::uriOfNode(node)},
        [this](const std::vector<QWNode *> &found) {
            if (!found.empty())
                source_.removeNode(found.front());
        });
}

void SubSideBarMenus::duplicateSmartFolder(QWNode *node)
{
    const auto record = node ? std::dynamic_pointer_cast<DBSmartFolder>(node->dbNode()) : nullptr;
    // The copy keeps the title and rules and is placed by parentForNewFolder, so it lands under
    // the selected row when that row holds folders.
    if (record)
        source_.newSmartFolder(node->title(), record->data());
}

// --- the folder choice of documents

void SubSideBarMenus::fillFolderChoice(QMenu *menu, const FolderPicked &picked) const
{
    // The menu is rebuilt from scratch each time.
    menu->clear();
    const auto addChoice = [menu, &picked](const QWNode &node, int depth) {
        QAction *item = addTitledItem(menu, node.title(), depth, node.icon());
        const std::shared_ptr<DBNode> record = node.dbNode();
        // A row without a record carries an empty ObjectID, which is what picked receives for it.
        const ObjectID folder = record ? record->objectID() : ObjectID();
        setDataObj(item, QVariant::fromValue(folder));
        // A collection only gathers folders; documents are filed in these.
        item->setEnabled(!NodeKind::of(node.nodeType()).gathersOnlyFolders);
        if (picked)
            QObject::connect(item, &QAction::triggered, menu, [picked, folder] { picked(folder); });
    };
    // The uncollected row comes first, then a separator, then the Collections tree in display
    // order.
    addChoice(*source_.uncollectionNode(), 0);
    menu->addSeparator();
    std::vector<std::pair<const QWNode *, int>> stack;
    const auto pushChildren = [&stack](const QWNode &node, int depth) {
        const auto &children = node.children();
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            // A row whose kind does not accept filed documents is left out together with
            // everything below it.
            if (NodeKind::of((*child)->nodeType()).accepts(NodeDropsDocumentsToFile))
                stack.emplace_back(child->get(), depth);
        }
    };
    pushChildren(*source_.collectionsRoot(), 0);
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        addChoice(*node, depth);
        // Children go one level deeper, each level adding kIndentPerLevel en spaces.
        pushChildren(*node, depth + 1);
    }
    // Two actions mean only the first choice and the separator: with no folders to offer, the
    // trailing separator is removed.
    if (menu->actions().size() == 2)
        delete menu->actions().last();
}
