/*
 * Draws a dark veil with two drop zones and a caption box, and tells which zone lies under a
 * point. The layout is computed with y upward from the bottom and converted by upward() before
 * drawing or hit testing, so zone rectangles are in widget coordinates. trackMousePoint stores the
 * zone under the pointer in dragIconIndex_. That value chooses the highlighted image, the caption
 * and whether the blue frame shows. The accessible name and description are refreshed whenever
 * that state changes.
 */
#include "browser/QWImportDraggingView.h"

#include "browser/BundleImage.h"
#include "platform/foundation/Bundle.h"
#include "support/ImageUtilities.h"
#include "support/Utilities.h"
#include "theme/TextStyle.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

const QColor kFrameBlue(17, 179, 254);
const QString kCaptionFont = QStringLiteral("Comic Sans MS");
constexpr qreal kZoneWidth = 81;
// Zone 1 starts kZoneStep to the right of zone 0. kZonesWidth is the width the pair is centred by.
constexpr qreal kZoneStep = 94;
constexpr qreal kZonesWidth = 198;
constexpr qreal kCaptionWidth = 280;
constexpr qreal kCaptionPadding = 12;
constexpr qreal kCaptionSize = 18;
constexpr qreal kHintSize = 12;

// A rectangle given with y upward from the bottom of an area `height` high,
// in widget coordinates.
QRectF upward(const QRectF &rect, qreal height)
{
    // Mirrors y only: a rectangle 10 high at upward y 0 in an area 100 high lands at widget y 90.
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

QFont captionFont(qreal size)
{
    return FontRegistry::font(kCaptionFont, size, size);
}

qreal widestText(const QStringList &texts, qreal size)
{
    const QFontMetricsF metrics(captionFont(size));
    qreal widest = 0;
    for (const QString &text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    return widest;
}

void drawCentred(QPainter &painter, const QRectF &rect, const QString &text, const QColor &colour, qreal size)
{
    TextStyle style;
    style.font = captionFont(size);
    style.color = colour;
    style.alignment = Qt::AlignCenter;
    drawStyledText(painter, rect, text, style);
}

} // namespace

QWImportDraggingView::QWImportDraggingView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    setGeometry(frame);
    // The sheet holds each zone's normal icon at y 0 and its highlighted icon at y kZoneSide. Each
    // icon is a kZoneSide square, with zone 0 left of zone 1.
    const ThemeImage sheet = bundleImageWithDoubleResolution(QStringLiteral("importing_icons"));
    for (int zone = 0; zone < 2; ++zone) {
        // Without the sheet, both image arrays stay empty and paintEvent draws no icons.
        if (!sheet)
            break;
        dragIcons_[zone] = sheet->cut(QRectF(kZoneSide * zone, 0, kZoneSide, kZoneSide));
        dragIconsHighlight_[zone] = sheet->cut(QRectF(kZoneSide * zone, kZoneSide, kZoneSide, kZoneSide));
    }
    updateAccessibleText();
}

QRectF QWImportDraggingView::dragIconByIndex(qint64 index) const
{
    // The zones are centred in the visible part of the view, measured with
    // y upward as the veil is laid out.
    const QRect shown = visibleRegion().isEmpty() ? rect() : visibleRegion().boundingRect();
    const QRectF visible = upward(shown, height());
    // For a fully visible 600×400 view: x0 = round((600 − 198) / 2) = 201 and y = round((400 − 84)
    // / 2) = 158. Zone 0 sits at x 201 and zone 1 at x 295, each 81 wide and 84 tall. Flipping
    // gives widget y = 400 − 158 − 84 = 158.
    const qreal x0 = std::round((visible.width() - kZonesWidth) * 0.5);
    const qreal y = std::round((visible.height() - kZoneSide) * 0.5) + visible.y();
    const qreal x = index == kZoneTag ? x0 : x0 + kZoneStep;
    return upward(QRectF(x, y, kZoneWidth, kZoneSide), height());
}

qint64 QWImportDraggingView::dragIconByPoint(const QPointF &point) const
{
    for (const int zone : {kZoneTag, kZoneNewFolder})
        if (dragIconByIndex(zone).contains(point))
            return zone;
    return kNotFound;
}

