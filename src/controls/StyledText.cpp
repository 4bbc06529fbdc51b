/*
 * Lays out one line and redraws from the stored result: draw redoes the layout only when the
 * rectangle, text, font, alignment or elide mode differ from what layOut stored; colour and shadow
 * are read from the style at each draw.
 */
#include "controls/StyledText.h"

#include <QFontMetricsF>
#include <QPainter>

bool StyledText::isCurrent(const QRectF &rect, const QString &text, const TextStyle &style) const
{
    return rect == rect_ && text == text_ && style.font == font_ && style.alignment == alignment_
        && style.elideMode == elideMode_;
}

void StyledText::layOut(const QRectF &rect, const QString &text, const TextStyle &style)
{
    rect_ = rect;
    text_ = text;
    font_ = style.font;
    alignment_ = style.alignment;
    elideMode_ = style.elideMode;
    const QFontMetricsF metrics(style.font);
    // One line: breaks become spaces.
    QString line = text;
    for (QChar &c : line)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    const QString shown = metrics.elidedText(line, style.elideMode, rect.width());
    const qreal width = metrics.horizontalAdvance(shown);
    // Centre is checked before right, and left is the default: left 10, width 100 and a 40-wide
    // text centred put x at 40.
    qreal x = rect.left();
    if (style.alignment & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - width) / 2;
    else if (style.alignment & Qt::AlignRight)
        x = rect.right() - width;
    qreal y = rect.top();
    if (style.alignment & Qt::AlignVCenter)
        y = rect.top() + (rect.height() - metrics.height()) / 2;
    else if (style.alignment & Qt::AlignBottom)
        y = rect.bottom() - metrics.height();
    // drawText places text by its baseline.
    position_ = QPointF(x, y + metrics.ascent());
    shown_ = shown;
}

void StyledText::draw(QPainter &painter, const QRectF &rect, const QString &text, const TextStyle &style)
{
    if (!isCurrent(rect, text, style))
        layOut(rect, text, style);
    // Empty text, or elision that leaves nothing, draws nothing.
    if (shown_.isEmpty())
        return;
    painter.save();
    painter.setFont(style.font);
    // The shadow goes first so the text lies over it; save and restore hand the caller back its
    // font and pen.
    if (style.shadowColor) {
        painter.setPen(*style.shadowColor);
        painter.drawText(position_ + style.shadowOffset, shown_);
    }
    painter.setPen(style.color);
    painter.drawText(position_, shown_);
    painter.restore();
}

qreal StyledText::lineHeight(const QFont &font)
{
    if (lineHeight_ < 0 || font != measuredFont_) {
        measuredFont_ = font;
        lineHeight_ = QFontMetricsF(font).height();
    }
    return lineHeight_;
}
