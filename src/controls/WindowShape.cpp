/*
 * Chooses between two ways to show a shaped pop-over, keyed on the window's
 * WA_TranslucentBackground attribute. makeTranslucentWhenComposited sets that attribute once, and
 * applyShape and fillFor read it back to decide whether to mask the window and whether to drop the
 * fill's alpha.
 */
#include "controls/WindowShape.h"

#include "platform/windowsystem/Compositing.h"

#include <QRegion>
#include <QWidget>

namespace windowshape {

bool makeTranslucentWhenComposited(QWidget *window)
{
    const bool translucent = platform::windowsystem::compositingManagerRuns();
    window->setAttribute(Qt::WA_TranslucentBackground, translucent);
    return translucent;
}

void applyShape(QWidget *window, const QPainterPath &outline)
{
    if (window->testAttribute(Qt::WA_TranslucentBackground))
        return;
    // toFillPolygon flattens curves into straight segments and toPolygon rounds them to whole
    // pixels, so a rounded outline gives a stepped mask edge.
    window->setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

QBrush fillFor(const QWidget *window, const QBrush &fill)
{
    if (window->testAttribute(Qt::WA_TranslucentBackground) || fill.style() != Qt::SolidPattern)
        return fill;
    // Only a solid brush on an opaque window gets here; its colour keeps its RGB with alpha forced
    // to 255.
    QBrush opaque = fill;
    QColor colour = fill.color();
    colour.setAlpha(255);
    opaque.setColor(colour);
    return opaque;
}

} // namespace windowshape
