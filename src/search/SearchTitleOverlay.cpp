/*
 * Draws a translucent rounded box near the bottom of its parent that shows a search text above an
 * ESC hint, and times its disappearance. present() stores the text, cancels any running fade, sets
 * full opacity, places the box and shows it. showText() then starts a single-shot timer whose
 * timeout fades the opacity effect to zero, and the fade's finished handler hides the box only if
 * the opacity really reached zero. holdText() stops that timer, so the box stays until
 * onSearchTitleContentViewHideTimer() is called. An event filter on the parent places the box
 * again whenever the visible parent is resized.
 */
#include "search/SearchTitleOverlay.h"

#include "platform/foundation/Bundle.h"
#include "theme/TextStyle.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

using platform::localized;

namespace {

const QString kFontName = QStringLiteral("Comic Sans MS");
constexpr qreal kRadius = 8;
// The text keeps this far from the overlay's rounded sides.
constexpr qreal kTextInset = 10;
constexpr int kFadeMilliseconds = 250;

} // namespace

SearchTitleOverlay::SearchTitleOverlay(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("searchTitleWindowContentView"));
    // Clicks and scrolls pass through to the view underneath the box.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *opacity = new QGraphicsOpacityEffect(this);
    // The box starts fully transparent, so alpha() reads 0 before any text has been shown.
    opacity->setOpacity(0);
    setGraphicsEffect(opacity);
    fade_ = new QPropertyAnimation(opacity, "opacity", this);
    fade_->setDuration(kFadeMilliseconds);
    // Only the end value is fixed here; the start is read from the current opacity each time the
    // fade begins.
    fade_->setEndValue(0.0);
    connect(fade_, &QPropertyAnimation::finished, this, [this] {
        // Hides only at zero opacity, so a box that present() brought back to full opacity stays
        // shown.
        if (alpha() == 0)
            hide();
    });
    hideTimer_.setSingleShot(true);
    hideTimer_.setInterval(kHideMilliseconds);
    connect(&hideTimer_, &QTimer::timeout, this, &SearchTitleOverlay::onSearchTitleContentViewHideTimer);
    // Held while a filter is on, it follows the view as the window resizes.
    if (parent)
        parent->installEventFilter(this);
    hide();
}

bool SearchTitleOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // The box is positioned in parent coordinates, so without this it would keep the old bottom
    // edge after a resize. Hidden boxes are skipped because present() places them again.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QWidget::eventFilter(watched, event);
}

qreal SearchTitleOverlay::alpha() const
{
    // The cast holds because the constructor installs a QGraphicsOpacityEffect as this widget's
    // effect.
    return static_cast<QGraphicsOpacityEffect *>(graphicsEffect())->opacity();
}

void SearchTitleOverlay::place()
{
    // Example: a parent 300 wide and 500 high gives width clamp(280, 0, 400) = 280, x = 10 and y =
    // 500 - 40 - 70 = 390. A parent 1000 wide gives width 400 and x = 300. Without a parent, the
    // box is 380 wide at (10, 0).
    const int room = parentWidget() ? parentWidget()->width() : kWidth;
    const int height = parentWidget() ? parentWidget()->height() : kHeight + kBottomMargin;
    const int width = std::clamp(room - 2 * kSideMargin, 0, kWidth);
    setGeometry(int(std::lround((room - width) / 2.0)), height - kBottomMargin - kHeight, width, kHeight);
}

void SearchTitleOverlay::showText(const QString &text)
{
    present(text);
    hideTimer_.start();
}

void SearchTitleOverlay::holdText(const QString &text)
{
    present(text);
    hideTimer_.stop();
}

void SearchTitleOverlay::present(const QString &text)
{
    text_ = text;
    setAccessibleName(localized(QStringLiteral("Search Title: %@")).replace(QStringLiteral("%@"), text));
    // The fade is stopped before the opacity is set, so a running animation cannot overwrite the
    // full opacity.
    fade_->stop();
    static_cast<QGraphicsOpacityEffect *>(graphicsEffect())->setOpacity(1);
    place();
    show();
    raise();
    update();
}

void SearchTitleOverlay::onSearchTitleContentViewHideTimer()
{
    // Stopping the timer keeps a direct call made while the timer runs from starting the fade a
    // second time.
    hideTimer_.stop();
    // Starting from the current alpha avoids a jump when the opacity is already partway down.
    fade_->setStartValue(alpha());
    fade_->start();
}

void SearchTitleOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.fillPath(background, QColor(0, 0, 0, int(0.7 * 255)));
    // An empty text shows the background only.
    if (text_.isEmpty())
        return;
    // A text wider than the overlay keeps its start and what was typed last.
    const auto drawLine = [&](const QString &line, qreal top, qreal lineHeight) {
        const QRectF area(kTextInset, top, width() - 2 * kTextInset, lineHeight);
        painter.drawText(
            area, Qt::AlignCenter, painter.fontMetrics().elidedText(line, Qt::ElideMiddle, int(area.width())));
    };
    painter.setPen(Qt::white);
    painter.setFont(FontRegistry::font(kFontName, 18, 18));
    // The two lines fill the box's 70-point height: a 40-point title in 18-point type and a
    // 30-point hint in 12-point type.
    drawLine(localized(QStringLiteral("Search Title: %@")).replace(QStringLiteral("%@"), text_), 0, 40);
    painter.setPen(Qt::lightGray);
    painter.setFont(FontRegistry::font(kFontName, 12, 12));
    drawLine(localized(QStringLiteral("Press ESC to cancel")), 40, 30);
}
