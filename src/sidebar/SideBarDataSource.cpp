/*
 * Builds and keeps the left side bar's tree of QWNode rows behind a SideBarModel. The constructor
 * makes the fixed LIBRARY and FOCUS sections and the other headers. loadData, queued by initData,
 * adds index folders, source and iCloud folders and favourites from the open library.
 * updateRootNodeStatus then puts each header into the root or takes it out, depending on whether
 * it has rows. Selection goes through a QItemSelectionModel and is reported by signals. Renaming,
 * menus, favouriting and the Importing row change the tree and the database, or emit requests
 * handled elsewhere; theme changes redress the rows' icons.
 */
#include "sidebar/SideBarDataSource.h"

#include "controls/QWThemeImageButton.h"
#include "database/DataBaseEngine.h"
#include "database/LibraryNotices.h"
#include "database/NodeKind.h"
#include "indexfolder/FSEventsListener.h"
#include "indexfolder/FolderMount.h"
#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/objectstore/Predicate.h"
#include "sidebar/SubSideBarDataSource.h"
#include "support/Categories.h"
#include "support/TakenName.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeManager.h"
#include "theme/QWThemeObject.h"

#include <QMenu>
#include <QRegularExpression>

#include <algorithm>

using platform::localized;
using platform::objectstore::ManagedObjectPtr;
using platform::objectstore::predicateWithFormat;

namespace {

const QString kICloudMarker = QStringLiteral("A.A.A");

// The theme object whose images a row of that kind shows; empty for kinds
// that keep what they were given (or have none).
QString iconNameForNodeType(int nodeType)
{
    // Kinds without an icon name give an empty string, which makes dressNode leave the node's
    // images alone.
    return QString::fromLatin1(NodeKind::of(nodeType).iconName);
}

QString uriOf(const ManagedObjectPtr &record)
{
    // A null record gives an empty string, which callers treat as "no record to match".
    return record ? record->objectID().uriRepresentation().toString() : QString();
}

// The record a stored favourite names, when it is a live record of this
// store of the kind the favourite says.
ManagedObjectPtr favoriteRecord(const DBFavorite &favorite)
{
    // A URI this store cannot resolve gives a null ID, and the favourite is not shown.
    const auto id = QWStoreHelper::managedObjectIDForURIRepresentation(QUrl(favorite.dataURI()));
    if (id.isNull())
        return {};
    ManagedObjectPtr record = DataBaseEngine::dataBaseEngine().context()->existingObjectWithID(id);
    // Deleted records and records in the Trash are not shown as favourites.
    if (!record || record->isDeleted() || record->valueForKey(QStringLiteral("isTrash")).toBool())
        return {};
    return record;
}

// Line ends inside a name become spaces; blanks around it go.
QString cleanedName(const QString &text)
{
    // Static so the pattern is built once; "Old\r\nName " becomes "Old Name".
    static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]+"));
    return QString(text).replace(lineEnds, QStringLiteral(" ")).trimmed();
}

} // namespace

SideBarDataSource::SideBarDataSource(QObject *parent)
    : QObject(parent)
{
    // The tree exists before the model, which is built on rootNode_.
    buildFixedTree();
    model_ = new SideBarModel(rootNode_, this, this);
    selectionModel_ = new QItemSelectionModel(model_, this);
    connect(selectionModel_, &QItemSelectionModel::selectionChanged, this, [this] { onSelectionChanged(); });
    auto &center = platform::NotificationCenter::defaultCenter();
    // Redresses every row's icons whenever the theme changes.
    center.observe(
        this, QWThemeManager::kThemeChangeNotification, [this](const platform::Notification &) { onThemeChange(); });
    // Favourite rows follow renames and removals of the records they name.
    center.observe(this, librarynotice::kFavoriteNodeChange,
        [this](const platform::Notification &note) { onFavoriteNodeChange(note.object.toMap()); });
    registerIndexFolderObservers();
}

SideBarDataSource::~SideBarDataSource()
{
    // Observers are removed first, so no notice reaches a half-destroyed object.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    detachFolderListener();
    // Rows go before the model that shows them.
    rootNode_->setTreeObserver(nullptr);
}

QWNodePtr SideBarDataSource::makeFixedNode(const QString &title, int nodeType)
{
    auto node = QWNode::create(title, nodeType);
    dressNode(*node);
    return node;
}

