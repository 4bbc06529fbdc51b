/*
 * Shows one page in the editor and hands all geometry to the editorgeometry functions: fit for
 * placement, shownImageRect for the drawn area, and handleAt, anchoredRect, draggedRect and
 * croppedImage for cropping. The view reasons in its own y-up coordinates and converts through
 * toWidget and fromWidget at every paint and mouse event. The crop rectangle lives in a
 * QWImageCropObj owned by the view. Dropped local files and the Scanner button are reported
 * outward by signals and a notification. The turned and scaled page is cached as a pixmap keyed on
 * image, angle, scale and device pixel ratio.
 */
#include "scanner/QWEditorImageView.h"

#include "controls/ThemePalette.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/ImageUtilities.h"
#include "theme/QWThemeManager.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>

#include <cmath>

namespace eg = editorgeometry;

const QString QWEditorImageView::kAddFromScannerNotification = QStringLiteral("AddFromScanner");

namespace {

const QColor kDropHighlight = QColor::fromRgbF(0.37f, 0.63f, 0.88f);

// The work area's colours: its own dark grey with light art and text in a
// dark theme; in a light one the theme's light ground with dark art and
// text, so that the area is no dark block beside the light page column.
struct EditorColours {
    QColor ground;
    QColor art;
    QColor text;
    QColor hint;
    QColor shadow;
};

// Dark themes use fixed colours. Light themes take the ground and text from the palette's Window
// and WindowText roles, with a translucent white shadow.
EditorColours editorColours()
{
    if (themepalette::currentThemeIsDark())
        return {QColor(51, 52, 52), QColor(210, 210, 210), Qt::white, QColor(211, 211, 211), Qt::black};
    const QPalette palette = themepalette::paletteOfCurrentTheme();
    const QColor ground = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    return {ground, QColor(120, 124, 130), text, text, QColor(255, 255, 255, 160)};
}

// Drawn when the bundle lacks the drop picture: a dashed frame with an arrow
// into it, leaving its lower part for the prompt's first line.
QImage drawnDropImage(const QColor &art)
{
    QImage image(240, 140, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(art, 3, Qt::DashLine));
    painter.drawRoundedRect(QRectF(4, 4, 232, 132), 16, 16);
    painter.setPen(QPen(art, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(120, 22), QPointF(120, 78));
    painter.drawPolyline(QPolygonF({QPointF(102, 60), QPointF(120, 78), QPointF(138, 60)}));
    return image;
}

QImage dropImage(const QColor &art)
{
    // The function-local static looks up the bundled picture once. When it exists, the art colour
    // is ignored.
    static const QImage bundled = CGImageFromBundle(QStringLiteral("scanner_drop_image.png"));
    if (!bundled.isNull())
        return bundled;
    // The drawn fallback is cached and redrawn only when the art colour differs from the one it
    // was drawn in, as after a theme switch.
    static QColor drawnIn;
    static QImage drawn;
    if (drawn.isNull() || drawnIn != art) {
        drawn = drawnDropImage(art);
        drawnIn = art;
    }
    return drawn;
}

// Non-local URLs are skipped. Null mime data or data without URLs yields an empty list.
QStringList localPaths(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

} // namespace

QWEditorImageView::QWEditorImageView(QWidget *parent)
    : QWidget(parent)
{
    setAcceptDrops(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Page editor"));
    btnAddFromScanner_ = new QPushButton(platform::localized(QStringLiteral("Scanner")), this);
    btnAddFromScanner_->setAccessibleName(tr("Scan a page"));
    btnAddFromScanner_->resize(100, 20);
    connect(btnAddFromScanner_, &QPushButton::clicked, this, &QWEditorImageView::onAddFromScanner);
    // Colours are read at paint time, so a repaint is enough on a theme change.
    platform::NotificationCenter::defaultCenter().observe(
        this, QWThemeManager::kThemeChangeNotification, [this](const platform::Notification &) { update(); });
}

QWEditorImageView::~QWEditorImageView() = default;

void QWEditorImageView::setSourceImage(const QImage &image)
{
    sourceImage_ = image;
    angle_ = 0;
    placement_.scale = 1;
    isCropMode_ = false;
    sourceImageSize_ = image.size();
    // Width over height: 3000×2000 gives 1.5. A null image uses 1, so there is no division by a
    // zero height.
    sourceImageScale_ = image.isNull() ? 1 : double(image.width()) / image.height();
    // The Scanner button shows only while there is no page.
    btnAddFromScanner_->setVisible(image.isNull());
    adjustToFit();
}

void QWEditorImageView::setAngle(float angle)
{
    // 360 is stored as 0. Any other value is kept as given.
    angle_ = angle == 360 ? 0 : angle;
    adjustToFit();
}

// The reset happens before the increment, so turns run 90, 180, 270, 360, and 360 stays stored and
// emitted until the next turn makes it 90.
void QWEditorImageView::rotation()
{
    if (angle_ == 360)
        angle_ = 0;
    angle_ += 90;
    adjustToFit();
    emit editorImageAngleChange(editorImageID_, angle_);
}

void QWEditorImageView::adjustToFit()
{
    // Without an image the previous placement is kept, and only a repaint happens.
    if (!sourceImage_.isNull())
        placement_ = eg::fit(size(), sourceImageSize_, int(angle_), placement_);
    update();
}

double QWEditorImageView::displayScale() const
{
    return eg::displayScale(sourceImageSize_, int(angle_));
}

void QWEditorImageView::beginCrop()
{
    isCropMode_ = true;
    if (!cropObj_)
        cropObj_ = std::make_unique<QWImageCropObj>();
    // Each crop start replaces the rectangle with a fresh initial one for the current size, angle
    // and scale, even when the crop object is reused.
    cropObj_->setCropRect(eg::initialCropRect(size(), sourceImageSize_, int(angle_), placement_.scale));
    update();
}

void QWEditorImageView::endCrop()
{
    isCropMode_ = false;
    update();
}

void QWEditorImageView::setScale(float scale)
{
    placement_.scale = scale;
    update();
}

void QWEditorImageView::setIsCropMode(bool cropMode)
{
    isCropMode_ = cropMode;
    update();
}

void QWEditorImageView::setCropObj(std::unique_ptr<QWImageCropObj> cropObj)
{
    cropObj_ = std::move(cropObj);
    update();
}

QSizeF QWEditorImageView::cropSize() const
{
    // Without a crop object the size is 0×0.
    return cropObj_ ? cropObj_->cropRect().size() : QSizeF(0, 0);
}

void QWEditorImageView::setCropSize(const QSizeF &size)
{
    // Ignored outside crop mode. The top-left corner is kept and only the size changes.
    if (!isCropMode_ || !cropObj_)
        return;
    cropObj_->setCropRect(QRectF(cropObj_->cropRect().topLeft(), size));
    update();
}

void QWEditorImageView::setIsConstrain(bool constrain)
{
    isConstrain_ = constrain;
    if (cropObj_) {
        cropObj_->setIsConstrain(constrain);
        if (constrain) {
            QRectF rect = cropObj_->cropRect();
            // The height follows the width through the unturned page's width-to-height ratio. For
            // example, width 300 at ratio 1.5 gives height 200.
            rect.setHeight(rect.width() / sourceImageScale_);
            cropObj_->setCropRect(rect);
        }
    }
    update();
}

QImage QWEditorImageView::crop()
{
    return cropFromSourceImage(sourceImage_);
}

QImage QWEditorImageView::cropFromSourceImage(const QImage &image)
{
    if (!isCropMode_ || !cropObj_)
        return {};
    // Crop mode ends before the page is cut, so the repaint shows the plain page.
    isCropMode_ = false;
    update();
    return eg::croppedImage(image, placement_, int(angle_), cropObj_->cropRect());
}

QPointF QWEditorImageView::toWidget(const QPointF &point) const
{
    // Flips y about the view's height, so the same formula converts both ways. At height 600, y
    // 100 becomes 500.
    return {point.x(), height() - point.y()};
}

QPointF QWEditorImageView::fromWidget(const QPointF &point) const
{
    return {point.x(), height() - point.y()};
}

QRectF QWEditorImageView::toWidget(const QRectF &rect) const
{
    const QRectF r = rect.normalized();
    // Normalizing first handles rectangles with negative sizes from drags. The widget top is
    // height minus y minus h: at height 600, y 100 and h 50 give 450.
    return {r.x(), height() - r.y() - r.height(), r.width(), r.height()};
}

void QWEditorImageView::onAddFromScanner()
{
    // The editor names itself, so that only its own window opens a sheet.
    platform::NotificationCenter::defaultCenter().post(
        kAddFromScannerNotification, QVariant::fromValue<QObject *>(this));
}

const QPixmap &QWEditorImageView::shownPixmap()
{
    const double ratio = devicePixelRatioF();
    // Any change in image, angle, scale or device ratio rebuilds the pixmap. Otherwise the cached
    // one is reused.
    const auto key = std::make_tuple(sourceImage_.cacheKey(), int(angle_), placement_.scale, ratio);
    if (shownKey_ != key) {
        const QRectF shown = eg::shownImageRect(sourceImageSize_, placement_, int(angle_));
        // Multiplying by the device ratio keeps the pixmap sharp on high-density screens. The size
        // is never below 1×1.
        const QSize pixels = (shown.size() * ratio).toSize().expandedTo(QSize(1, 1));
        const QImage turned
            = int(angle_) % 360 == 0 ? sourceImage_ : sourceImage_.transformed(QTransform().rotate(-angle_));
        shown_ = QPixmap::fromImage(turned.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        shown_.setDevicePixelRatio(ratio);
        shownKey_ = key;
    }
    return shown_;
}

void QWEditorImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), editorColours().ground);
    if (sourceImage_.isNull())
        drawEmpty(painter);
    else
        drawImage(painter);
    if (isDragging_)
        drawDropFrame(painter);
}

void QWEditorImageView::drawImage(QPainter &painter)
{
    // The negated comparison also rejects a NaN scale. Nothing is drawn for it or for a scale of
    // zero or below.
    if (!(placement_.scale > 0))
        return;
    const QRectF shown = toWidget(eg::shownImageRect(sourceImageSize_, placement_, int(angle_)));
    const QPixmap &pixmap = shownPixmap();
    painter.drawPixmap(shown, pixmap, QRectF(QPointF(0, 0), pixmap.size()));
    if (!isCropMode_ || !cropObj_)
        return;
    // Dims the whole view, then redraws the page clipped to the crop rectangle, so only the crop
    // area shows at full brightness.
    painter.fillRect(rect(), QColor(0, 0, 0, 153));
    painter.save();
    painter.setClipRect(toWidget(cropObj_->cropRect()));
    painter.drawPixmap(shown, pixmap, QRectF(QPointF(0, 0), pixmap.size()));
    painter.restore();
    // The crop object takes the view's constrain flag on every paint, so the handles drawn always
    // match it.
    cropObj_->setIsConstrain(isConstrain_);
    // The crop rectangle is drawn in the view's own coordinates, y up.
    painter.save();
    painter.translate(0, height());
    painter.scale(1, -1);
    cropObj_->draw(painter);
    painter.restore();
}

void QWEditorImageView::drawEmpty(QPainter &painter)
{
    const EditorColours colours = editorColours();
    const QImage image = dropImage(colours.art);
    const double w = width();
    const double h = height();
    // Floors keep the picture on whole pixels. y0 is measured from the bottom, because these
    // coordinates are y up.
    const double x0 = std::floor((w - image.width()) / 2);
    const double y0 = std::floor((h - image.height()) / 2);
    painter.drawImage(toWidget(QRectF(x0, y0, image.width(), image.height())), image);

    QFont first = font();
    first.setPixelSize(14);
    const QString firstLine = platform::localized(QStringLiteral("Drag images here."));
    const QFontMetricsF firstMetrics(first);
    const QSizeF firstSize(firstMetrics.horizontalAdvance(firstLine) + 2, firstMetrics.height());
    const auto drawShadowed = [&painter, &colours, this](const QRectF &yUp, const QString &text, const QFont &font,
                                  const QColor &colour, int flags) {
        painter.setFont(font);
        painter.setPen(colours.shadow);
        painter.drawText(toWidget(yUp).translated(0, 1), flags, text);
        painter.setPen(colour);
        painter.drawText(toWidget(yUp), flags, text);
    };
    drawShadowed(QRectF(std::floor(w / 2 - firstSize.width() / 2), y0 + 22, firstSize.width(), firstSize.height()),
        firstLine, first, colours.text, Qt::AlignCenter);

    QFont hintFont = font();
    hintFont.setPixelSize(10);
    const QString hint = platform::localized(QStringLiteral("Paperloft supports create..."));
    // The hint is at most 20 pixels narrower than the view and wraps. It sits 70 pixels below the
    // picture's bottom edge.
    const double hintWidth = std::min(w - 20, QFontMetricsF(hintFont).horizontalAdvance(hint) + 2);
    const double x1 = std::floor((w - hintWidth) / 2);
    drawShadowed(QRectF(x1, y0 - 70, hintWidth, 14), hint, hintFont, colours.hint, Qt::AlignCenter | Qt::TextWordWrap);
    // The button's origin is its lower left corner in the view's coordinates.
    btnAddFromScanner_->move(toWidget(QPointF(x1, y0 - 100 + btnAddFromScanner_->height())).toPoint());
    // The button is shown again on every empty paint.
    btnAddFromScanner_->setVisible(true);
}

void QWEditorImageView::drawDropFrame(QPainter &painter)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(kDropHighlight, 5);
    pen.setDashPattern({4, 2});
    painter.setPen(pen);
    painter.drawRoundedRect(QRectF(rect()).adjusted(15, 15, -15, -15), 20, 20);
    QFont bold = font();
    bold.setPixelSize(15);
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(rect()).adjusted(15, 15, -15, -15), Qt::AlignCenter,
        platform::localized(QStringLiteral("Drag Image here")));
    painter.restore();
}

void QWEditorImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Refits on every resize, so the page stays fitted and centred.
    adjustToFit();
}

void QWEditorImageView::beginDrag(const QPointF &point)
{
    // handleAt picks the handle index under the point, and anchoredRect reorients the rectangle
    // for that handle. Its top-left corner becomes the fixed point that draggedRect works from.
    // Callers must have checked that cropObj_ exists.
    mouseDownPointIndex_ = eg::handleAt(cropObj_->cropRect(), point);
    drawSelectRect_ = eg::anchoredRect(cropObj_->cropRect(), mouseDownPointIndex_);
    firstMouseDownPoint_ = drawSelectRect_.topLeft();
}

void QWEditorImageView::mousePressEvent(QMouseEvent *event)
{
    if (!isCropMode_ || !cropObj_ || event->button() != Qt::LeftButton)
        return;
    beginDrag(fromWidget(event->position()));
}

void QWEditorImageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!isCropMode_ || !cropObj_ || event->button() != Qt::LeftButton)
        return;
    beginDrag(fromWidget(event->position()));
    // A double-click also starts a drag before it emits the crop signal.
    emit editorImageViewCropHandler();
}

void QWEditorImageView::mouseMoveEvent(QMouseEvent *event)
{
    if (!isCropMode_ || !cropObj_)
        return;
    // Moving with no button down only raises and activates the window and shows the cross cursor.
    if (!(event->buttons() & Qt::LeftButton)) {
        // Over a page being cropped, the window comes forward: the next
        // press then shapes the crop instead of only activating the window.
        window()->raise();
        window()->activateWindow();
        setCursor(Qt::CrossCursor);
        return;
    }
    // Later moves rebuild the rectangle from the fixed point, the current point, the grabbed
    // handle, the constraint and the display scale.
    const QRectF rect = eg::draggedRect(cropObj_->cropRect(), firstMouseDownPoint_, fromWidget(event->position()),
        mouseDownPointIndex_, isConstrain_, displayScale());
    cropObj_->setCropRect(rect);
    // The emitted size can be negative. The settings panel shows its absolute value.
    emit editorImageViewCropSizeChange(rect.size());
    update();
}

