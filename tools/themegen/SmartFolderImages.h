#pragma once

#include <QString>

// Draws the smart-folder sheet's images into the resource folder, each also
// at twice the pixels: the rule rows' "+" and "-" buttons (normal, then
// pressed, 16 points each) and the content rule's field background (a left
// cap of 4 points, a middle of 2 and a right cap of 4). False when one
// cannot be written.
bool writeSmartFolderImages(const QString &resourceFolder);