void SideBarDataSource::dressNode(QWNode &node) const
{
    // Also used by onThemeChange, so a node can be dressed again; a missing theme object or sprite
    // gives empty images, and the object (possibly null) is stored as the row's theme icon.
    const QString name = iconNameForNodeType(node.nodeType());
    if (name.isEmpty())
        return;
    QWThemeObject *object = QWThemeObject::themeObjectWithName(name);
    const QWSpriteImage *sprite = object ? object->spriteImage() : nullptr;
    node.setupIcon(sprite ? sprite->normal() : ThemeImage(), sprite ? sprite->hightlight() : ThemeImage());
    node.setThemeIcon(object);
}

void SideBarDataSource::buildFixedTree()
{
    rootNode_ = QWNode::create();
    // Headers are of type Root: header row height, not selectable, always a group.
    auto header = [](const char *title) { return QWNode::create(localized(QString::fromUtf8(title)), QWNodeTypeRoot); };
    auto fixed
        = [this](const char *title, int type) { return makeFixedNode(localized(QString::fromUtf8(title)), type); };
    libraryNode_ = header("LIBRARY");
    focusNode_ = header("FOCUS");
    documentsNode_ = fixed("Documents", QWNodeTypeDocuments);
    tagsNode_ = fixed("Tags", QWNodeTypeTags);
    collectionsNode_ = fixed("Collections", QWNodeTypeCollections);
    safeBoxNode_ = fixed("SafeBox", QWNodeTypeSafeBox);
    trashNode_ = fixed("Trash", QWNodeTypeTrash);
    recentNode_ = fixed("Recent", QWNodeTypeRecent);
    flaggedNode_ = fixed("Flagged", QWNodeTypeFlagged);
    documentDateNode_ = fixed("Document Date", QWNodeTypeDocumentDate);
    fileTypeNode_ = fixed("File Type", QWNodeTypeFileType);
    authorNode_ = fixed("Author", QWNodeTypeAuthor);
    // Only LIBRARY and FOCUS enter the root here; the other headers wait for updateRootNodeStatus
    // to find rows in them.
    libraryNode_->setChildren({documentsNode_, tagsNode_, collectionsNode_, safeBoxNode_, trashNode_});
    focusNode_->setChildren({recentNode_, flaggedNode_, documentDateNode_, fileTypeNode_, authorNode_});
    rootNode_->setChildren({libraryNode_, focusNode_});

    shareNode_ = header("SHARED");
    couldNode_ = header("COULD");
    indexFolderNode_ = header("INDEX FOLDER");
    sourceFolderNode_ = header("SOURCE");
    favoritesNode_ = header("FAVORITES");
    iCloudNode_ = QWNode::create(QStringLiteral("iCloud"), QWNodeTypeICloud);
    iCloudNode_->setData(kICloudMarker);
    // The iCloud row is dressed now but enters SOURCE only once it has children.
    dressNode(*iCloudNode_);

    // The add button of the INDEX FOLDER header row.
    indexFolderNode_->setBoolShowRightButton(true);
    QWThemeImageButton *add = indexFolderNode_->rightButton();
    add->setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("LeftSideBarCellAddButton")));
    // The add button only emits addIndexFolderRequested; the folder is added elsewhere.
    add->setupAction([this](QWThemeImageButton *) { onNewDocumentSourceByNode(); });
}

void SideBarDataSource::onThemeChange()
{
    for (QWNode *section : {libraryNode_.get(), focusNode_.get()}) {
        for (const QWNodePtr &child : section->children())
            dressNode(*child);
    }
    for (QWNode *node : candidateFolderNodes())
        dressNode(*node);
    for (const QWNodePtr &favorite : favoritesNode_->children())
        dressNode(*favorite);
    dressNode(*iCloudNode_);
    // The add button's theme class is set again so it takes the new theme's images.
    if (QWThemeImageButton *add = indexFolderNode_->rightButton())
        add->setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("LeftSideBarCellAddButton")));
}

// --- loading

void SideBarDataSource::initData()
{
    FSEventsListener::instance();
    // loadData is queued, not called, so initData returns before any library row exists;
    // isDataLoaded() tells when it has run.
    platform::dispatch::async(this, [this] { loadData(); });
}

