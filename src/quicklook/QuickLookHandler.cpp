/*
 * Connects the document view's selection to one preview panel, made on first use, and acts as its
 * controller, data source and delegate at once. quickLook offers control to this handler, which
 * then sets itself as the panel's data source and delegate until control ends. Items are the
 * view's selected index sets, turned into item data by the Documents callbacks. Arrow keys pressed
 * in the panel move the selection and reload the panel.
 */
#include "quicklook/QuickLookHandler.h"

#include "browser/QWSectionItemView.h"
#include "collectionview/QWCollectionView.h"

#include <QKeyEvent>

#include <utility>

QuickLookHandler::QuickLookHandler(QWCollectionView *view, Documents documents, QWidget *window, QObject *parent)
    : QObject(parent)
    , view_(view)
    , documents_(std::move(documents))
    , window_(window)
{
}

QuickLookHandler::~QuickLookHandler()
{
    if (panel_) {
        // Control is ended first, so the panel's data source and delegate no longer point at this
        // handler.
        panel_->updateController(nullptr);
        delete panel_;
    }
}

void QuickLookHandler::quickLook()
{
    if (!view_ || view_->selectedIndexs().isEmpty())
        return;
    if (!panel_) {
        // Made as a child tool window of the main window.
        panel_ = new QWPreviewPanel(window_);
        // First shown over the middle of the window; the user may move it.
        if (window_)
            panel_->move(window_->geometry().center() - panel_->rect().center());
    }
    // Offered on each call: updateController ignores the same controller, and takes control back
    // if another holds it.
    panel_->updateController(this);
    panel_->makeKeyAndOrderFront();
}

void QuickLookHandler::selectionChanged()
{
    // previewPanel_ is set only between begin and end of control; a hidden panel is left until it
    // is shown.
    if (previewPanel_ && previewPanel_->isVisible())
        previewPanel_->reloadData();
}

void QuickLookHandler::beginPreviewPanelControl(QWPreviewPanel *panel)
{
    previewPanel_ = panel;
    panel->setDataSource(this);
    panel->setDelegate(this);
}

void QuickLookHandler::endPreviewPanelControl(QWPreviewPanel *panel)
{
    panel->setDataSource(nullptr);
    panel->setDelegate(nullptr);
    previewPanel_ = nullptr;
}

qint64 QuickLookHandler::numberOfPreviewItemsInPreviewPanel(QWPreviewPanel *)
{
    return view_ ? view_->selectedIndexs().size() : 0;
}

QWItemDataPtr QuickLookHandler::previewPanelPreviewItemAtIndex(QWPreviewPanel *, qint64 index)
{
    // Also guards against an index left over from a larger selection.
    if (!view_ || !documents_.itemAt || index < 0 || index >= view_->selectedIndexs().size())
        return nullptr;
    const QWSectionIndexSet pair = view_->selectedIndexs().at(index);
    QWItemDataPtr item = documents_.itemAt(pair);
    if (item)
        item->setQuickLookIndexSet(pair);
    return item;
}

bool QuickLookHandler::previewPanelHandleEvent(QWPreviewPanel *panel, QKeyEvent *event)
{
    const auto arrow = arrownavigation::arrowOfKey(event->key());
    if (arrow && documents_.move) {
        documents_.move(*arrow);
        panel->reloadData();
    }
    // True even for keys that are not arrows, so the panel's own key handling never sees them.
    return true;
}

QRect QuickLookHandler::previewPanelSourceFrameOnScreenForPreviewItem(QWPreviewPanel *, const QWItemDataPtr &item)
{
    if (!view_ || !item)
        return {};
    for (QWCollectionItemView *shown : view_->visibleItemViews()) {
        auto *itemView = qobject_cast<QWSectionItemView *>(shown);
        // Matched by the same item pointer; hidden item views are passed over.
        if (!itemView || itemView->itemData() != item || !itemView->isVisible())
            continue;
        const QRect picture = itemView->actualImageRect().toAlignedRect();
        // Tested against the viewport in viewport coordinates; the answer is given in screen
        // coordinates.
        const QRect inViewport(itemView->mapTo(view_->viewport(), picture.topLeft()), picture.size());
        // A picture cut by the edge of the view zooms from nowhere.
        if (picture.isEmpty() || !view_->viewport()->rect().contains(inViewport))
            return {};
        return QRect(itemView->mapToGlobal(picture.topLeft()), picture.size());
    }
    return {};
}

QImage QuickLookHandler::previewPanelTransitionImageForPreviewItem(QWPreviewPanel *, const QWItemDataPtr &item)
{
    return item ? item->previewImage() : QImage();
}
