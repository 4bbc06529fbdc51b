#pragma once

#include <QString>

// Draws the bundle's own images that no theme holds: the view-mode button's
// strips, the progress bar's slices and the colour-flag squares, into
// `folder`. False, with a message on standard error, when one cannot be
// written.
bool writeBundleImages(const QString &folder, const QString &flagConfigPath);

class QImage;
// Writes a PNG file, saying on standard error why when it cannot.
bool writePng(const QImage &image, const QString &path);