bool SideBarDataSource::isDataLoaded() const
{
    // Read under loadedLock_, the lock that loadData also writes the flag under.
    std::lock_guard lock(loadedLock_);
    return bDataLoaded_;
}

void SideBarDataSource::loadData()
{
    // Without an open library only the fixed sections show, but the loaded flag and loaded() still
    // follow.
    if (!DataBaseEngine::dataBaseEngine().context()) {
        LogMessage(
            QStringLiteral("SideBar"), 0, QStringLiteral("the library is not open; only the fixed sections are shown"));
    } else {
        QStringList watchPaths;
        loadIndexFolders(watchPaths);
        // The listener's watch list is replaced by the paths of all index folders just loaded.
        FSEventsListener::instance().reloadWatchPaths(watchPaths);
        loadFavorites();
    }
    // Sections are placed before being expanded: expandNode finds no index for a section outside
    // the root and does nothing.
    updateRootNodeStatus();
    for (QWNode *node :
        {libraryNode_.get(), focusNode_.get(), indexFolderNode_.get(), favoritesNode_.get(), sourceFolderNode_.get()})
        expandNode(node);
    refreashAllIndexFolder();
    {
        std::lock_guard lock(loadedLock_);
        bDataLoaded_ = true;
    }
    emit loaded();
}

void SideBarDataSource::loadIndexFolders(QStringList &watchPaths)
{
    auto &engine = DataBaseEngine::dataBaseEngine();
    const auto folderType = QStringLiteral("Folder");
    const struct {
        const char *format;
        bool isFolder;
    } passes[] = {{"isTrash == NO && !(type like[cd] %@)", false}, {"isTrash == NO && (type like[cd] %@)", true}};
    for (const auto &pass : passes) {
        const auto records = engine.queryRecordByName(
            QStringLiteral("DBIndexFolder"), predicateWithFormat(QString::fromUtf8(pass.format), folderType));
        for (const ManagedObjectPtr &object : records) {
            auto folder = recordCast<DBIndexFolder>(object);
            auto node = QWNode::create(folder->title(), QWNodeTypeIndexFolder);
            node->setData(object);
            dressNode(*node);
            QWNode *section = pass.isFolder                 ? indexFolderNode_.get()
                : folder->type() == QLatin1String("iCloud") ? iCloudNode_.get()
                                                            : sourceFolderNode_.get();
            section->addChild(node);
            // A folder missing now is watched all the same, for its return.
            if (!folder->path().isEmpty())
                watchPaths.append(folder->path());
            // The warning mark shows when the folder's location is not present now.
            node->setBoolShowWarning(!FolderMount::isPresent(*folder));
        }
    }
}

void SideBarDataSource::loadFavorites()
{
    // Favourites marked for deletion are left out; the rest come in ascending sortID order.
    const auto favorites = DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFavorite"),
        predicateWithFormat(QStringLiteral("isNeedDelete == NO")),
        platform::objectstore::SortDescriptor::sortDescriptorWithKey(QStringLiteral("sortID"), true));
    for (const ManagedObjectPtr &object : favorites) {
        auto favorite = recordCast<DBFavorite>(object);
        // A favourite whose record is gone gets no row, but its stored entry stays.
        if (QWNodePtr node = favoriteNodeForRecord(favorite->dataType(), favoriteRecord(*favorite)))
            favoritesNode_->addChild(node);
    }
}

QWNodePtr SideBarDataSource::favoriteNodeForRecord(int dataType, const ManagedObjectPtr &record) const
{
    QWNodePtr node;
    // Tag favourites keep the tag record as data; node favourites are built from the DBNode; any
    // other data type gives no row.
    if (dataType == DBFavorite::TagData) {
        if (auto tag = recordCast<DBTag>(record)) {
            node = QWNode::create(tag->name(), QWNodeTypeTag);
            node->setData(record);
        }
    } else if (dataType == DBFavorite::NodeData) {
        if (auto dbNode = recordCast<DBNode>(record))
            node = QWNode::createWithDBNode(dbNode);
    }
    // A row that came out as type None is not shown.
    if (!node || node->nodeType() == QWNodeTypeNone)
        return {};
    dressNode(*node);
    return node;
}

