#pragma once

#include <QColor>
#include <QString>

#include <array>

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
    // The colour labels' colours, label 0 being "none".
    std::array<QColor, 8> labels {};
};

// "dark" or "light"; any other name gets the dark palette. The labels take
// the colours named in the flag table `flagConfigPath`.
Palette paletteForTheme(const QString &name, const QString &flagConfigPath);

// "0xRRGGBB", as theme files write colours.
QString hexColour(const QColor &colour);
