#pragma once

#include "theme/TextStyle.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

// How an editor draws its placeholder: the text's style, and a point added
// to where the text goes.
struct PlaceHolderTextAttrible {
    TextStyle style;
    QPointF textOff;
};

// One line of themed text a control draws over and over: shortened to fit
// and placed by the style's alignment once, and drawn from there until the
// text, the style or the place changes.
class StyledText {
public:
    void draw(QPainter &painter, const QRectF &rect, const QString &text, const TextStyle &style);
    // The height of a line in `font`, measured once per font.
    qreal lineHeight(const QFont &font);
    // The text as last drawn: shortened to fit, breaks made spaces.
    const QString &shown() const { return shown_; }

private:
    bool isCurrent(const QRectF &rect, const QString &text, const TextStyle &style) const;
    void layOut(const QRectF &rect, const QString &text, const TextStyle &style);

    QString text_;
    QFont font_;
    Qt::Alignment alignment_;
    Qt::TextElideMode elideMode_ = Qt::ElideRight;
    QRectF rect_;
    QString shown_;
    QPointF position_;
    QFont measuredFont_;
    qreal lineHeight_ = -1;
};
