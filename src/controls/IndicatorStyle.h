#pragma once

#include <QProxyStyle>

// The application's style, with radio buttons whose ring shows on the
// window: the toolkit's own style draws the ring a shade darker than the
// window, which nobody sees on a dark one.
class IndicatorStyle : public QProxyStyle {
public:
    IndicatorStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;

    // The ring's colour on `palette`'s window: its dim text colour, or its
    // text colour where the dim one would not stand out.
    static QColor ringColour(const QPalette &palette);
};
