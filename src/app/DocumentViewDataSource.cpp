/*
 * Feeds a collection view with its sections, item views and layout, and turns its events into
 * actions: selection, typed-to-find filtering, arrow navigation, removal and dropped-file imports.
 * The shown sections live in shown_; each change to them goes through tellSectionsChanged(), which
 * moves the view's selection to wherever the noticed selected documents now sit and then tells the
 * host. Item views are chosen by the view size manager's item view type, which also picks one of
 * two layout managers. Drags into the view show an import overlay, and a drop becomes an
 * ImportRequest, possibly after asking for tags through the host.
 */
#include "app/DocumentViewDataSource.h"

#include "app/AppMenuController.h"
#include "app/DragEndWatch.h"
#include "app/QWApp.h"
#include "app/WindowCommandHooks.h"
#include "browser/QWImportDraggingView.h"
#include "browser/QWSectionItemView.h"
#include "browser/QWSectionTileViews.h"
#include "browser/QWSectionView.h"
#include "browser/QWThumbStackView.h"
#include "browser/QWThumbnailLoader.h"
#include "browserdata/QWDataSourceManager.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionSectionView.h"
#include "collectionview/QWCollectionView.h"
#include "database/NodeKind.h"
#include "import/ImportKeys.h"
#include "importing/RequestCompletion.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Tied.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QSet>

#include <algorithm>

using platform::localized;

namespace {

// The recycled view when it is of the class wanted, else one of that class.
template<class View> View *reusedOrNew(QWCollectionView *view, QWCollectionItemView *current)
{
    // The recycled view is kept only if it has the wanted class; otherwise the view's reuse queue
    // supplies one.
    auto *reused = qobject_cast<View *>(current);
    return reused ? reused : view->dequeueReusableWithClass<View>();
}

// A group tile over the dictionary the boards build for it.
template<class Tile> Tile *dictionaryTile(QWCollectionView *view, QWCollectionItemView *current, const QVariant &data)
{
    auto *tile = reusedOrNew<Tile>(view, current);
    tile->setItemData(data.toMap());
    return tile;
}

constexpr char16_t kDeleteKey = 0x7F;
constexpr char16_t kEscapeKey = 27;

// Item view types: lists and tiles without titles, and titled sections.
bool isUntitledType(ItemViewType type)
{
    // Untitled types lay their items out as one block without section headers; contentSize()
    // measures them by the first section alone.
    return type == ItemViewType::PlainList || type == ItemViewType::FlagTiles || type == ItemViewType::AuthorTiles
        || type == ItemViewType::SafeBoxFiles;
}
bool isTitledType(ItemViewType type)
{
    return type == ItemViewType::Documents || type == ItemViewType::DocumentDateTiles
        || type == ItemViewType::FileTypeTiles;
}
// These types show the documents themselves; the other types show group tiles built from each
// item's data.
bool showsDocuments(ItemViewType type)
{
    return type == ItemViewType::PlainList || type == ItemViewType::Documents || type == ItemViewType::SafeBoxFiles;
}

// The key as the type-to-find rules read it: Backspace is the Delete key.
QChar typedKey(const QKeyEvent *event)
{
    // Backspace and Escape have no text to read, so they are mapped to the codes the filter rules
    // and keyDown test for.
    if (event->key() == Qt::Key_Backspace)
        return QChar(kDeleteKey);
    if (event->key() == Qt::Key_Escape)
        return QChar(kEscapeKey);
    const QString text = event->text();
    return text.isEmpty() ? QChar() : text.front();
}

} // namespace

std::optional<ImportRequest> dropImportRequest(int zone, const QStringList &paths, bool cmd, int libraryNodeType)
{
    // Only zones -1 and 1 import; any other zone, or a drop with no paths, gives no request. For
    // example, zone 0 with one path gives nullopt.
    if (paths.isEmpty() || (zone != -1 && zone != 1))
        return std::nullopt;
    ImportRequest request;
    request.paths = paths;
    request.cmd = cmd;
    // Zone 1 always imports into a new untitled folder; zone -1 imports to the document only when
    // the library node does not show a folder tree.
    request.importToDocument = zone == 1 || !NodeKind::of(libraryNodeType).showsFolderTree();
    if (zone == 1) {
        request.doNewFolderAction = true;
        request.newFolderName = localized(QStringLiteral("UntitledFolder"));
    }
    return request;
}

