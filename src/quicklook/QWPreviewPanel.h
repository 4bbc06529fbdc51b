#pragma once

#include "browserdata/QWItemData.h"

#include <QImage>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QWPreviewPanel;

// Who may control the panel: asked first, then told when control begins
// and ends.
class QWPreviewPanelController {
public:
    virtual ~QWPreviewPanelController() = default;
    virtual bool acceptsPreviewPanelControl(QWPreviewPanel *) { return false; }
    virtual void beginPreviewPanelControl(QWPreviewPanel *) { }
    virtual void endPreviewPanelControl(QWPreviewPanel *) { }
};

// The items the panel previews.
class QWPreviewPanelDataSource {
public:
    virtual ~QWPreviewPanelDataSource() = default;
    virtual qint64 numberOfPreviewItemsInPreviewPanel(QWPreviewPanel *) { return 0; }
    virtual QWItemDataPtr previewPanelPreviewItemAtIndex(QWPreviewPanel *, qint64) { return nullptr; }
};

// Keys the panel does not handle itself (it closes on Escape and Space),
// and where its items come from on the screen.
class QWPreviewPanelDelegate {
public:
    virtual ~QWPreviewPanelDelegate() = default;
    // True when the event was handled.
    virtual bool previewPanelHandleEvent(QWPreviewPanel *, QKeyEvent *) { return false; }
    // Where the item's picture is on the screen, for the panel to zoom from
    // and back to; empty when it is not wholly in sight.
    virtual QRect previewPanelSourceFrameOnScreenForPreviewItem(QWPreviewPanel *, const QWItemDataPtr &) { return {}; }
    // What the panel shows while it zooms, before the preview is made.
    virtual QImage previewPanelTransitionImageForPreviewItem(QWPreviewPanel *, const QWItemDataPtr &) { return {}; }
};

// The Quick Look panel: a tool window showing the preview of one of its
// data source's items at a time. Previews are made off the interface
// thread by the helper process (the kind's icon when it has none); a newer
// request makes the answer of an older one count for nothing. Nothing is
// written to disk, so a SafeBox file's preview stays in memory.
class QWPreviewPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPreviewSide = 512;

    // Makes the preview of a file; replaced by tests.
    using PreviewMaker = std::function<QImage(const QString &path, const QSize &size)>;

    explicit QWPreviewPanel(QWidget *parent = nullptr);
    ~QWPreviewPanel() override;

    // Offers control to `controller`, ending the previous one's.
    void updateController(QWPreviewPanelController *controller);
    QWPreviewPanelController *currentController() const { return controller_; }
    void setDataSource(QWPreviewPanelDataSource *source) { dataSource_ = source; }
    void setDelegate(QWPreviewPanelDelegate *delegate) { delegate_ = delegate; }

    void makeKeyAndOrderFront();
    // Asks the data source again and shows the current item.
    void reloadData();
    qint64 currentPreviewItemIndex() const { return currentIndex_; }
    void setCurrentPreviewItemIndex(qint64 index);
    QWItemDataPtr currentPreviewItem() const { return currentItem_; }

    // The picture shown now; null while the preview is being made.
    QImage shownImage() const { return shownImage_; }
    // The zoom in from the item or back to it, while it runs.
    QPropertyAnimation *zoom() const { return zoom_; }
    void setPreviewMaker(PreviewMaker maker) { previewMaker_ = std::move(maker); }

signals:
    // The preview of the current item is shown.
    void previewShown();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Runs the panel's frame from `from` to `to`; `then` follows the end.
    void zoomFrame(const QRect &from, const QRect &to, const std::function<void()> &then = {});
    QRect sourceFrame() const;
    // Puts the hidden panel back where it stood before the zoom back.
    void restoreRestingFrame();
    void showTransitionImage();
    void requestPreview(const QWItemDataPtr &item);
    void showPreview(const QImage &image);
    void layoutPreview();

    QWPreviewPanelController *controller_ = nullptr;
    QWPreviewPanelDataSource *dataSource_ = nullptr;
    QWPreviewPanelDelegate *delegate_ = nullptr;
    qint64 currentIndex_ = 0;
    QWItemDataPtr currentItem_;
    QImage shownImage_;
    QLabel *imageLabel_ = nullptr;
    QLabel *titleLabel_ = nullptr;
    PreviewMaker previewMaker_;
    QPointer<QPropertyAnimation> zoom_;
    // The frame the panel stands at when open; kept over a zoom back.
    QRect restingFrame_;
    bool zoomingBack_ = false;
    bool zoomedOut_ = false;
    // The number of the newest request; an answer of another is dropped.
    std::shared_ptr<std::atomic<quint64>> generation_;
};