// A section is put in or taken out only when it gains its first row or
// loses its last: one that stays keeps its rows unfolded and selected as
// they were.
void SideBarDataSource::updateRootNodeStatus()
{
    // iCloud is placed into SOURCE first, so an iCloud row alone keeps SOURCE in the root.
    placeSection(*sourceFolderNode_, iCloudNode_, 0);
    // Only sections that are shown take a slot. With SHARED and COULD empty, FAVORITES goes in at
    // place 2, right after FOCUS.
    int place = 0;
    for (const QWNodePtr &section :
        {libraryNode_, focusNode_, shareNode_, couldNode_, favoritesNode_, indexFolderNode_, sourceFolderNode_}) {
        if (placeSection(*rootNode_, section, place))
            ++place;
    }
}

bool SideBarDataSource::placeSection(QWNode &parent, const QWNodePtr &section, int place)
{
    // Returns whether the section has rows, whether or not this call moved it.
    const bool wanted = section->childCount() > 0;
    const bool shown = section->parent() == &parent;
    if (wanted && !shown)
        parent.insertChild(section, place);
    else if (!wanted && shown)
        parent.removeChild(section.get());
    return wanted;
}

void SideBarDataSource::expandNode(QWNode *node)
{
    // The index is invalid for a node outside the shown tree; no expansion is asked for then.
    const QModelIndex index = model_->indexForNode(node);
    if (index.isValid())
        emit expandRequested(index);
}

// --- selection and the view's questions

QWNode *SideBarDataSource::selectedNode() const
{
    // Only the first selected index counts.
    const QModelIndexList rows = selectionModel_->selectedIndexes();
    return rows.isEmpty() ? nullptr : nodeFromIndex(rows.first());
}

void SideBarDataSource::selectNode(QWNode *node)
{
    const QModelIndex index = model_->indexForNode(node);
    if (index.isValid())
        selectionModel_->select(index, QItemSelectionModel::ClearAndSelect);
    else
        selectionModel_->clearSelection();
}

void SideBarDataSource::onSelectionChanged()
{
    // While notLoadData_ is set, selection changes are not reported.
    if (!notLoadData_)
        emit nodeChange(selectedNode());
}

double SideBarDataSource::heightOfRowByNode(const QWNode *node) const
{
    return node && node->nodeType() == QWNodeTypeRoot ? kHeaderRowHeight : kRowHeight;
}

bool SideBarDataSource::shouldSelectNode(QWNode *node)
{
    // Headers never take the selection; beforeNodeWillChange carries the row that is still
    // selected.
    if (!node || node->nodeType() == QWNodeTypeRoot)
        return false;
    emit beforeNodeWillChange(selectedNode());
    return true;
}

bool SideBarDataSource::isGroupNode(const QWNode *node) const
{
    if (!node)
        return false;
    // Headers are groups; other rows are groups when they have children, unless their kind nests
    // sub-folders.
    if (node->nodeType() == QWNodeTypeRoot)
        return true;
    // Sub-folders hang below their folder; they do not make it a group.
    return !NodeKind::of(node->nodeType()).nestsSubFolders && node->childCount() > 0;
}

bool SideBarDataSource::shouldEditNode(const QWNode *node) const
{
    return node && NodeKind::of(node->nodeType()).renamable;
}

bool SideBarDataSource::shouldShowOutlineCellForNode(const QWNode *node) const
{
    return node && node->nodeType() != QWNodeTypeRoot;
}

