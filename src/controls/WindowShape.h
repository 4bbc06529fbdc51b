#pragma once

#include <QBrush>
#include <QPainterPath>

class QWidget;

// Pop-overs drawn as a shape inside their window: translucent around the
// shape where a compositing manager blends windows, and opaque with the
// shape as the window's mask where none does, so the corners never show
// black.
namespace windowshape {

// Makes `window` translucent when windows are composited; answers whether
// it did. Call before the window is first shown.
bool makeTranslucentWhenComposited(QWidget *window);
// Cuts the window to `outline` (its own coordinates) when it is not
// translucent; a translucent window keeps its full rectangle.
void applyShape(QWidget *window, const QPainterPath &outline);
// The fill as it must be painted: as given on a translucent window, fully
// opaque on one that is not.
QBrush fillFor(const QWidget *window, const QBrush &fill);

} // namespace windowshape
