/*
 * Paints the Background image of the "NavButton" theme class stretched over the fixed-size widget
 * and accepts every mouse press so that no parent receives it. The widget is registered with the
 * theme manager for its whole life; on a theme change it looks its theme class up again and
 * repaints.
 */
#include "app/QWNavButton.h"

#include "theme/QWThemeClass.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

QWThemeClass *navButtonTheme()
{
    return QWThemeClass::themeClassWithName(QStringLiteral("NavButton"));
}

} // namespace

QWNavButton::QWNavButton(const QRect &frame, QWidget *parent)
    : QWidget(parent)
    , themeClass_(navButtonTheme())
{
    setObjectName(QStringLiteral("navButton"));
    setGeometry(QRect(frame.topLeft(), QSize(kWidth, kHeight)));
    QWThemeManager::themeManager().addThemeObject(this);
}

QWNavButton::~QWNavButton()
{
    QWThemeManager::themeManager().removeThemeObject(this);
}

void QWNavButton::themeUpdate()
{
    themeClass_ = navButtonTheme();
    update();
}

void QWNavButton::paintEvent(QPaintEvent *)
{
    // With no theme class or no Background image the paint does nothing, leaving the widget
    // undrawn.
    const ThemeImage background = themeClass_ ? themeClass_->image(QStringLiteral("Background")) : nullptr;
    if (!background)
        return;
    QPainter painter(this);
    background->draw(painter, QRectF(rect()));
}

void QWNavButton::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}