Qt::ItemFlags SideBarDataSource::flagsForNode(const QWNode *node) const
{
    // Every row, headers included, takes drops; only non-header rows can be selected.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    if (node->nodeType() != QWNodeTypeRoot)
        flags |= Qt::ItemIsSelectable;
    if (shouldEditNode(node))
        flags |= Qt::ItemIsEditable;
    // Rows without children say so, so the view draws no triangle for them.
    if (node->childCount() == 0)
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

// --- renaming

bool SideBarDataSource::renameNode(QWNode *node, const QString &text)
{
    // The name is cleaned before it is compared: " Notes\n" over a row titled "Notes" changes
    // nothing.
    const QString name = cleanedName(text);
    if (!node || name.isEmpty() || name == node->title())
        return false;
    if (!shouldEditNode(node))
        return false;
    // size() counts UTF-16 units, not characters.
    if (name.size() > kMaximumTitleLength) {
        emit renameRefused(localized(QStringLiteral("The name is too long. Please choose a shorter name.")));
        return false;
    }
    // Only folders are checked, and only against sibling folders, ignoring case; renaming "notes"
    // to "Notes" passes because the node skips itself.
    if (node->nodeType() == QWNodeTypeFolder && node->parent()) {
        for (const QWNodePtr &sibling : node->parent()->children()) {
            // The node itself does not count: a change of case only is taken.
            if (sibling.get() != node && sibling->nodeType() == QWNodeTypeFolder
                && sibling->title().toLower() == name.toLower()) {
                emit renameRefused(takenNameMessage(name));
                return false;
            }
        }
    }
    // The row's title changes even for rows without a DBNode; only a DBNode is written back and
    // saved.
    node->setTitle(name);
    if (auto record = node->dbNode()) {
        record->setTitle(name);
        DataBaseEngine::dataBaseEngine().save();
    }
    return true;
}

// --- menus

QMenu *SideBarDataSource::menuForNode(QWNode *node, QWidget *parent)
{
    if (!node)
        return nullptr;
    const NodeKind &kind = NodeKind::of(node->nodeType());
    QList<QPair<QString, int>> items;
    // The checks run in order: a Trash kind gets Empty Trash even if it is also favorable; kinds
    // matching none get no menu.
    if (kind.listsTrash)
        items = {{QStringLiteral("Empty Trash"), EmptyTrashTag}};
    else if (kind.favorable)
        items = {{QStringLiteral("Unfavorite"), UnfavoriteTag}};
    else if (kind.type == QWNodeTypeIndexFolder)
        items = {{QStringLiteral("Reveal in File Manager"), RevealTag}, {QStringLiteral("Remove"), RemoveTag}};
    else if (kind.isFolderOnDisk)
        items = {{QStringLiteral("Reveal in File Manager"), RevealTag}};
    else
        return nullptr;
    // The menu belongs to `parent`; the caller decides when it goes.
    auto *menu = new QMenu(parent);
    for (const auto &[title, tag] : items) {
        QAction *action = menu->addAction(localized(title));
        action->setData(tag);
        // The row need not be the selected one (a folder that is gone is not
        // opened for its menu); weak: the tree may drop it meanwhile.
        setDataObj(action, QVariant::fromValue(node->weak_from_this()));
        connect(action, &QAction::triggered, this, [this, action] { outlineViewItemMenuClick(action); });
    }
    return menu;
}

void SideBarDataSource::outlineViewItemMenuClick(QAction *item)
{
    if (!item)
        return;
    // An action with no row attached acts on the selected row.
    const QVariant row = dataObj(item);
    if (!row.isValid())
        menuCommand(item->data().toInt());
    else if (const QWNodePtr node = row.value<std::weak_ptr<QWNode>>().lock())
        commandForNode(item->data().toInt(), node.get());
}

void SideBarDataSource::menuCommand(int tag)
{
    commandForNode(tag, selectedNode());
}

void SideBarDataSource::commandForNode(int tag, QWNode *node)
{
    switch (tag) {
    case EmptyTrashTag:
        emit emptyTrashRequested();
        break;
    case RevealTag:
        revealNode(node);
        break;
    case RemoveTag:
        // Remove only asks for the folder's removal by path and title; the tree is not changed
        // here.
        if (const auto folder = node ? node->dataRecord<DBIndexFolder>() : nullptr)
            emit removeIndexFolderRequested(folder->path(), node->title());
        break;
    case UnfavoriteTag:
        unfavoriteNode(node);
        break;
    default:
        break;
    }
}

QMenu *SideBarDataSource::duplicateMenuWithDataSource(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    for (const QWNodePtr &section : rootNode_->children()) {
        // Each section title is a disabled entry, followed by its children indented by four
        // spaces.
        menu->addAction(section->title())->setEnabled(false);
        for (const QWNodePtr &child : section->children()) {
            QWThemeObject *object = child->themeIcon();
            // Rows without a stored theme icon fall back to their kind's theme object; the
            // mouse-over image is the menu icon.
            if (!object)
                object = QWThemeObject::themeObjectWithName(iconNameForNodeType(child->nodeType()));
            const QWSpriteImage *sprite = object ? object->spriteImage() : nullptr;
            QIcon icon;
            if (sprite && sprite->mouseover())
                icon = QIcon(sprite->mouseover()->pixmap(menu->devicePixelRatioF()));
            QAction *action = menu->addAction(icon, QStringLiteral("    ") + child->title());
            // Weak: the menu does not keep a row the tree has dropped.
            setDataObj(action, QVariant::fromValue(std::weak_ptr<QWNode>(child)));
            connect(action, &QAction::triggered, this, [this, action] { onNavMenuChange(action); });
        }
    }
    return menu;
}

void SideBarDataSource::onNavMenuChange(QAction *item)
{
    // A dropped row or a null action selects nothing.
    if (const auto node = item ? dataObj(item).value<std::weak_ptr<QWNode>>().lock() : nullptr)
        selectNode(node.get());
}

void SideBarDataSource::onNewDocumentSourceByNode()
{
    emit addIndexFolderRequested();
}

// --- favourites

void SideBarDataSource::favoriteNode(QWNode *node)
{
    if (!node || !NodeKind::of(node->nodeType()).favorable)
        return;
    ManagedObjectPtr record = node->dbNode();
    int dataType = DBFavorite::NodeData;
    // Tags are favourited through their tag record, other rows through their DBNode.
    if (node->nodeType() == QWNodeTypeTag) {
        record = node->dataRecord<DBTag>();
        dataType = DBFavorite::TagData;
    }
    // The row is built before anything is stored, so a record that cannot be shown leaves no
    // stored favourite.
    QWNodePtr favorite = favoriteNodeForRecord(dataType, record);
    if (!favorite)
        return;
    const QString uri = uriOf(record);
    // The URI is taken beforehand; the new DBFavorite is stored on the context saveDataWithBlock
    // passes in.
    QWCoreDataAction::saveDataWithBlock([&](platform::objectstore::ManagedObjectContext &context) {
        auto stored = recordCast<DBFavorite>(context.insertNewObjectForEntityForName(QStringLiteral("DBFavorite")));
        stored->setDataType(dataType);
        stored->setDataURI(uri);
    });
    // The new row starts with the count of the row it came from.
    favorite->setRightNumber(node->rightNumber());
    favoritesNode_->addChild(favorite);
    // FAVORITES enters the root if this was its first row.
    updateRootNodeStatus();
    expandNode(favoritesNode_.get());
    selectNode(favorite.get());
}

void SideBarDataSource::unfavoriteNode(QWNode *node)
{
    // Only rows inside FAVORITES can be unfavourited.
    if (!node || node->parent() != favoritesNode_.get())
        return;
    const QString uri = uriOf(node->record());
    if (uri.isEmpty())
        return;
    // Entries are marked isNeedDelete, not deleted; every live entry with this URI is marked,
    // duplicates included.
    QWCoreDataAction::saveDataWithBlock([&](platform::objectstore::ManagedObjectContext &context) {
        for (const ManagedObjectPtr &object :
            DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFavorite"),
                predicateWithFormat(QStringLiteral("isNeedDelete == NO && dataURI == %@"), uri), std::nullopt,
                &context))
            recordCast<DBFavorite>(object)->setIsNeedDelete(true);
    });
    favoritesNode_->removeChild(node);
    favoritesChanged();
}

