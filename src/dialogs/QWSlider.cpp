/*
 * Draws a horizontal slider from slices of one sprite and keeps a value, its range and the knob's
 * position in step. The constructor fixes the track's length from the frame; the setters clamp the
 * value and place the knob through updateGeometryOfValue, which repaints. Presses, drags and arrow
 * keys turn into a value through valueFromPosition or setCurrentValue, then pass through report,
 * which emits sliderChange only when the value differs from the last one it emitted. The setters
 * never touch that last value.
 */
#include "dialogs/QWSlider.h"

#include "platform/foundation/Bundle.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// The sprite at one and two pixels per point, read once.
const ThemeSheet &sliderSheet()
{
    // A function-local static is built once, on the first call, and shared by every slider; both
    // images come from the main bundle.
    static const ThemeSheet sheet = [] {
        const platform::Bundle &bundle = platform::Bundle::mainBundle();
        return ThemeSheet {QImage(bundle.pathForResource(QStringLiteral("slider"), QStringLiteral("png"))),
            QImage(bundle.pathForResource(QStringLiteral("slider@2x"), QStringLiteral("png"))), {}};
    }();
    return sheet;
}

} // namespace

// The track is the frame's width less an inset of 19 at each end, so a 138-point frame gives 100
// points, and any frame under 38 points gives 0.
QWSlider::QWSlider(const QRect &frame, int style, QWidget *parent)
    : QWidget(parent)
    , countPixel_(std::max(0, int(frame.width() - 2 * kTrackInset)))
{
    setGeometry(frame);
    setFocusPolicy(Qt::StrongFocus);
    cutSlices(style);
    // This runs after countPixel_ is set in the initializer list, because the knob's position is
    // worked out from it.
    updateGeometryOfValue();
}

void QWSlider::cutSlices(int style)
{
    // Rows start 15 points apart while slices are 14 high, so the two styles never overlap.
    const qreal row = style == 1 ? 15 : 0;
    const auto slice
        = [row](qreal x, qreal width) { return cutThemeImage(sliderSheet(), QRectF(x, row, width, kSliceHeight)); };
    leftBtnImage_ = slice(0, 11);
    fillLeftImage_ = slice(12, 2);
    fillImage_ = slice(14, 3);
    fillRightImage_ = slice(17, 2);
    rightBtnImage_ = slice(20, 11);
    sliderButton_ = slice(32, 16);
    sliderPushButton_ = slice(48, 16);
}

QString QWSlider::accessibleTitle() const
{
    return QString::number(currentValue_);
}

void QWSlider::setMinValue(double value)
{
    if (std::isnan(value))
        return;
    minValue_ = value;
    // Raising the minimum pulls the value up with it but leaves the maximum alone, so the minimum
    // can end up above the maximum.
    currentValue_ = std::max(currentValue_, minValue_);
    updateGeometryOfValue();
}

void QWSlider::setMaxValue(double value)
{
    if (std::isnan(value))
        return;
    maxValue_ = value;
    currentValue_ = std::min(currentValue_, maxValue_);
    updateGeometryOfValue();
}

void QWSlider::setCurrentValue(double value)
{
    if (std::isnan(value))
        return;
    // std::clamp needs its low bound to be no higher than its high bound, hence the max. With min
    // 50 and max 20, any value becomes 50; with min 0 and max 100, 150 becomes 100.
    currentValue_ = std::clamp(value, minValue_, std::max(minValue_, maxValue_));
    updateGeometryOfValue();
}

// A frame too narrow for a track or a range of one value has nothing to
// divide: the knob then rests at the left end.
void QWSlider::updateGeometryOfValue()
{
    const double range = maxValue_ - minValue_;
    const bool measurable = countPixel_ > 0 && range > 0;
    pixelValue_ = countPixel_ > 0 ? range / countPixel_ : 0;
    // With min 0, max 100, a 100-point track and value 25, the knob sits at 19 + 25 = 44.
    sliderButtonX_ = measurable ? kTrackInset + (currentValue_ - minValue_) / range * countPixel_ : kTrackInset;
    update();
}

void QWSlider::valueFromPosition(double x)
{
    sliderButtonX_ = std::clamp(x, kTrackInset, countPixel_ + kTrackInset);
    // The knob follows the pointer exactly, while the value is rounded. At x = 44 with one value
    // per point and min 0, the value is 25.
    currentValue_ = std::round(std::round((sliderButtonX_ - kTrackInset) * pixelValue_) + minValue_);
}

void QWSlider::report()
{
    // lastValue_ starts at 0, so a first change to 0 is never reported.
    if (currentValue_ == lastValue_)
        return;
    lastValue_ = currentValue_;
    emit sliderChange(currentValue_);
}

void QWSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const qreal w = width();
    const qreal y = height() / 2.0 - kSliceHeight / 2.0;
    const auto draw = [&painter, y](const ThemeImage &image, qreal x, qreal width) {
        if (image)
            controls::drawImage(painter, image, QRectF(x, y, width, kSliceHeight));
    };
    draw(leftBtnImage_, 1, 11);
    draw(fillLeftImage_, 17, 2);
    // The middle is tiled with 3-point slices from 19 to the width less 19. The clip cuts off the
    // last tile where it would run into the right end.
    if (fillImage_) {
        painter.save();
        painter.setClipRect(QRectF(kTrackInset, y, w - 2 * kTrackInset, kSliceHeight));
        for (qreal x = kTrackInset; x < w - kTrackInset; x += 3)
            draw(fillImage_, x, 3);
        painter.restore();
    }
    draw(fillRightImage_, w - kTrackInset, 2);
    draw(rightBtnImage_, w - 11, 11);
    // The knob is 16 points wide and drawn centred on sliderButtonX_.
    draw(isMouseDown_ ? sliderPushButton_ : sliderButton_, sliderButtonX_ - 8, 16);
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(sliderButtonX_ - 7, y, 14, kSliceHeight));
    }
}

void QWSlider::mousePressEvent(QMouseEvent *event)
{
    // Only a press from 4 points left to 6 points right of the knob's centre grabs it. A press
    // anywhere else jumps the knob there and reports at once, but does not start a drag.
    const QRectF knob(sliderButtonX_ - 4, height() / 2.0 - kSliceHeight / 2.0, 10, kSliceHeight);
    isMouseDown_ = knob.contains(event->position());
    if (!isMouseDown_) {
        valueFromPosition(event->position().x());
        report();
    }
    update();
}

void QWSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (!isMouseDown_)
        return;
    valueFromPosition(event->position().x());
    report();
    update();
}

void QWSlider::mouseReleaseEvent(QMouseEvent *)
{
    // Nothing is reported on release, because each move already reported.
    isMouseDown_ = false;
    update();
}

void QWSlider::keyPressEvent(QKeyEvent *event)
{
    const int step = event->key() == Qt::Key_Right || event->key() == Qt::Key_Up ? 1
        : event->key() == Qt::Key_Left || event->key() == Qt::Key_Down           ? -1
                                                                                 : 0;
    // Keys other than the arrows get QWidget's default handling.
    if (step == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // At either end the step is clamped away, so report finds no change unless the value was last
    // set without a report.
    setCurrentValue(currentValue_ + step);
    report();
}
