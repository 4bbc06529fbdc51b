#pragma once

#include "theme/TextStyle.h"

#include <QStaticText>

// One line of themed text a control draws over and over: laid out (shortened
// to fit, placed by the style's alignment) once, and drawn from that layout
// until the text, the style or the place changes.
class StyledText {
public:
    void draw(QPainter &painter, const QRectF &rect, const QString &text, const TextStyle &style);
    // The height of a line in `font`, measured once per font.
    qreal lineHeight(const QFont &font);

private:
    bool isCurrent(const QRectF &rect, const QString &text, const TextStyle &style) const;
    void layOut(const QRectF &rect, const QString &text, const TextStyle &style);

    QString text_;
    QFont font_;
    Qt::Alignment alignment_;
    Qt::TextElideMode elideMode_ = Qt::ElideRight;
    QRectF rect_;
    QStaticText staticText_;
    QPointF position_;
    QFont measuredFont_;
    qreal lineHeight_ = -1;
};
