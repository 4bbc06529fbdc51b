#pragma once

#include "documents/ArrowNavigation.h"
#include "quicklook/QWPreviewPanel.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWCollectionView;

// The main window's side of the Quick Look panel: it controls the panel
// while open, feeds it the documents selected in the document view, moves
// the selection with the arrow keys pressed in the panel, and reloads it
// when the selection changes.
class QuickLookHandler : public QObject,
                         public QWPreviewPanelController,
                         public QWPreviewPanelDataSource,
                         public QWPreviewPanelDelegate {
    Q_OBJECT
public:
    // What the window's documents give the panel: the item at a place of the
    // view, and a move of the selection by an arrow key.
    struct Documents {
        std::function<QWItemDataPtr(const QWSectionIndexSet &)> itemAt;
        std::function<void(arrownavigation::Arrow)> move;
    };

    QuickLookHandler(QWCollectionView *view, Documents documents, QWidget *window, QObject *parent = nullptr);
    ~QuickLookHandler() override;

    // Brings the panel to the front for the selection; nothing without one.
    void quickLook();
    // The selection changed: an open panel shows the new one.
    void selectionChanged();
    bool isPreviewing() const { return previewPanel_ != nullptr; }
    // The panel, made on first use; null before.
    QWPreviewPanel *panel() const { return panel_; }

    bool acceptsPreviewPanelControl(QWPreviewPanel *) override { return true; }
    void beginPreviewPanelControl(QWPreviewPanel *panel) override;
    void endPreviewPanelControl(QWPreviewPanel *panel) override;
    qint64 numberOfPreviewItemsInPreviewPanel(QWPreviewPanel *) override;
    QWItemDataPtr previewPanelPreviewItemAtIndex(QWPreviewPanel *, qint64 index) override;
    // Every key the panel hands on is taken: the arrows move the selection.
    bool previewPanelHandleEvent(QWPreviewPanel *panel, QKeyEvent *event) override;
    QRect previewPanelSourceFrameOnScreenForPreviewItem(QWPreviewPanel *, const QWItemDataPtr &item) override;
    QImage previewPanelTransitionImageForPreviewItem(QWPreviewPanel *, const QWItemDataPtr &item) override;

private:
    QPointer<QWCollectionView> view_;
    Documents documents_;
    QPointer<QWidget> window_;
    QPointer<QWPreviewPanel> panel_;
    QPointer<QWPreviewPanel> previewPanel_;
};