std::optional<ImportRequest> dropImportRequestWithTags(const QStringList &paths, bool cmd, const QStringList &tags)
{
    // Unlike dropImportRequest() this takes no zone: tags are asked only for the tag zone, so the
    // caller has already chosen it.
    if (paths.isEmpty())
        return std::nullopt;
    ImportRequest request;
    request.paths = paths;
    request.cmd = cmd;
    request.newTags = tags;
    return request;
}

DocumentViewDataSource::DocumentViewDataSource(QWCollectionView *view, QObject *parent)
    : QObject(parent)
    , view_(view)
    , dragEnd_(new DragEndWatch([this] { endDrag(view_); }, this))
{
    registerObservers();
}

DocumentViewDataSource::~DocumentViewDataSource()
{
    // Removes every observer registered in registerObservers() so no handler runs after this
    // object is gone.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void DocumentViewDataSource::registerObservers()
{
    auto &center = platform::NotificationCenter::defaultCenter();
    center.observe(this, QWThumbnailLoader::kDidLoadNotification,
        [this](const platform::Notification &note) { onGraphicResourceDidLoadNotification(note.object); });
    center.observe(this, QWApp::kFlagsChanged, [this](const platform::Notification &) { onNSFlagsChanged(); });
    center.observe(this, QWSectionView::kHeaderDoubleClickNotification,
        [this](const platform::Notification &note) { onSectionHeaderViewDoubleClick(note.object); });
}

void DocumentViewDataSource::onGraphicResourceDidLoadNotification(const QVariant &item)
{
    // A loaded thumbnail redraws only the place where its item is shown; an item not in the shown
    // sections is ignored.
    const std::optional<QWSectionIndexSet> pair = indexSetWithItemData(item.value<QWItemDataPtr>());
    if (pair && view_)
        view_->updateDisplayWithIndexSet(*pair);
}

void DocumentViewDataSource::onNSFlagsChanged()
{
    // The overlay redraws when the modifier flags change; its drawing may reflect held keys.
    if (draggingView_)
        draggingView_->update();
}

void DocumentViewDataSource::onSectionHeaderViewDoubleClick(const QVariant &section)
{
    selectSection(section.value<QWSectionDataPtr>());
}

void DocumentViewDataSource::selectSection(const QWSectionDataPtr &section)
{
    // Nothing is selected when the section is no longer shown or the view forbids selection.
    const std::optional<qint64> index = shown_.indexOfSection(section.get());
    if (!index || !view_ || !view_->allowSelection())
        return;
    QList<QWSectionIndexSet> pairs;
    pairs.reserve(section->itemCount());
    // Every item of the section is selected, whether or not it was selected before.
    for (qint64 item = 0; item < section->itemCount(); ++item)
        pairs.append(QWSectionIndexSet(*index, item));
    view_->selectItemIndexWithSectionIndexSets(pairs);
}

ItemViewType DocumentViewDataSource::itemViewType() const
{
    return QWViewSizeManager::viewSizeManager().itemViewType();
}

int DocumentViewDataSource::libraryNodeType() const
{
    // 0 when the host gives no library node type.
    return host_.libraryNodeType ? host_.libraryNodeType() : 0;
}

QWSectionContentLayoutManager *DocumentViewDataSource::layoutManager()
{
    const ItemViewType type = itemViewType();
    QWSectionContentLayoutManager *manager = nullptr;
    // Types that are neither untitled nor titled get no layout manager, and callers then measure
    // nothing.
    if (isUntitledType(type))
        manager = &notTitleLayoutManager_;
    else if (isTitledType(type))
        manager = &defaultSectionLayoutManager_;
    if (manager)
        manager->setLayoutWidth(view_ ? view_->viewport()->width() : 0);
    return manager;
}

double DocumentViewDataSource::sectionHeight(const QWSectionData &section, QWSectionContentLayoutManager &layout) const
{
    // A folded section takes only its header's height.
    return section.isExpand() ? layout.contentHeightWithItemCount(section.itemCount())
                              : layout.sectionHeaderViewHeight();
}

QSizeF DocumentViewDataSource::contentSize()
{
    const double width = view_ ? view_->viewport()->width() : 0;
    const double visibleHeight = view_ ? view_->viewport()->height() : 0;
    QWSectionContentLayoutManager *layout = layoutManager();
    double height = 0;
    if (layout && isUntitledType(itemViewType())) {
        // Untitled layouts show one block, so only the first section's count sets the height; an
        // empty list gives the height of zero items.
        height = layout->contentHeightWithItemCount(sections().isEmpty() ? 0 : sections().first()->itemCount());
    } else if (layout) {
        for (const QWSectionDataPtr &section : sections())
            height += sectionHeight(*section, *layout);
    }
    // The content is never shorter than the viewport; for example 300 units of sections in a
    // 500-unit viewport gives a height of 500.
    return {width, std::max(visibleHeight, height)};
}

QRectF DocumentViewDataSource::collectionViewSectionRect(QWCollectionView *, qint64 sectionIndex)
{
    const QSizeF size = contentSize();
    // A negative index gives an empty rect at the content's edge.
    if (sectionIndex < 0)
        return {0, size.height(), size.width(), 0};
    QWSectionContentLayoutManager *layout = layoutManager();
    double y = size.height();
    double height = 0;
    // Indexes past the end are clamped to the last section.
    const qint64 last = std::min<qint64>(sectionIndex, sections().size() - 1);
    // y counts down from the content height. For example, height 1000 with sections 200 and 300
    // high gives section 1 the rect y 500, height 300. With no layout the loop does not run and
    // the rect is y = content height, height 0.
    for (qint64 s = 0; layout && s <= last; ++s) {
        height = sectionHeight(*sections().at(s), *layout);
        y -= height;
    }
    return {0, y, size.width(), height};
}

qint64 DocumentViewDataSource::collectionViewItemCount(QWCollectionView *, qint64 sectionIndex)
{
    const QWSectionData *section = sectionDataWithIndex(sectionIndex);
    return section ? section->itemCount() : 0;
}

QVariant DocumentViewDataSource::collectionViewSectionItemObject(QWCollectionView *, const QWSectionIndexSet &pair)
{
    const QWSectionData *section = sectionDataWithIndex(pair.sectionIndex());
    if (!section)
        return {};
    const QVariant object = section->itemDataWithIndex(pair.itemIndex());
    // Item content is loaded lazily, the first time the view asks for the item.
    if (const QWItemDataPtr item = object.value<QWItemDataPtr>(); item && !item->bLoadedDataContent())
        item->loadDataContent();
    return object;
}

bool DocumentViewDataSource::collectionViewSectionIsExpand(QWCollectionView *, qint64 sectionIndex)
{
    const QWSectionData *section = sectionDataWithIndex(sectionIndex);
    // A section that cannot be found counts as expanded.
    return !section || section->isExpand();
}

QWCollectionSectionView *DocumentViewDataSource::collectionViewWillDisplaySectionViewSectionIndex(
    QWCollectionView *view, QWCollectionSectionView *current, qint64 sectionIndex)
{
    const QWSectionDataPtr section
        = sectionIndex >= 0 && sectionIndex < sections().size() ? sections().at(sectionIndex) : nullptr;
    if (!section)
        return nullptr;
    const ItemViewType type = itemViewType();
    if (isUntitledType(type)) {
        // A header left from a titled view would draw over the items.
        if (qobject_cast<QWNotTitleSectionView *>(current))
            return current;
        return view->dequeueReusableWithClass<QWNotTitleSectionView>();
    }
    // Types that are neither titled nor untitled keep whatever view is recycled, unchanged.
    if (!isTitledType(type))
        return current;
    auto *sectionView = qobject_cast<QWSectionView *>(current);
    if (!sectionView)
        sectionView = view->dequeueReusableWithClass<QWSectionView>();
    // The layout manager is set before the data so loadContent() lays out with the current width.
    sectionView->setLayoutManager(layoutManager());
    sectionView->setSectionData(section);
    sectionView->loadContent();
    return sectionView;
}

QWCollectionItemView *DocumentViewDataSource::collectionViewWillDisplayItemViewIndexSet(
    QWCollectionView *view, QWCollectionItemView *current, const QWSectionIndexSet &pair)
{
    const ItemViewType type = itemViewType();
    // Document types are handled by documentItemView(); tiles are built below from the section's
    // raw data.
    if (showsDocuments(type))
        return documentItemView(view, current, pair, type);
    const QWSectionData *section = sectionDataWithIndex(pair.sectionIndex());
    if (!section)
        return nullptr;
    const QVariant data = section->itemDataWithIndex(pair.itemIndex());
    switch (type) {
    case ItemViewType::DocumentDateTiles:
        return dictionaryTile<QWSectionDateItemView>(view, current, data);
    case ItemViewType::FlagTiles:
        return dictionaryTile<QWSectionFlagItemView>(view, current, data);
    case ItemViewType::FileTypeTiles:
        return dictionaryTile<QWSectionFileTypeItemView>(view, current, data);
    // Author tiles take an author record rather than a dictionary.
    case ItemViewType::AuthorTiles: {
        auto *tile = reusedOrNew<QWSectionAuthorItemView>(view, current);
        tile->setAuthor(data.value<DBAuthorPtr>());
        return tile;
    }
    default:
        // Other types keep the recycled view as it is.
        return current;
    }
}

QWCollectionItemView *DocumentViewDataSource::documentItemView(
    QWCollectionView *view, QWCollectionItemView *current, const QWSectionIndexSet &pair, ItemViewType type)
{
    const QWItemDataPtr item = itemDataWithSectionIndexSet(pair);
    if (!item)
        return nullptr;
    auto *itemView = reusedOrNew<QWSectionItemView>(view, current);
    itemView->setItemData(item);
    // SafeBox files get no item index; library documents carry their place in the section.
    if (type != ItemViewType::SafeBoxFiles)
        itemView->setItemIndex(int(pair.itemIndex()));
    itemView->loadContent();
    return itemView;
}

void DocumentViewDataSource::tellSectionsChanged()
{
    // The selection names documents, not places: it moves with them.
    if (view_)
        view_->moveSelection(selectedPlaces());
    if (host_.sectionsDidChange)
        host_.sectionsDidChange();
}

void DocumentViewDataSource::setSections(QList<QWSectionDataPtr> sections)
{
    shown_.setSections(std::move(sections));
    // setSections, shareSections and sectionsChanged all end in tellSectionsChanged(), so the
    // selection follows the new sections and the host is told in one order.
    tellSectionsChanged();
}

void DocumentViewDataSource::shareSections(QList<QWSectionDataPtr> *sections)
{
    shown_.shareSections(sections);
    tellSectionsChanged();
}

void DocumentViewDataSource::sectionsChanged()
{
    shown_.sectionsChanged();
    tellSectionsChanged();
}

void DocumentViewDataSource::reloadView()
{
    // The sections are made anew from the whole set shown: a title typed
    // over the last ones filters them no more, and says so no more.
    if (!filter_.isEmpty())
        dropFilter();
    sectionsChanged();
    if (view_)
        view_->reloadData();
}

// Every place: a document grouped under two titles is shown twice.
QList<QWSectionIndexSet> DocumentViewDataSource::placesOf(const QList<QWItemDataPtr> &documents) const
{
    QStringList identities;
    // Null documents are skipped; matching goes by identity, not by pointer.
    for (const QWItemDataPtr &document : documents)
        if (document)
            identities.append(document->identity());
    return placesOfDocuments(identities);
}

QList<QWSectionIndexSet> DocumentViewDataSource::placesOfDocuments(const QStringList &identities) const
{
    // Duplicate identities collapse in the set; an empty set returns no places without scanning.
    const QSet<QString> wanted(identities.begin(), identities.end());
    QList<QWSectionIndexSet> pairs;
    if (wanted.isEmpty())
        return pairs;
    for (qsizetype s = 0; s < sections().size(); ++s) {
        const QVariantList &datas = sections().at(s)->datas();
        for (qsizetype i = 0; i < datas.size(); ++i)
            if (const QWItemDataPtr item = datas.at(i).value<QWItemDataPtr>();
                item && wanted.contains(item->identity()))
                pairs.append(QWSectionIndexSet(s, i));
    }
    return pairs;
}

QList<QWSectionIndexSet> DocumentViewDataSource::selectedPlaces() const
{
    QList<QWSectionIndexSet> pairs;
    // Documents no longer shown are dropped, since indexSetWithItemData() finds no place for them.
    for (const QWItemDataPtr &document : noticedSelection_) {
        const std::optional<QWSectionIndexSet> pair = indexSetWithItemData(document);
        // A folded section's documents cannot be selected.
        if (const QWSectionData *section = pair ? sectionDataWithIndex(pair->sectionIndex()) : nullptr;
            section && section->isExpand())
            pairs.append(*pair);
    }
    return pairs;
}

void DocumentViewDataSource::forgetSelection()
{
    noticedSelection_.clear();
    if (view_)
        view_->moveSelection({});
}

void DocumentViewDataSource::removeDocuments(
    const QList<QWItemDataPtr> &documents, bool fade, std::function<void()> left)
{
    // The lambda holds its own copy of the list, so it stays valid until the fade finishes.
    auto takeOut = [this, documents, left = std::move(left)] {
        takeOutOfShownList(documents);
        if (left)
            left();
    };
    const QList<QWSectionIndexSet> shown = placesOf(documents);
    // Documents not shown, or no view, are taken out at once without animation.
    if (!view_ || shown.isEmpty()) {
        takeOut();
        return;
    }
    if (fade) {
        // The view fades the places out and runs takeOut afterwards, tied to this object.
        view_->removeItemWithIndexSets(shown, platform::tied(this, std::move(takeOut)));
        return;
    }
    takeOut();
    // Without a fade the view reloads at once, keeping its scroll position across the reload.
    view_->saveScrollState();
    view_->reloadData();
    view_->restoreBeforeScrollState();
}

// Looked for when they go: the sections may have changed while they faded.
void DocumentViewDataSource::takeOutOfShownList(const QList<QWItemDataPtr> &documents)
{
    // Places are looked up again now, because those found before a fade may be stale.
    removeFromSections(placesOf(documents));
    // The shown set first: the status line counts it when the view is told.
    QWDataSourceManager::shareDataSourceManager().removeSource(
        QList<QWBrowserItemPtr>(documents.begin(), documents.end()));
    sectionsChanged();
}

void DocumentViewDataSource::removeFromSections(const QList<QWSectionIndexSet> &pairs)
{
    QList<QWSectionDataPtr> &sections = mutableSections();
    QHash<qint64, QSet<qint64>> itemsBySection;
    // Places in sections that no longer exist are ignored.
    for (const QWSectionIndexSet &pair : pairs)
        if (pair.sectionIndex() >= 0 && pair.sectionIndex() < sections.size())
            itemsBySection[pair.sectionIndex()].insert(pair.itemIndex());
    QSet<const QWSectionData *> emptied;
    for (auto it = itemsBySection.cbegin(); it != itemsBySection.cend(); ++it) {
        QWSectionData &section = *sections.at(it.key());
        // One pass keeps the others in order; removing one by one would move
        // the rest of a large section for every item.
        QVariantList kept;
        // For example, a section of items 0 to 4 with indexes {1, 3} keeps 0, 2 and 4, in order.
        kept.reserve(section.itemCount());
        for (qint64 index = 0; index < section.itemCount(); ++index)
            if (!it.value().contains(index))
                kept.append(section.datas().at(index));
        section.datas() = std::move(kept);
        if (section.datas().isEmpty())
            emptied.insert(&section);
    }
    // Sections left empty are removed once all sections are trimmed, so the indexes in
    // itemsBySection stay valid during the loop.
    sections.removeIf([&](const QWSectionDataPtr &section) { return emptied.contains(section.get()); });
}

void DocumentViewDataSource::collectionViewItemDidSelected(QWCollectionView *view)
{
    // The selected documents are remembered, so tellSectionsChanged() can select them again in
    // their new places.
    noticedSelection_ = selectedItemsOf(view);
    // The places, not the documents: a board's tiles are chosen too.
    const qint64 selected = view ? view->selectedIndexs().size() : 0;
    // The SafeBox's files are not the library's documents, and a typed
    // filter leaves fewer than the library holds: both are counted from the
    // list shown, which is what the grid holds.
    const bool filtered = !filter_.isEmpty();
    qint64 total = 0;
    if (filtered || itemViewType() == ItemViewType::SafeBoxFiles) {
        for (const QWSectionDataPtr &section : sections())
            total += section->itemCount();
    } else {
        // Otherwise the total is the whole shown data source.
        total = QWDataSourceManager::shareDataSourceManager().dataSource()->count();
    }
    std::optional<qint64> lastSectionCount;
    if (!sections().isEmpty())
        lastSectionCount = sections().last()->itemCount();
    // SelectionOutcome decides the status text, empty text, menu states and action window from
    // these counts and the view's mode.
    SelectionOutcome outcome = SelectionOutcome::decide(selected, total,
        filtered || (host_.searchTextEditoring && host_.searchTextEditoring()), libraryNodeType(), itemViewType(),
        lastSectionCount, QLocale(),
        host_.secondSideBarChoice ? host_.secondSideBarChoice() : SecondSideBarChoice::Other);
    // "0 documents found" says why the grid is empty.
    outcome.statusVisible = outcome.statusVisible || filtered;
    if (menuController_) {
        menuController_->setBNewFolderFromSelection(outcome.hasSelection);
        menuController_->setBHasFileSelected(outcome.hasSelection);
        // Merging is always reported as unavailable from here.
        menuController_->setBCanMerge(false);
        menuController_->setBMoveToTrash(outcome.moveToTrash);
    }
    if (labItemCount_) {
        labItemCount_->setText(outcome.status);
        labItemCount_->setVisible(outcome.statusVisible);
    }
    if (view)
        view->setEmptyText(outcome.emptyText);
    showSelectionInInspector();
    // The action window is not touched while SafeBox files are shown.
    if (itemViewType() != ItemViewType::SafeBoxFiles && WindowCommandHooks::hooks().showActionWindow)
        WindowCommandHooks::hooks().showActionWindow(outcome.showActionWindow);
    if (host_.selectionDidChange)
        host_.selectionDidChange();
}

std::vector<QWItemDataPtr> DocumentViewDataSource::selectedItemsOf(const QWCollectionView *view) const
{
    std::vector<QWItemDataPtr> items;
    if (!view)
        return items;
    // What reads these reads the records itself.
    const QList<QWItemDataPtr> selected = itemsWithSectionIndexSets(view->selectedIndexs());
    items.reserve(size_t(selected.size()));
    for (const QWItemDataPtr &item : selected) {
        if (item)
            items.push_back(item);
    }
    return items;
}

void DocumentViewDataSource::showSelectionInInspector()
{
    if (!propertyViewController_)
        return;
    propertyViewController_->showItemDatas(noticedSelection_, itemViewType());
    // The inspector is always given the selection; it refreshes only when open.
    if (inspectorOpen_ && inspectorOpen_())
        propertyViewController_->refreshDatas();
}

QMenu *DocumentViewDataSource::collectionViewMenu(QWCollectionView *view, const QWSectionIndexSet &)
{
    // The menu comes from the contextMenu_ callback; with none set, no menu shows.
    return contextMenu_ ? contextMenu_(view) : nullptr;
}

std::optional<QString> DocumentViewDataSource::filterAfterKey(const QString &filter, QChar typed, bool commandHeld)
{
    // A title's first letter is typed as a capital: it finds as its small
    // letter does, as the filter ignores case, rather than being dropped.
    const QChar key = typed >= u'A' && typed <= u'Z' ? typed.toLower() : typed;
    const char16_t code = key.unicode();
    // Only a range of codes covering the lowercase letters, the digits and Delete are accepted;
    // other keys, or any key with Ctrl held, leave the filter unchanged (nullopt).
    const bool accepted = (code >= 0x61 && code <= 0x7B) || (code >= u'0' && code <= u'9') || code == kDeleteKey;
    if (!accepted || commandHeld)
        return std::nullopt;
    if (code != kDeleteKey)
        return filter + key;
    if (filter.isEmpty())
        return std::nullopt;
    // Delete on "a" gives the empty string, which clears the filter; Delete on an empty filter
    // gives nullopt, so nothing is applied.
    return filter.size() == 1 ? QString() : filter.chopped(1);
}

bool DocumentViewDataSource::handleCommandKey(const QKeyEvent *event)
{
    // Every key handled here is consumed even when it does nothing, so it never reaches the
    // filter.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        renameLastSelected();
        return true;
    }
    if (event->key() == Qt::Key_Space) {
        // Quick Look runs only with a selection and a registered hook; Space is consumed either
        // way.
        if (view_ && !view_->selectedIndexs().isEmpty() && WindowCommandHooks::hooks().quickLook)
            WindowCommandHooks::hooks().quickLook();
        return true;
    }
    if (const auto arrow = arrownavigation::arrowOfKey(event->key())) {
        navigationByArrowKey(*arrow);
        return true;
    }
    return false;
}

