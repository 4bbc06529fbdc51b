#pragma once

#include <QColor>
#include <QString>

// The colours one theme is drawn in; every image and style of the theme
// takes its colours from here.
struct Palette {
    QColor window; // window and side bar background
    QColor surface; // document area
    QColor raised; // buttons and bars
    QColor line; // dividers and frames
    QColor text; // ordinary text
    QColor textDim; // secondary text
    QColor accent; // selection and highlight
    QColor onAccent; // text on the accent
    QColor glyph; // icons
    QColor shadow; // text and frame shadows
};

// "dark" or "light"; any other name gets the dark palette.
Palette paletteForTheme(const QString &name);

// "0xRRGGBB", as theme files write colours.
QString hexColour(const QColor &colour);