void SideBarDataSource::favoritesChanged()
{
    // Only an emptied FAVORITES needs placing again; a section that keeps rows stays as it is.
    if (favoritesNode_->childCount() == 0)
        updateRootNodeStatus();
}

void SideBarDataSource::refreshFavoriteByNode(QWNode *node)
{
    if (!node || favoritesNode_->childCount() == 0)
        return;
    const int type = node->nodeType();
    // Only kinds whose favourites mirror a count are updated.
    if (!NodeKind::of(type).favoriteMirrorsCount)
        return;
    const QString uri = uriOf(node->record());
    if (uri.isEmpty())
        return;
    // Only the first favourite of the same type and record gets the count.
    for (const QWNodePtr &favorite : favoritesNode_->children()) {
        if (favorite->nodeType() == type && uriOf(favorite->record()) == uri) {
            favorite->setRightNumber(node->rightNumber());
            return;
        }
    }
}

void SideBarDataSource::onFavoriteNodeChange(const QVariantMap &change)
{
    // The change names its record by URI; without one there is nothing to match.
    const QString uri = change.value(QStringLiteral("URI")).toUrl().toString();
    if (uri.isEmpty())
        return;
    for (const QWNodePtr &favorite : favoritesNode_->children()) {
        if (!NodeKind::of(favorite->nodeType()).favorable)
            continue;
        if (uriOf(favorite->record()) != uri)
            continue;
        // "Rename" reads the title again from the record, "Remove" drops the row; any other type
        // only rechecks the section. Only the first matching favourite is handled.
        const QString kind = change.value(QStringLiteral("Type")).toString();
        if (kind == QLatin1String("Rename")) {
            if (auto tag = favorite->dataRecord<DBTag>())
                favorite->setTitle(tag->name());
            else if (auto record = favorite->dbNode())
                favorite->setTitle(record->title());
        } else if (kind == QLatin1String("Remove")) {
            favoritesNode_->removeChild(favorite.get());
        }
        favoritesChanged();
        return;
    }
}

