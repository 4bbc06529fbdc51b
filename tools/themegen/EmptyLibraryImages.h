#pragma once

#include <QString>

// Draws the empty-library placeholder's images into the resource folder, each
// also at twice the pixels: the picture of an empty document tray ("no
// documents", 100 x 80 points) and the arrow after its "Learn More" link
// ("learnmore", 16 x 16 points). They are drawn in the placeholder's own
// grey over translucent paper, so they read on the light and the dark
// document area alike.
bool writeEmptyLibraryImages(const QString &resourceFolder);
