/*
 * Shows one data-source item at a time in a tool window, zooming its frame in from the item's
 * picture on screen when it opens and back to it when it closes. reloadData asks the data source
 * for the item at the current index, sets the title, starts a preview request and shows the
 * delegate's transition image until the preview comes. The preview maker runs on a global dispatch
 * queue, and its image reaches the panel only if the shared generation counter still holds that
 * request's number. Each new request, each finished close and the destructor bump the counter, so
 * late answers are dropped.
 */
#include "quicklook/QWPreviewPanel.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Tied.h"
#include "quicklook/ItemFilePath.h"
#include "support/Categories.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <utility>

namespace {
// Short enough not to hold the user up; the picture is the same either way.
constexpr int kZoomMilliseconds = 180;
} // namespace

QWPreviewPanel::QWPreviewPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool)
    , previewMaker_([](const QString &path, const QSize &size) {
        // Used unless setPreviewMaker replaces it; it is called off the interface thread, from the
        // block that requestPreview queues.
        return imageWithPreviewOfFileAtPathOfSizeAsIcon(path, size, false);
    })
    , generation_(std::make_shared<std::atomic<quint64>>(0))
{
    setObjectName(QStringLiteral("previewPanel"));
    setWindowTitle(platform::localized(QStringLiteral("Quick Look")));
    setAccessibleName(windowTitle());
    // Closing only hides the panel, so the same object and its resting frame serve the next
    // makeKeyAndOrderFront.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Room for the square preview plus margins and the title: 552 by 582.
    resize(kPreviewSide + 40, kPreviewSide + 70);
    auto *layout = new QVBoxLayout(this);
    // The panel zooms from an item's thumbnail, smaller than its contents.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    imageLabel_ = new QLabel(this);
    imageLabel_->setAlignment(Qt::AlignCenter);
    imageLabel_->setMinimumSize(64, 64);
    titleLabel_ = new QLabel(this);
    titleLabel_->setAlignment(Qt::AlignCenter);
    layout->addWidget(imageLabel_, 1);
    layout->addWidget(titleLabel_);
}

QWPreviewPanel::~QWPreviewPanel()
{
    // Bumping first makes any preview still being made find a newer number and drop its answer;
    // each queued block holds the counter itself, so it outlives the panel.
    generation_->fetch_add(1);
    // The controller is told its control ends before the panel goes.
    updateController(nullptr);
}

void QWPreviewPanel::updateController(QWPreviewPanelController *controller)
{
    // Offering the same controller again does nothing, so it is never told to begin twice.
    if (controller == controller_)
        return;
    if (controller_)
        controller_->endPreviewPanelControl(this);
    // The old controller has been ended either way; one that declines leaves the panel with none.
    controller_ = controller && controller->acceptsPreviewPanelControl(this) ? controller : nullptr;
    if (controller_)
        controller_->beginPreviewPanelControl(this);
}

void QWPreviewPanel::makeKeyAndOrderFront()
{
    const bool opening = !isVisible();
    // While a zoom runs, the geometry is a frame between the thumbnail and the resting frame, so
    // it is taken only from a hidden panel that is not zooming.
    if (opening && !zoom_)
        restingFrame_ = geometry();
    // Must come before sourceFrame, which looks up the item this sets.
    reloadData();
    // Only an opening panel zooms; a visible one is reloaded and raised. An empty frame (no
    // delegate, no item, or a picture not wholly in sight) means no zoom.
    const QRect from = opening ? sourceFrame() : QRect();
    // Placed on the thumbnail before show, so the panel does not appear at its resting frame
    // first.
    if (!from.isEmpty())
        setGeometry(from);
    show();
    raise();
    activateWindow();
    if (!from.isEmpty())
        zoomFrame(from, restingFrame_);
}

QRect QWPreviewPanel::sourceFrame() const
{
    if (!delegate_ || !currentItem_)
        return {};
    return delegate_->previewPanelSourceFrameOnScreenForPreviewItem(const_cast<QWPreviewPanel *>(this), currentItem_);
}

void QWPreviewPanel::zoomFrame(const QRect &from, const QRect &to, const std::function<void()> &then)
{
    // A running zoom is dropped so two animations never drive the geometry together.
    delete zoom_;
    zoom_ = new QPropertyAnimation(this, "geometry", this);
    zoom_->setDuration(kZoomMilliseconds);
    zoom_->setEasingCurve(QEasingCurve::InOutQuad);
    zoom_->setStartValue(from);
    zoom_->setEndValue(to);
    connect(zoom_, &QPropertyAnimation::finished, this, [this, then] {
        // The pointer is cleared before the follow-up runs, so `then` may start another zoom or
        // close and zoom() reports none; the object is freed later because it is still emitting.
        std::exchange(zoom_, nullptr)->deleteLater();
        if (then)
            then();
    });
    zoom_->start();
}

