#pragma once

#include <QString>

// Draws the bundle's own images that no theme holds: the view-mode button's
// strips, the progress bar's slices and the colour-flag squares, into
// `folder`. False, with a message on standard error, when one cannot be
// written.
bool writeBundleImages(const QString &folder, const QString &flagConfigPath);

// Draws the inspector's images into `folder`, each also at twice the
// pixels: the title bar and the details panel's strips, the seven section
// icons, the file name's hover field, the "more" button and the pop-up
// field's hover background.
bool writeInspectorImages(const QString &folder);

class QImage;
// Writes a PNG file, saying on standard error why when it cannot.
bool writePng(const QImage &image, const QString &path);
