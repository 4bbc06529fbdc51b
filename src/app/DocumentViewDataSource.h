#pragma once

#include "app/AppMenuController.h"
#include "browser/QWImportDraggingView.h"
#include "browser/QWThumbStackView.h"
#include "browser/QWViewSizeLayoutManager.h"
#include "browserdata/QWItemData.h"
#include "browserdata/QWSectionData.h"
#include "collectionview/QWCollectionViewProtocols.h"
#include "documents/ArrowNavigation.h"
#include "documents/SelectionOutcome.h"
#include "documents/ShownSections.h"
#include "import/ImportRequest.h"
#include "inspector/PropertyViewController.h"

#include <QHash>
#include <QLabel>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <functional>
#include <optional>

class DragEndWatch;
class QMenu;

// What the document view's answers need of the window around it. Every
// member may be left empty: the answers are then those of a window with no
// side-bar selection, no search and no Back button.
struct DocumentViewHost {
    // The library side bar's selected node type; 0 for none.
    std::function<int()> libraryNodeType;
    // The search field is in use.
    std::function<bool()> searchTextEditoring;
    // What of the second side bar is shown.
    std::function<SecondSideBarChoice()> secondSideBarChoice;
    std::function<bool()> backButtonVisible;
    std::function<void()> onBackButtonClick;
    std::function<void(bool)> setBLeftSideBarExpand;
    // Shows the shown items again narrowed by the type-to-find text, drawn
    // anew where the view was scrolled with the documents selected that stay;
    // without it the view is only drawn anew.
    std::function<void(const QString &filter)> regroupWithFilter;
    // Shows the type-to-find text over the view while it filters the view.
    std::function<void(const QString &text)> showSearchTitle;
    // The type-to-find text was cleared: its overlay goes.
    std::function<void()> hideSearchTitle;
    // Asks which tags files dropped on the tag zone get, pointing at a
    // point on screen; none when the user cancels.
    std::function<std::optional<QStringList>(const QPoint &globalPoint)> askImportTags;
    // Told after every selection change, once the window has followed it.
    std::function<void()> selectionDidChange;
    // Told after the shown sections are set, shared or changed in place.
    std::function<void()> sectionsDidChange;
};

// The request a drop of outside files makes, by the overlay zone it ended in:
// -1 no zone, 1 "New Folder after import", 0 "Add tag after import" (which
// asks for tags first and so gives no request here). None for no paths.
std::optional<ImportRequest> dropImportRequest(int zone, const QStringList &paths, bool cmd, int libraryNodeType);
// The request of a drop on the tag zone once the tags are chosen.
std::optional<ImportRequest> dropImportRequestWithTags(const QStringList &paths, bool cmd, const QStringList &tags);

// The data source and delegate of the main window's document view: it holds
// the shown sections, answers counts, geometry and views by the item view
// type, keeps the status line and the menu flags in step with the selection,
// and turns outside drops into import requests. Main thread only.
class DocumentViewDataSource : public QObject, public QWCollectionViewDataSource, public QWCollectionViewDelegate {
    Q_OBJECT
public:
    static inline const QString kDragResourceItemsToNode = QStringLiteral("DragResourceItemsToNode");
    static inline const QString kNotFoundZone = QStringLiteral("-1");

    explicit DocumentViewDataSource(QWCollectionView *view, QObject *parent = nullptr);
    ~DocumentViewDataSource() override;

    void setHost(DocumentViewHost host) { host_ = std::move(host); }
    void setMenuController(AppMenuController *menus) { menuController_ = menus; }
    void setStatusLabel(QLabel *label) { labItemCount_ = label; }
    // Who makes the context menu of the selected documents.
    void setContextMenuProvider(std::function<QMenu *(QWidget *parent)> provider)
    {
        contextMenu_ = std::move(provider);
    }
    // The inspector shown each new selection, and filled while `isOpen` says
    // its pane is expanded.
    void setPropertyViewController(PropertyViewController *inspector, std::function<bool()> isOpen)
    {
        propertyViewController_ = inspector;
        inspectorOpen_ = std::move(isOpen);
    }
    // The drop overlay's zone under a point of the view; by default the
    // zone the overlay tracked last.
    void setDropZoneAt(std::function<int(const QPointF &)> zoneAt) { dropZoneAt_ = std::move(zoneAt); }
    // The overlay over an outside drag, and the falling thumbnails of a drop
    // on its tag zone; null while there is none.
    QWImportDraggingView *draggingView() const { return draggingView_; }
    QWThumbStackView *thumbStackView() const { return thumbStack_; }
    // How long the thumbnails fall before the tags are asked for.
    static constexpr int kImportTagDelayMilliseconds = 1000;
    // The thumbnails fall into this band at the top of the view; the tags
    // are asked for under it.
    static constexpr int kThumbStackHeight = 300;