void DocumentViewDataSource::renameLastSelected()
{
    if (!view_ || view_->selectedIndexs().isEmpty())
        return;
    // Renames the last selected item only when its view is shown and is a document item view.
    if (auto *itemView = qobject_cast<QWSectionItemView *>(view_->itemViewWithIndexSet(view_->selectedIndexs().last())))
        itemView->rename();
}

bool DocumentViewDataSource::navigationByArrowKey(arrownavigation::Arrow arrow)
{
    if (!view_)
        return false;
    arrownavigation::Grid grid;
    // A folded section shows no item: the arrows step over it as over an
    // empty one.
    for (const QWSectionDataPtr &section : sections())
        grid.counts.append(section->isExpand() ? section->itemCount() : 0);
    // The grid's counts, mode and column count are handed to arrownavigation::target(), which
    // computes the next place.
    grid.listMode = QWViewSizeManager::viewSizeManager().isListMode();
    grid.columns = [this](qint64 section) {
        QWSectionContentLayoutManager *layout = layoutManager();
        // Columns come from the section's rect height through the layout; without a layout each
        // section counts as one column.
        return layout ? layout->itemViewColWithContainerHeight(collectionViewSectionRect(view_, section).height()) : 1;
    };
    const auto target = arrownavigation::target(view_->selectedIndexs(), grid, arrow);
    // No move when there is no target or the target is already the sole selection; false then
    // reports the key as unused.
    if (!target || (view_->selectedIndexs().size() == 1 && view_->selectedIndexs().first() == *target))
        return false;
    view_->selectItemIndexWithSectionIndexSet(*target);
    return true;
}

