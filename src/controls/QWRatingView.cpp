/*
 * Draws five 14-point stars 16 points apart, filling each one whose index is below the rating, and
 * turns mouse positions and key presses into a rating. Presses and drags only change the shown
 * value through setRateValue. The release, and each key handled, then call tellDelegate, which
 * notifies the delegate if one is set.
 */
#include "controls/QWRatingView.h"

#include "platform/foundation/Bundle.h"
#include "support/ImageUtilities.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The empty star at the top of "rating.png", the filled one beneath it.
const std::array<ThemeImage, 2> &stars()
{
    // Built once, on first call, from the 1x and 2x sprites. Both stars are 14 by 14, and the
    // filled one sits 14 points lower.
    static const std::array<ThemeImage, 2> images = [] {
        const ThemeSheet sheet {
            CGImageFromBundle(QStringLiteral("rating.png")), CGImageFromBundle(QStringLiteral("rating@2x.png")), {}};
        return std::array<ThemeImage, 2> {
            cutThemeImage(sheet, QRectF(0, 0, 14, 14)), cutThemeImage(sheet, QRectF(0, 14, 14, 14))};
    }();
    return images;
}

} // namespace

QWRatingView::QWRatingView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    controls::installAccessibility();
    // The default QRect() is invalid, so a view built without a frame keeps its geometry
    // unchanged.
    if (frame.isValid())
        setGeometry(frame);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(accessibleTitle());
}

QString QWRatingView::accessibleTitle() const
{
    return platform::localized(QStringLiteral("Rating"));
}

void QWRatingView::setRateValue(qint64 value)
{
    value = std::clamp<qint64>(value, 0, kMaxRating);
    if (value == rateValue_)
        return;
    rateValue_ = value;
    setAccessibleDescription(QString::number(value));
    update();
}

int QWRatingView::ratingByPoint(const QPointF &point)
{
    const qreal x = point.x();
    if (!std::isfinite(x) || x < -20)
        return 0;
    if (x > 80)
        return kMaxRating;
    // Each star spans 16 points and any part of one counts: x 1 gives 1, x 16 gives 1, x 16.5
    // gives 2, and x -5 rounds up to 0.
    return std::clamp(int(std::ceil(x / kStarPitch)), 0, kMaxRating);
}

void QWRatingView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Centres the stars vertically: a height of 20 gives y 3.
    const qreal y = std::round((height() - kStarSize) / 2.0);
    for (int star = 0; star < kMaxRating; ++star) {
        const QRectF frame(kStarPitch * star, y, kStarSize, kStarSize);
        controls::drawImage(painter, stars()[0], frame);
        if (rateValue_ > star)
            controls::drawImage(painter, stars()[1], frame);
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        // The focus box spans all five pitches less one point (79 wide) and the star height plus
        // two.
        painter.drawRect(QRectF(0.5, y - 1.5, kStarPitch * kMaxRating - 1, kStarSize + 2));
    }
}

// The press and every move only show the rating; the owner hears of it once,
// at the release, without a loop of its own taking the events.
void QWRatingView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    tracking_ = true;
    setRateValue(ratingByPoint(event->position()));
}

void QWRatingView::mouseMoveEvent(QMouseEvent *event)
{
    if (tracking_)
        setRateValue(ratingByPoint(event->position()));
}

void QWRatingView::mouseReleaseEvent(QMouseEvent *event)
{
    // A release without a matching press, or from another button, is ignored.
    if (!tracking_ || event->button() != Qt::LeftButton)
        return;
    tracking_ = false;
    setRateValue(ratingByPoint(event->position()));
    tellDelegate();
}

void QWRatingView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_5)
        setRateValue(key - Qt::Key_0);
    else if (key == Qt::Key_Left)
        setRateValue(rateValue_ - 1);
    else if (key == Qt::Key_Right)
        setRateValue(rateValue_ + 1);
    else {
        QWidget::keyPressEvent(event);
        return;
    }
    // Handled keys notify even when the value is unchanged, such as Left at 0.
    tellDelegate();
}

void QWRatingView::tellDelegate()
{
    if (delegate())
        delegate()->onRatingViewValueChanged(this);
}
