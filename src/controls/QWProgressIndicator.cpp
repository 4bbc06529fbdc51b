/*
 * Draws two progress displays: a horizontal bar whose track and fill are cut from one sprite,
 * which becomes a scrolling striped band while animating, and a small spinning indicator made of
 * spokes. The bar runs its band on its own timer, which updateTimer starts or stops whenever
 * animation or visibility changes. The spinning indicators share one heart beat. startAnimation
 * registers a view, each beat moves every registered view's phase on by a twelfth and repaints it,
 * and the timer stops once no live view remains.
 */
#include "controls/QWProgressIndicator.h"

#include "controls/ProgressGeometry.h"
#include "controls/SpriteCache.h"
#include "support/ImageUtilities.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kBarHeight = 15;
constexpr int kCap = 7;
// The widest band made: wider bars tile it.
constexpr int kMaxBandWidth = 4096;

ThemeImage slice(int x, int width)
{
    return controls::spriteFromBundle(QStringLiteral("progressbar.png"), QRectF(x, 0, width, kBarHeight));
}

void drawTiled(QPainter &painter, const ThemeImage &tile, const QRectF &area)
{
    if (!tile || area.width() <= 0)
        return;
    painter.save();
    // Intersecting with the area cuts off the last tile, which usually runs past the right edge.
    painter.setClipRect(area, Qt::IntersectClip);
    const qreal w = tile->size().width();
    for (qreal x = area.left(); x < area.right(); x += w)
        controls::drawImage(painter, tile, QRectF(x, area.top(), w, area.height()));
    painter.restore();
}

} // namespace

QWProgressIndicator::QWProgressIndicator(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    controls::installAccessibility();
    setGeometry(frame);
    // The sprite runs left to right: track cap 0–7, track fill 7–9 and track cap 9–16, then the
    // same three for the fill at 16–32, then the 13-wide stripe at 32.
    fillBGImageStart_ = slice(0, 7);
    fillBGImageFill_ = slice(7, 2);
    fillBGImageEnd_ = slice(9, 7);
    fillPickerStart_ = slice(16, 7);
    fillPickerFill_ = slice(23, 2);
    fillPickerEnd_ = slice(25, 7);
    stripe_ = slice(32, 13);
    buildBand();
    timer_.setInterval(kTickMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &QWProgressIndicator::updateMainThrad);
}

void QWProgressIndicator::buildBand()
{
    if (!stripe_)
        return;
    // A whole number of stripe periods, so the band itself tiles seamlessly.
    const int wanted = std::clamp(width(), 0, kMaxBandWidth) + kStripePeriod;
    // Rounds up to a multiple of the period: a width of 100 gives 113 wanted and a 117-wide band
    // of nine stripes. The width is read when this runs, just after the constructor sets the
    // geometry.
    const int bandWidth = (wanted + kStripePeriod - 1) / kStripePeriod * kStripePeriod;
    std::unique_ptr<BitmapContext> context = CreateBitmapContext(bandWidth, kBarHeight);
    if (!context)
        return;
    QPainter painter(&context->image());
    painter.setClipRect(QRect(0, 0, bandWidth, kBarHeight));
    for (int x = 0; x < bandWidth; x += kStripePeriod)
        painter.drawImage(QPoint(x, 0), stripe_->imageRef());
    painter.end();
    fillAnimationRef_ = QPixmap::fromImage(context->image());
}

void QWProgressIndicator::setMinValue(int value)
{
    if (value == minValue_)
        return;
    minValue_ = value;
    currentValue_ = std::max(currentValue_, minValue_);
    update();
}

void QWProgressIndicator::setMaxValue(int value)
{
    if (value == maxValue_)
        return;
    maxValue_ = value;
    currentValue_ = std::min(currentValue_, maxValue_);
    update();
}