void DocumentViewDataSource::collectionViewKeyDown(QWCollectionView *, QKeyEvent *event)
{
    // Command keys come first, so Return, Space and arrows never reach the filter.
    if (handleCommandKey(event))
        return;
    const ItemViewType type = itemViewType();
    // Type-to-find works only in the plain list and the documents view.
    if (type != ItemViewType::PlainList && type != ItemViewType::Documents)
        return;
    const QChar key = typedKey(event);
    // Escape clears a filter if there is one and is never typed into it.
    if (key.unicode() == kEscapeKey) {
        if (!filter_.isEmpty())
            applyFilter(QString());
        return;
    }
    if (const std::optional<QString> filter
        = filterAfterKey(filter_, key, event->modifiers().testFlag(Qt::ControlModifier)))
        applyFilter(*filter);
}

void DocumentViewDataSource::applyFilter(const QString &filter)
{
    filter_ = filter;
    // With a host regroup hook the sections are rebuilt with the filter; otherwise the view just
    // reloads.
    if (host_.regroupWithFilter)
        host_.regroupWithFilter(filter_);
    else if (view_)
        view_->reloadData();
    // The search title shows the filter while it is non-empty and is hidden once it empties.
    if (!filter_.isEmpty() && host_.showSearchTitle)
        host_.showSearchTitle(filter_);
    if (filter_.isEmpty() && host_.hideSearchTitle)
        host_.hideSearchTitle();
}