void QWPreviewPanel::restoreRestingFrame()
{
    // A closed panel keeps its window object, to which the window system's
    // word on the zoom's last frames may still be on its way; it would size
    // the hidden panel back to the thumbnail. Without that object the word
    // is dropped, and the next show makes a new one at the resting frame.
    destroy();
    setGeometry(restingFrame_);
}

void QWPreviewPanel::reloadData()
{
    const qint64 count = dataSource_ ? dataSource_->numberOfPreviewItemsInPreviewPanel(this) : 0;
    // An index past the end, or any index with no items, falls back to 0: index 3 with two
    // selected items shows the first.
    if (currentIndex_ >= count)
        currentIndex_ = 0;
    const QWItemDataPtr item = count > 0 ? dataSource_->previewPanelPreviewItemAtIndex(this, currentIndex_) : nullptr;
    currentItem_ = item;
    titleLabel_->setText(item ? item->title() : QString());
    requestPreview(item);
    // Must follow requestPreview, which clears the label; the transition image then fills it until
    // the preview arrives.
    showTransitionImage();
}

void QWPreviewPanel::showTransitionImage()
{
    const QImage image = delegate_ && currentItem_
        ? delegate_->previewPanelTransitionImageForPreviewItem(this, currentItem_)
        : QImage();
    if (image.isNull())
        return;
    const qreal ratio = devicePixelRatioF();
    // Scaled to device pixels and tagged with the ratio: on a 2x screen a 300 by 300 label gets a
    // 600 by 600 pixmap.
    QPixmap pixmap
        = QPixmap::fromImage(image.scaled(imageLabel_->size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    imageLabel_->setPixmap(pixmap);
}

void QWPreviewPanel::setCurrentPreviewItemIndex(qint64 index)
{
    // Negative indexes become 0; reloadData handles one past the end.
    currentIndex_ = std::max<qint64>(0, index);
    reloadData();
}

void QWPreviewPanel::requestPreview(const QWItemDataPtr &item)
{
    // fetch_add returns the old value, so from 4 the counter becomes 5 and this request is 5.
    const quint64 request = generation_->fetch_add(1) + 1;
    shownImage_ = QImage();
    imageLabel_->clear();
    if (!item)
        return;
    // The path is read here, on the interface thread, before the work is queued.
    const QString path = itemFilePath(item);
    const QSize size(kPreviewSide, kPreviewSide);
    // A closed panel or a newer request leaves the answer unused.
    const auto show = platform::tiedFromWorker(this, [this, request](const QImage &image) {
        // Checked again on arrival, because a newer request may have started while this image was
        // made.
        if (generation_->load() == request)
            showPreview(image);
    });
    platform::dispatch::async(platform::dispatch::globalQueue(),
        [show, maker = previewMaker_, generation = generation_, request, path, size] {
            // Checked before the work starts, so a request overtaken in the queue makes no
            // preview; the block holds its own copy of the maker and the counter, not the panel.
            if (generation->load() != request)
                return;
            show(maker(path, size));
        });
}

void QWPreviewPanel::showPreview(const QImage &image)
{
    shownImage_ = image;
    layoutPreview();
    emit previewShown();
}

void QWPreviewPanel::layoutPreview()
{
    // Before the preview arrives, a resize redraws the transition image at the new size.
    if (shownImage_.isNull()) {
        imageLabel_->clear();
        showTransitionImage();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(
        shownImage_.scaled(imageLabel_->size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    imageLabel_->setPixmap(pixmap);
}

void QWPreviewPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Runs on each frame of a zoom too, as the zoom changes the geometry.
    layoutPreview();
}

void QWPreviewPanel::keyPressEvent(QKeyEvent *event)
{
    // Escape and Space are handled before the delegate sees them, so no delegate can take them.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Space) {
        close();
        return;
    }
    if (delegate_ && delegate_->previewPanelHandleEvent(this, event))
        return;
    QWidget::keyPressEvent(event);
}

void QWPreviewPanel::closeEvent(QCloseEvent *event)
{
    // The panel goes back into the item it came from, then closes.
    if (zoomingBack_) {
        event->ignore();
        return;
    }
    // zoomedOut_ is true only around the close() called at the zoom back's end, so that close
    // skips the zoom and really hides.
    const QRect to = zoomedOut_ ? QRect() : sourceFrame();
    if (!to.isEmpty()) {
        event->ignore();
        // During a zoom in, the resting frame makeKeyAndOrderFront took is kept.
        if (!zoom_)
            restingFrame_ = geometry();
        zoomingBack_ = true;
        zoomFrame(geometry(), to, [this] {
            zoomingBack_ = false;
            zoomedOut_ = true;
            close();
            // The flag is reset before the frame is restored, so a later close zooms back again.
            zoomedOut_ = false;
            restoreRestingFrame();
        });
        return;
    }
    // A zoom in still running is dropped, and the bump drops any pending preview.
    delete zoom_;
    generation_->fetch_add(1);
    QWidget::closeEvent(event);
}
