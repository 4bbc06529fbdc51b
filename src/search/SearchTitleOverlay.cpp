#include "search/SearchTitleOverlay.h"

#include "platform/foundation/Bundle.h"
#include "theme/TextStyle.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include <cmath>

using platform::localized;

namespace {

const QString kFontName = QStringLiteral("Comic Sans MS");
constexpr qreal kRadius = 8;
constexpr int kFadeMilliseconds = 250;

} // namespace

SearchTitleOverlay::SearchTitleOverlay(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("searchTitleWindowContentView"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *opacity = new QGraphicsOpacityEffect(this);
    opacity->setOpacity(0);
    setGraphicsEffect(opacity);
    fade_ = new QPropertyAnimation(opacity, "opacity", this);
    fade_->setDuration(kFadeMilliseconds);
    fade_->setEndValue(0.0);
    connect(fade_, &QPropertyAnimation::finished, this, [this] {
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
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QWidget::eventFilter(watched, event);
}

qreal SearchTitleOverlay::alpha() const
{
    return static_cast<QGraphicsOpacityEffect *>(graphicsEffect())->opacity();
}

void SearchTitleOverlay::place()
{
    const int width = parentWidget() ? parentWidget()->width() : kWidth;
    const int height = parentWidget() ? parentWidget()->height() : kHeight + kBottomMargin;
    setGeometry(int(std::lround((width - kWidth) / 2.0)), height - kBottomMargin - kHeight, kWidth, kHeight);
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
    fade_->stop();
    static_cast<QGraphicsOpacityEffect *>(graphicsEffect())->setOpacity(1);
    place();
    show();
    raise();
    update();
}

void SearchTitleOverlay::onSearchTitleContentViewHideTimer()
{
    hideTimer_.stop();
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
    if (text_.isEmpty())
        return;
    painter.setPen(Qt::white);
    painter.setFont(FontRegistry::font(kFontName, 18, 18));
    painter.drawText(QRectF(0, 0, width(), 40), Qt::AlignCenter,
        localized(QStringLiteral("Search Title: %@")).replace(QStringLiteral("%@"), text_));
    painter.setPen(Qt::lightGray);
    painter.setFont(FontRegistry::font(kFontName, 12, 12));
    painter.drawText(QRectF(0, 40, width(), 30), Qt::AlignCenter, localized(QStringLiteral("Press ESC to cancel")));
}
