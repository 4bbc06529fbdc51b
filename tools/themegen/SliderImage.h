#pragma once

#include <QString>

// Draws the zoom slider's sprite "slider.png" into `folder`, also at twice
// the pixels: two rows of slices 14 points high (the light row at the top,
// the row of the main window's bar 15 points down), each holding the left
// button, the track's caps and fill, the right button, the knob and the
// pressed knob.
bool writeSliderImage(const QString &folder);
