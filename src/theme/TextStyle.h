#pragma once

#include <QColor>
#include <QFont>
#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

// How a themed text is drawn: face, colour, alignment, how it is shortened
// when it does not fit, and an optional hard shadow one pixel below.
struct TextStyle {
    QFont font;
    QColor color = Qt::black;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::TextElideMode elideMode = Qt::ElideRight;
    std::optional<QColor> shadowColor;
    QPointF shadowOffset {0, 1};
};
Q_DECLARE_METATYPE(TextStyle)

// Draws `text` on one line in `rect` with `style`.
void drawStyledText(QPainter &painter, const QRectF &rect, const QString &text, const TextStyle &style);

// The font names themes use, mapped to faces installed on this system.
class FontRegistry {
public:
    // The installed family for a theme's font name; empty when none.
    static QString familyForName(const QString &name);
    // The face of that name and size; the system font of `fallbackSize` when
    // the name is empty or no face is installed for it.
    static QFont font(const QString &name, qreal size, qreal fallbackSize);
};
