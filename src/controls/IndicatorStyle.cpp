/*
 * A proxy style that, over radio-button indicators drawn by a Fusion base style, strokes one more
 * antialiased one-pixel circle in a colour picked by ringColour for contrast with the window.
 * Every other element, and every other base style, is drawn by the base style alone.
 */
#include "controls/IndicatorStyle.h"

#include "controls/ThemePalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

namespace {

// The least contrast of a control's edge with what it stands on.
constexpr double kControlEdgeContrast = 3.0;

} // namespace

IndicatorStyle::IndicatorStyle() = default;

QColor IndicatorStyle::ringColour(const QPalette &palette)
{
    const QColor window = palette.color(QPalette::Window);
    const QColor dim = palette.color(QPalette::PlaceholderText);
    // The dim colour is kept only when its contrast with the window reaches 3.0; a dim colour at
    // 2.4 falls back to the window text colour.
    return themepalette::contrast(dim, window) >= kControlEdgeContrast ? dim : palette.color(QPalette::WindowText);
}

void IndicatorStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    const bool focusRing = (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
    // A radio button showing a keyboard focus ring is left exactly as the base style drew it, as
    // is any base style not named Fusion in any letter case.
    if (element != PE_IndicatorRadioButton || focusRing
        || baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        return;
    // The same circle the style outlines, drawn again over it.
    const int side = option->rect.width();
    const QPointF centre = QPointF(option->rect.center()) + QPointF(1, 1);
    // Even sides are raised to the next odd size first, so sides 12 and 13 both give (13 / 2) − 1
    // = 5.5.
    const qreal radius = (side + (side + 1) % 2) / 2.0 - 1;
    // Saved and restored so the antialiasing, brush and pen set here do not carry into the
    // caller's later drawing.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(ringColour(option->palette), 1));
    painter->drawEllipse(centre, radius, radius);
    painter->restore();
}
