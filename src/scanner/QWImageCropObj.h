#pragma once

#include <QRectF>

class QPainter;

// The crop rectangle of the page editor with its eight round handles (only
// the corners while the aspect is constrained). Coordinates are the
// editor's, y up.
class QWImageCropObj {
public:
    QRectF cropRect() const { return cropRect_; }
    void setCropRect(const QRectF &rect) { cropRect_ = rect; }
    bool isConstrain() const { return isConstrain_; }
    void setIsConstrain(bool constrain) { isConstrain_ = constrain; }
    QRectF pointRectByIndex(int index) const;
    // Both draw on a painter already turned to y up.
    void drawEditPointRect(QPainter &painter, const QRectF &rect) const;
    void draw(QPainter &painter) const;

private:
    QRectF cropRect_;
    bool isConstrain_ = false;
};
