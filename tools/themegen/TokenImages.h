#pragma once

#include <QString>

// Draws the token editor's images into the resource folder, each also at
// twice the pixels: the tag, author and content-word capsule skins (three
// rows each: normal, hover, delete button pressed), the tag pop-over's
// title strip and the completion list's two icons. False when one cannot be
// written.
bool writeTokenImages(const QString &resourceFolder);
