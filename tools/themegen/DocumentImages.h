#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QImage;
class QPainter;

// Draws the bundle's theme-independent images into the resource folder, each
// also at twice the pixels as "<name>@2x.png": the rating stars
// ("rating.png", the unset star above the set one), the import overlay's drop
// zones ("importing_icons.png") and one document icon per kind of the kind
// table ("fileicon/<ID>.png", and "fileicon/-1.png" for a kind the table
// lacks). False when one cannot be written (the reason goes to standard
// error).
bool writeDocumentImages(const QString &resourceFolder, const QString &kindTablePath);

// Writes `name`.png from draw(1) and its double-resolution twin `name`@2x.png
// from draw(2).
bool writeBothScales(const std::function<QImage(qreal)> &draw, const QString &pathWithoutExtension);

// A picture drawn with a painter on a transparent canvas of `points`,
// antialiased; written by writePictures as "<name>.png" and its @2x twin.
struct NamedPicture {
    const char *name;
    QSize points;
    std::function<void(QPainter &)> draw;
};
bool writePictures(const std::vector<NamedPicture> &pictures, const QString &resourceFolder);