void QWEditorImageView::mouseReleaseEvent(QMouseEvent *event)
{
    // Runs on every release, even outside crop mode.
    mouseDownPointIndex_ = -1;
    isMouseDownInCropRect_ = false;
    // Normalizing lets the containment test work for rectangles with negative sizes.
    if (cropObj_ && cropObj_->cropRect().normalized().contains(fromWidget(event->position())))
        setCursor(Qt::OpenHandCursor);
}

void QWEditorImageView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Escape is always accepted, even outside crop mode, so it never reaches the parent.
    event->accept();
    if (!isCropMode_)
        return;
    endCrop();
    emit editorImageViewCropCancel();
}

void QWEditorImageView::dragEnterEvent(QDragEnterEvent *event)
{
    // Drags that carry no local file are refused, so no highlight appears.
    if (localPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    isDragging_ = true;
    update();
}

void QWEditorImageView::dragLeaveEvent(QDragLeaveEvent *)
{
    isDragging_ = false;
    update();
}

void QWEditorImageView::dropEvent(QDropEvent *event)
{
    const QStringList paths = localPaths(event->mimeData());
    // The highlight is cleared before the paths are checked, so it also goes away for an ignored
    // drop.
    isDragging_ = false;
    update();
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    activateWindow();
    // With a page shown, only the first path is sent, as a replacement. Without one, every path is
    // sent.
    if (!sourceImage_.isNull())
        emit editorImageViewHandleRecvReplaceImagePath(paths.first());
    else
        emit editorImageViewHandleRecvImagePath(paths);
}