    // The shown sections, in display order (see ShownSections).
    const QList<QWSectionDataPtr> &sections() const { return shown_.sections(); }
    QList<QWSectionDataPtr> &mutableSections() { return shown_.mutableSections(); }
    void setSections(QList<QWSectionDataPtr> sections);
    void shareSections(QList<QWSectionDataPtr> *sections);
    void sectionsChanged();
    // The sections were made anew, unfiltered, and the view draws them anew.
    void reloadView();

    // The selection is held as documents: whatever changes what is shown (a
    // sort, a regroup, a reload, documents leaving or arriving), the
    // documents selected that are still shown stay selected wherever they
    // stand, and no other becomes selected. Another list shown instead
    // starts with none selected.
    void forgetSelection();
    // The one road by which documents leave the shown list: the views of
    // those shown fade out when `fade`, then the documents leave the sections
    // and the shown set, `left` runs, and the view is drawn anew where it was
    // scrolled, telling its selection once.
    void removeDocuments(const QList<QWItemDataPtr> &documents, bool fade, std::function<void()> left = {});

    QWItemDataPtr itemDataWithSectionIndexSet(const QWSectionIndexSet &pair) const
    {
        return shown_.itemDataWithSectionIndexSet(pair);
    }
    QWSectionData *sectionDataWithIndex(qint64 index) const { return shown_.sectionDataWithIndex(index); }
    QList<QWItemDataPtr> itemDatasWithSectionIndexSets(const QList<QWSectionIndexSet> &pairs) const
    {
        return shown_.itemDatasWithSectionIndexSets(pairs);
    }
    QList<QWItemDataPtr> itemsWithSectionIndexSets(const QList<QWSectionIndexSet> &pairs) const
    {
        return shown_.itemsWithSectionIndexSets(pairs);
    }
    std::optional<QWSectionIndexSet> indexSetWithItemData(const QWItemDataPtr &item) const
    {
        return shown_.indexSetWithItemData(item);
    }
    // Where the shown documents of these identities (their records' URIs)
    // stand; those not shown are left out.
    QList<QWSectionIndexSet> placesOfDocuments(const QStringList &identities) const;
    // The selected documents as of the last selection notice: the inspector
    // and the selection panel both read them, so a selection of the whole
    // library is looked up once.
    const std::vector<QWItemDataPtr> &noticedSelection() const { return noticedSelection_; }
    // The one answer to which documents are chosen, which the view
    // highlights and every command acts on: those of the last notice that
    // still stand in the shown list, outside folded sections, in selection
    // order, and where they stand.
    QList<QWSectionIndexSet> selectedPlaces() const;
    QList<QWItemDataPtr> selectedItems() const { return itemDatasWithSectionIndexSets(selectedPlaces()); }

    QWSectionContentLayoutManager *layoutManager();
    QSizeF contentSize();
    // The type-to-find text; empty for none.
    QString searchTitleKeyDownCharStr() const { return filter_; }

    // Data source.
    qint64 collectionViewSectionCount(QWCollectionView *) override { return sections().size(); }
    qint64 collectionViewItemCount(QWCollectionView *, qint64 sectionIndex) override;
    QVariant collectionViewSectionItemObject(QWCollectionView *, const QWSectionIndexSet &pair) override;
    QList<QWSectionIndexSet> collectionViewSelectionAfterReload(QWCollectionView *) override
    {
        return selectedPlaces();
    }