void QWProgressIndicator::setCurrentValue(int value)
{
    // When the minimum exceeds the maximum, the maximum wins: with min 10 and max 5, a value of 7
    // becomes 10 and then 5.
    value = std::min(std::max(value, minValue_), maxValue_);
    if (value == currentValue_)
        return;
    currentValue_ = value;
    update();
}

void QWProgressIndicator::setDoAnimation(bool animate)
{
    if (animate == doAnimation_)
        return;
    doAnimation_ = animate;
    updateTimer();
    // Only stopping needs a repaint here, to show the static fill; while animating, the timer's
    // ticks repaint.
    if (!animate)
        update();
}

void QWProgressIndicator::updateTimer()
{
    if (doAnimation_ && isVisible())
        timer_.start();
    else
        timer_.stop();
}

void QWProgressIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void QWProgressIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void QWProgressIndicator::updateMainThrad()
{
    translateX_ += 1;
    update();
    // update() only schedules the paint, so an offset that reaches 0 is already back at -13 when
    // drawn. The band is drawn at -12 to -1 and at -13: thirteen positions, one period every 520
    // ms.
    if (translateX_ >= 0)
        translateX_ = -kStripePeriod;
}

void QWProgressIndicator::paintEvent(QPaintEvent *)
{
    if (width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    painter.setClipRect(rect());
    const qreal w = width();
    // Everything stands 15 points high on the bottom edge (y up at 0).
    const qreal top = height() - kBarHeight;
    const auto at = [top](qreal x, qreal width) { return QRectF(x, top, width, kBarHeight); };
    if (fillBGImageStart_)
        controls::drawImage(painter, fillBGImageStart_, at(0, kCap));
    drawTiled(painter, fillBGImageFill_, at(kCap, w - 2 * kCap));
    if (fillBGImageEnd_)
        controls::drawImage(painter, fillBGImageEnd_, at(w - kCap, kCap));
    if (!doAnimation_) {
        if (fillPickerStart_)
            controls::drawImage(painter, fillPickerStart_, at(0, kCap));
        // The fill starts after the left cap, its middle as wide as progress::fillWidth gives,
        // with the end cap right after it.
        const int fill = progress::fillWidth(w, minValue_, maxValue_, currentValue_);
        drawTiled(painter, fillPickerFill_, at(kCap, fill));
        if (fillPickerEnd_)
            controls::drawImage(painter, fillPickerEnd_, at(kCap + fill, kCap));
        return;
    }
    if (fillAnimationRef_.isNull())
        return;
    // The band in a rounded clip one point lower than the bounds (y up: raised by 1).
    const QRectF clipUp(0, 1, w, height() - 1);
    painter.setClipPath(CreateRoundRectPath(controls::flipped(clipUp, height()), 7), Qt::IntersectClip);
    // The band is one period wider than the widget, so when it is shifted left by up to 13 it
    // still reaches the right edge. Because it is whole periods wide, its tiles meet without a
    // seam.
    painter.drawTiledPixmap(QRectF(translateX_, top, w + kStripePeriod, kBarHeight), fillAnimationRef_);
}

// ---------------------------------------------------------------------------

NSUIHeartBeat &NSUIHeartBeat::sharedHeartBeat()
{
    // Created on first use and never deleted, so it still exists for views that unregister from
    // their destructors.
    static NSUIHeartBeat *heartBeat = new NSUIHeartBeat;
    return *heartBeat;
}

NSUIHeartBeat::NSUIHeartBeat()
{
    timer_.setInterval(kBeatMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &NSUIHeartBeat::beat);
}

void NSUIHeartBeat::addHeartBeatView(ProgressIndicatorCellView *view)
{
    if (std::find(views_.begin(), views_.end(), view) == views_.end())
        views_.emplace_back(view);
    // Starting a running QTimer restarts it, so each registration resets the time to the next
    // beat.
    timer_.start();
}

void NSUIHeartBeat::removeHeartBeatView(ProgressIndicatorCellView *view)
{
    // Views already destroyed are dropped here too.
    std::erase_if(views_, [view](const QPointer<ProgressIndicatorCellView> &p) { return !p || p == view; });
    if (views_.empty())
        timer_.stop();
}

void NSUIHeartBeat::beat()
{
    std::erase_if(views_, [](const QPointer<ProgressIndicatorCellView> &p) { return !p; });
    // The loop runs over a copy, so changes to views_ during a beat cannot invalidate it. Each
    // pointer is tested again because a view may be destroyed mid-loop.
    const std::vector<QPointer<ProgressIndicatorCellView>> views = views_;
    for (const QPointer<ProgressIndicatorCellView> &view : views)
        if (view)
            view->heartBeat();
    if (views_.empty())
        timer_.stop();
}

// ---------------------------------------------------------------------------

ProgressIndicatorCellView::ProgressIndicatorCellView(QWidget *parent)
    : ProgressIndicatorCellView(QRect(0, 0, 16, 16), parent)
{
    animationDelay_ = 0.2;
    displayedWhenStopped_ = true;
    // color_ starts invalid, so black always differs from it and the channel values get set.
    setColor(Qt::black);
}

ProgressIndicatorCellView::ProgressIndicatorCellView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    controls::installAccessibility();
    setGeometry(frame);
}