void QWImportDraggingView::trackMousePoint(const QPointF &point)
{
    // An unchanged point skips the hit test, the accessible-text refresh and the repaint.
    if (point == lastTrackPoint_)
        return;
    dragIconIndex_ = dragIconByPoint(point);
    lastTrackPoint_ = point;
    updateAccessibleText();
    update();
}

void QWImportDraggingView::setIsInTagOrCollection(bool inTagOrCollection)
{
    isInTagOrCollection_ = inTagOrCollection;
    updateAccessibleText();
    update();
}

QString QWImportDraggingView::captionText() const
{
    switch (dragIconIndex_) {
    case kZoneTag:
        return platform::localized(QStringLiteral("Add tag after import"));
    case kZoneNewFolder:
        return platform::localized(QStringLiteral("New Folder after import"));
    default:
        // Outside both zones, the caption depends on whether the drop target is a tag or
        // collection.
        return platform::localized(
            isInTagOrCollection_ ? QStringLiteral("Import to here") : QStringLiteral("Import to Documents"));
    }
}

// As wide as the longest caption and hint a drag can show, so that none is
// cut and the box keeps its size while the pointer moves.
qreal QWImportDraggingView::captionBoxWidth() const
{
    const QStringList captions {platform::localized(QStringLiteral("Add tag after import")),
        platform::localized(QStringLiteral("New Folder after import")),
        platform::localized(QStringLiteral("Import to here")),
        platform::localized(QStringLiteral("Import to Documents"))};
    // If the widest text is 300.4, wanted = max(280, 301 + 24) = 325. In a view 320 wide, the cap
    // is max(280, 296) = 296, so the box is 296 wide.
    const qreal widest
        = std::max(widestText(captions, kCaptionSize), widestText({hintText(false), hintText(true)}, kHintSize));
    const qreal wanted = std::max(kCaptionWidth, std::ceil(widest) + 2 * kCaptionPadding);
    return std::min(wanted, std::max<qreal>(kCaptionWidth, width() - 2 * kCaptionPadding));
}

QString QWImportDraggingView::hintText(bool commandKeyDown)
{
    return platform::localized(
        commandKeyDown ? QStringLiteral("Move into Paperloft") : QStringLiteral("Press CMD to move into Library"));
}

void QWImportDraggingView::updateAccessibleText()
{
    setAccessibleName(captionText());
    // The description reads the Command key only when it is refreshed, while paintEvent reads the
    // key at every paint.
    setAccessibleDescription(hintText(IsCommandKeyDown()));
}

void QWImportDraggingView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    painter.fillRect(bounds, QColor::fromRgbF(0, 0, 0, 0.7f));
    // The blue frame shows only when the pointer is outside both zones.
    if (dragIconIndex_ == kNotFound) {
        // A 6-point line centred on the edge: half of it shows inside.
        painter.setPen(QPen(kFrameBlue, 6));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(bounds);
    }
    for (const int zone : {kZoneTag, kZoneNewFolder}) {
        const ThemeImage &image = zone == dragIconIndex_ ? dragIconsHighlight_[zone] : dragIcons_[zone];
        if (image)
            image->draw(painter, dragIconByIndex(zone));
    }
    const qreal boxWidth = captionBoxWidth();
    // The box is laid out upward: its bottom is 48 above the view's bottom and it is 72 tall.
    // Within it, the caption spans 20 to 60 and the hint spans 8 to 28.
    const QRectF box(std::round((bounds.width() - boxWidth) * 0.5), 48, boxWidth, 72);
    // save and restore keep the box's empty pen and grey brush from applying to the later drawing.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.4f));
    painter.drawPath(CreateRoundRectPath(upward(box, height()), 8));
    painter.restore();
    drawCentred(
        painter, upward(QRectF(box.x(), box.y() + 20, boxWidth, 40), height()), captionText(), Qt::white, kCaptionSize);
    drawCentred(painter, upward(QRectF(box.x(), box.y() + 8, boxWidth, 20), height()), hintText(IsCommandKeyDown()),
        QColor(Qt::lightGray), kHintSize);
}