    // Delegate.
    double collectionViewContentHeight(QWCollectionView *) override { return contentSize().height(); }
    QRectF collectionViewSectionRect(QWCollectionView *, qint64 sectionIndex) override;
    QWSectionContentLayoutManager *collectionViewSectionLayoutManager(QWCollectionView *, qint64) override
    {
        return layoutManager();
    }
    bool collectionViewSectionIsExpand(QWCollectionView *, qint64 sectionIndex) override;
    QWCollectionSectionView *collectionViewWillDisplaySectionViewSectionIndex(
        QWCollectionView *, QWCollectionSectionView *current, qint64 sectionIndex) override;
    QWCollectionItemView *collectionViewWillDisplayItemViewIndexSet(
        QWCollectionView *, QWCollectionItemView *current, const QWSectionIndexSet &pair) override;
    void collectionViewItemDidSelected(QWCollectionView *) override;
    QMenu *collectionViewMenu(QWCollectionView *view, const QWSectionIndexSet &) override;
    void collectionViewKeyDown(QWCollectionView *, QKeyEvent *event) override;
    void collectionViewSwipeChange(QWCollectionView *, int type) override;
    Qt::DropAction onCollectionViewDraggingEnter(QWCollectionView *, QDragEnterEvent *event) override;
    Qt::DropAction onCollectionViewDraggingUpdated(
        QWCollectionView *, QDragMoveEvent *event, Qt::DropAction entered) override;
    void onCollectionViewDraggingExited(QWCollectionView *, QDragLeaveEvent *) override;
    bool onCollectionViewPerformDragOperation(QWCollectionView *, QDropEvent *) override { return true; }
    void onCollectionViewConcludeDragOperation(QWCollectionView *, QDropEvent *event) override;

    // Selects the one item an arrow leads to from the selection; false when
    // the selection stays (none, or nowhere to go).
    bool navigationByArrowKey(arrownavigation::Arrow arrow);

    // Another node's documents are shown: the type-to-find text typed over
    // the last ones does not filter them.
    void dropFilter();
    // Escape ends the type-to-find filter wherever the focus is in
    // `window`, as the filter's text says, when the focused control has no
    // use for the key.
    void endFilterOnEscapeIn(QWidget *window);

    // The filter after one type-to-find key; nullopt when the key leaves it
    // alone. Delete (0x7F) shortens it, an empty result is cleared.
    static std::optional<QString> filterAfterKey(const QString &filter, QChar key, bool commandHeld);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWCollectionItemView *documentItemView(
        QWCollectionView *view, QWCollectionItemView *current, const QWSectionIndexSet &pair, ItemViewType type);
    void registerObservers();
    // A document's thumbnail was made (the item record): its view redraws.
    void onGraphicResourceDidLoadNotification(const QVariant &item);
    // The modifier keys changed: the drop overlay's hint follows them.
    void onNSFlagsChanged();
    // A double click on a section's header (the section record) selects the
    // section's documents.
    void onSectionHeaderViewDoubleClick(const QVariant &section);
    void selectSection(const QWSectionDataPtr &section);
    ItemViewType itemViewType() const;
    int libraryNodeType() const;
    double sectionHeight(const QWSectionData &section, QWSectionContentLayoutManager &layout) const;
    void applyFilter(const QString &filter);
    // Return, Space and the arrows, in every item view type; true when the
    // key was one of them.
    bool handleCommandKey(const QKeyEvent *event);
    void renameLastSelected();
    void showDraggingView(QWCollectionView *view);
    void removeDraggingView();
    // The drag is over for the view: it takes input again and the overlay
    // goes, unless a drop on the tag zone still asks for its tags.
    void endDrag(QWCollectionView *view);
    // A drop on the tag zone: the thumbnails fall, then the tags are asked for.
    void importWithTags(QWCollectionView *view, const QStringList &paths, bool cmd);
    // Whether the drag holds documents dragged out of this very program.
    static bool isOwnDocumentDrag(const QDropEvent *event);

    std::vector<QWItemDataPtr> selectedItemsOf(const QWCollectionView *view) const;
    QList<QWSectionIndexSet> placesOf(const QList<QWItemDataPtr> &documents) const;
    // Takes the documents out of the sections and the shown set; the caller
    // draws the view anew.
    void takeOutOfShownList(const QList<QWItemDataPtr> &documents);
    void removeFromSections(const QList<QWSectionIndexSet> &pairs);
    void tellSectionsChanged();
    void showSelectionInInspector();

    QPointer<QWCollectionView> view_;
    DocumentViewHost host_;
    QPointer<PropertyViewController> propertyViewController_;
    std::function<bool()> inspectorOpen_;
    QPointer<AppMenuController> menuController_;
    QPointer<QLabel> labItemCount_;
    std::function<int(const QPointF &)> dropZoneAt_;
    std::function<QMenu *(QWidget *)> contextMenu_;
    ShownSections shown_;
    std::vector<QWItemDataPtr> noticedSelection_;
    QWDefaultSectionLayoutManager defaultSectionLayoutManager_;
    QWNotTitleLayoutManager notTitleLayoutManager_;
    QString filter_;
    QPointer<QWImportDraggingView> draggingView_;
    QPointer<QWThumbStackView> thumbStack_;
    DragEndWatch *dragEnd_ = nullptr;
};
