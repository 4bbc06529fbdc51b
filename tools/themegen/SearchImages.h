#pragma once

#include <QString>

// Draws the search field's images into the resource folder, each also at
// twice the pixels: the token chips of tags, file types and authors (a
// column each, three rows: normal, hover, delete button pressed) and the
// separator line of the suggestion list. False when one cannot be written.
bool writeSearchImages(const QString &resourceFolder);