void DocumentViewDataSource::endFilterOnEscapeIn(QWidget *window)
{
    // Escape pressed anywhere in the window then reaches eventFilter().
    if (window)
        window->installEventFilter(this);
}

// The window hears a key only when the focused control and those around it
// left it unused; the grid's own Escape never gets here.
bool DocumentViewDataSource::eventFilter(QObject *watched, QEvent *event)
{
    // Only Escape with a filter active is consumed; other events pass on to the base handler.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
        && !filter_.isEmpty()) {
        applyFilter(QString());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void DocumentViewDataSource::dropFilter()
{
    // Unlike applyFilter() this neither regroups nor reloads; the caller rebuilds the sections.
    filter_.clear();
    if (host_.hideSearchTitle)
        host_.hideSearchTitle();
}

void DocumentViewDataSource::collectionViewSwipeChange(QWCollectionView *, int type)
{
    const bool backVisible = host_.backButtonVisible && host_.backButtonVisible();
    // Type 2 goes back when the back button shows; otherwise, with no back button, it expands the
    // left side bar and any other type folds it.
    if (type == 2 && backVisible) {
        if (host_.onBackButtonClick)
            host_.onBackButtonClick();
    } else if (!backVisible && host_.setBLeftSideBarExpand) {
        host_.setBLeftSideBarExpand(type == 2);
    }
}

bool DocumentViewDataSource::isOwnDocumentDrag(const QDropEvent *event)
{
    // Qt names the source of a drag only when it began in this program; the
    // same type from elsewhere is foreign and counts for nothing.
    return event->source() && event->mimeData()->hasFormat(kDragResourceItemsToNode);
}

Qt::DropAction DocumentViewDataSource::onCollectionViewDraggingEnter(QWCollectionView *view, QDragEnterEvent *event)
{
    // Input stays off while a drag is over the view, until endDrag() or a drop turns it back on.
    if (view)
        view->setInputEnabled(false);
    // Each enter and update tells the watch the drag is still over the view.
    dragEnd_->noteOver();
    if (isOwnDocumentDrag(event))
        return Qt::IgnoreAction;
    showDraggingView(view);
    // Copy is offered only when the drag carries local file paths.
    return importrequest::localPaths(event->mimeData()->urls()).isEmpty() ? Qt::IgnoreAction : Qt::CopyAction;
}

void DocumentViewDataSource::showDraggingView(QWCollectionView *view)
{
    if (!view)
        return;
    // The overlay is built once per drag and reused on later enters until removeDraggingView()
    // deletes it.
    if (!draggingView_) {
        // Over the items, in the viewport's coordinates, and invisible to the
        // drag itself, which goes on reaching the view.
        draggingView_ = new QWImportDraggingView(view->viewport()->rect(), view->viewport());
        draggingView_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The overlay is told whether the library node opens the second side bar.
        draggingView_->setIsInTagOrCollection(NodeKind::of(libraryNodeType()).opensSecondSideBar());
    }
    draggingView_->show();
    draggingView_->raise();
}

void DocumentViewDataSource::removeDraggingView()
{
    // The thumbnail stack goes with the overlay, so a pending tag pop-over finds no stack and does
    // nothing.
    delete thumbStack_;
    delete draggingView_;
}

Qt::DropAction DocumentViewDataSource::onCollectionViewDraggingUpdated(
    QWCollectionView *, QDragMoveEvent *event, Qt::DropAction)
{
    dragEnd_->noteOver();
    if (isOwnDocumentDrag(event))
        return Qt::IgnoreAction;
    // The overlay follows the pointer to track the zone under it.
    if (draggingView_)
        draggingView_->trackMousePoint(event->position());
    return Qt::CopyAction;
}

void DocumentViewDataSource::onCollectionViewDraggingExited(QWCollectionView *view, QDragLeaveEvent *)
{
    dragEnd_->stop();
    endDrag(view);
}

void DocumentViewDataSource::endDrag(QWCollectionView *view)
{
    if (view)
        view->setInputEnabled(true);
    // While the thumbnail stack shows, a tag import is pending, so the overlay and stack are kept
    // for it to remove.
    if (!thumbStack_)
        removeDraggingView();
}

void DocumentViewDataSource::onCollectionViewConcludeDragOperation(QWCollectionView *view, QDropEvent *event)
{
    dragEnd_->stop();
    if (view)
        view->setInputEnabled(true);
    if (isOwnDocumentDrag(event))
        return;
    const QStringList paths = importrequest::localPaths(event->mimeData()->urls());
    int zone = QWImportDraggingView::kNotFound;
    // The dropZoneAt_ callback, when set, decides the zone instead of the overlay.
    if (dropZoneAt_)
        zone = dropZoneAt_(event->position());
    else if (draggingView_)
        zone = int(draggingView_->dragIconByPoint(event->position()));
    // A move drop or Shift held sets cmd on the request.
    const bool cmd = event->dropAction() == Qt::MoveAction || event->modifiers().testFlag(Qt::ShiftModifier);
    // The tag zone imports only when the host can ask for tags; otherwise the drop falls through
    // to dropImportRequest() with the tag zone.
    if (zone == QWImportDraggingView::kZoneTag && !paths.isEmpty() && host_.askImportTags) {
        importWithTags(view, paths, cmd);
        return;
    }
    // The overlay is removed before posting, whether or not a request results.
    removeDraggingView();
    if (const std::optional<ImportRequest> request = dropImportRequest(zone, paths, cmd, libraryNodeType()))
        request->post();
}

void DocumentViewDataSource::importWithTags(QWCollectionView *view, const QStringList &paths, bool cmd)
{
    if (!view)
        return;
    // The pop-over hangs below the thumbnails, pointing at them: laid over
    // them, their white frames would show round its corners.
    const QRect visible = view->viewport()->rect();
    // Any previous stack is replaced, so only one shows at a time.
    delete thumbStack_;
    thumbStack_ = new QWThumbStackView(paths,
        QRect(visible.topLeft(), QSize(visible.width(), std::min(visible.height(), kThumbStackHeight))),
        view->viewport());
    thumbStack_->show();
    thumbStack_->raise();
    // The question waits for the delay; the stack's absence then means the drag views were removed
    // meanwhile, and the import is dropped.
    platform::dispatch::after(std::chrono::milliseconds(kImportTagDelayMilliseconds), this, [this, paths, cmd] {
        if (!thumbStack_)
            return;
        // The anchor is the stack's bottom centre in global coordinates, where the pop-over
        // points.
        const QPoint anchor = thumbStack_->mapToGlobal(QPoint(thumbStack_->width() / 2, thumbStack_->height()));
        const std::optional<QStringList> tags = host_.askImportTags(anchor);
        // The stack and overlay go once an answer comes, before posting; a cancelled answer
        // imports nothing.
        removeDraggingView();
        if (!tags)
            return;
        if (const std::optional<ImportRequest> request = dropImportRequestWithTags(paths, cmd, *tags))
            request->post();
    });
}