ProgressIndicatorCellView::~ProgressIndicatorCellView()
{
    stopAnimation();
}

void ProgressIndicatorCellView::setDoubleValue(double value)
{
    doubleValue_ = std::clamp(value, 0.0, 1.0);
}

void ProgressIndicatorCellView::setColor(const QColor &colour)
{
    if (colour == color_)
        return;
    color_ = colour;
    const QColor rgb = colour.toRgb();
    red_ = rgb.redF();
    green_ = rgb.greenF();
    blue_ = rgb.blueF();
}

void ProgressIndicatorCellView::setObjectValue(const QVariant &value)
{
    // An invalid value, or one that cannot become a bool, turns spinning off.
    spinning_ = value.canConvert<bool>() && value.isValid() ? value.toBool() : false;
}

void ProgressIndicatorCellView::startAnimation()
{
    // The isRunning_ guard makes repeated starts and stops harmless and registers a view at most
    // once.
    if (isRunning_)
        return;
    NSUIHeartBeat::sharedHeartBeat().addHeartBeatView(this);
    isRunning_ = true;
}

void ProgressIndicatorCellView::stopAnimation()
{
    if (!isRunning_)
        return;
    NSUIHeartBeat::sharedHeartBeat().removeHeartBeatView(this);
    isRunning_ = false;
}

bool ProgressIndicatorCellView::drawsFrames() const
{
    return indeterminate_ && isRunning_ && isExpand_ && isVisible();
}

void ProgressIndicatorCellView::heartBeat()
{
    if (!drawsFrames())
        return;
    // The phase wraps into 0 to 1: 0.95 plus a twelfth (0.083) gives 0.033.
    doubleValue_ = std::fmod(doubleValue_ + 1.0 / 12, 1.0);
    update();
}

void ProgressIndicatorCellView::paintEvent(QPaintEvent *)
{
    // This repeats the drawsFrames test without the visibility check. With no background colour
    // nothing is filled, so the row beneath shows through.
    if (!indeterminate_ || !isRunning_ || !isExpand_)
        return;
    QPainter painter(this);
    if (bgColor_.isValid())
        painter.fillRect(rect(), bgColor_);
    painter.setRenderHint(QPainter::Antialiasing);
    // Spokes are lines: drawn in the y-up coordinates they are worked out in.
    painter.setTransform(QTransform(1, 0, 0, -1, 0, height()));
    for (const progress::Spoke &spoke : progress::spokes(rect(), doubleValue_, spinning_, displayedWhenStopped_)) {
        QPen pen(QColor::fromRgbF(float(red_), float(green_), float(blue_), float(spoke.alpha)), spoke.width);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(spoke.line);
    }
}