// --- Importing row and values for the main window

void SideBarDataSource::showImportingNode(bool show)
{
    if (show) {
        // The row is made once and added at the end of LIBRARY, unless it is already there.
        if (!importingNode_)
            importingNode_ = QWNode::create(localized(QStringLiteral("Importing")), QWNodeTypeImporting);
        if (importingNode_->parent() != libraryNode_.get())
            libraryNode_->addChild(importingNode_);
        importingNode_->setIsBusy(true);
    } else if (importingNode_) {
        importingNode_->setIsBusy(false);
        libraryNode_->removeChild(importingNode_.get());
        // Reset so the next import makes a fresh row.
        importingNode_.reset();
    }
}

QString SideBarDataSource::newSubFolderNameByNode(const QWNode *node) const
{
    // The free name is found among the node's children from these two names.
    return SubSideBarDataSource::freeChildName(
        node, QStringLiteral("UntitledFolder"), QStringLiteral("AUntitledFolder"));
}

std::vector<QWNode *> SideBarDataSource::startRows() const
{
    // Each shown section followed by its direct children, never deeper rows and never the
    // Importing row.
    std::vector<QWNode *> rows;
    for (const QWNodePtr &section : rootNode_->children()) {
        rows.push_back(section.get());
        // Importing stands in the tree only while an import runs.
        for (const QWNodePtr &child : section->children())
            if (child != importingNode_)
                rows.push_back(child.get());
    }
    return rows;
}

QWNode *SideBarDataSource::nodeAtRow(int row) const
{
    const std::vector<QWNode *> rows = startRows();
    // Rows outside 0 to count−1 give null.
    return row >= 0 && size_t(row) < rows.size() ? rows[size_t(row)] : nullptr;
}

std::optional<QVariantMap> SideBarDataSource::lastSelectedInfo() const
{
    QWNode *node = selectedNode();
    const auto info = [](const QString &name, qint64 value) {
        return QVariantMap {{QStringLiteral("Name"), name}, {QStringLiteral("DataIndexValue"), value}};
    };
    // With nothing selected the answer is LIBRARY with -1.
    if (!node)
        return info(QStringLiteral("LIBRARY"), -1);
    // Folders on disk give no answer at all.
    if (NodeKind::of(node->nodeType()).isFolderOnDisk)
        return std::nullopt;
    switch (node->nodeType()) {
    case QWNodeTypeSmartFolder:
        // A smart folder without a DBNode gives 0.
        return info(QStringLiteral("SMARTFOLDER"), node->dbNode() ? node->dbNode()->nodeID() : 0);
    case QWNodeTypeRoot:
        return info(QStringLiteral("LIBRARY"), 1);
    default:
        break;
    }
    // The row as the view counts it at the next start, when every section is
    // open and nothing below them is: a sub-folder opened now must not move
    // the rows after it.
    const std::vector<QWNode *> rows = startRows();
    const auto found = std::find(rows.begin(), rows.end(), node);
    if (found != rows.end())
        return info(QStringLiteral("LIBRARY"), found - rows.begin());
    return info(QStringLiteral("LIBRARY"), -1);
}
