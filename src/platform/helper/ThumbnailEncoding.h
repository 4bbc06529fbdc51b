#pragma once

#include <QByteArray>
#include <QImage>

// How the library stores a thumbnail; shared by the application and
// paperloft2-helper, so that a thumbnail encoded by either is the same.
namespace platform::helper {

// The thumbnail bytes of `image`: PNG when a pixel is not opaque, else JPEG,
// both with the encoder's defaults; empty for a null image.
QByteArray encodeThumbnail(const QImage &image);

} // namespace platform::helper
