#pragma once

#include <QString>

// Draws the library folder's icon into the resource folder: a folder holding
// a stack of pages ("library.png", 128 x 128 points, and "library@2x.png"),
// which a file manager shows for the library folder.
bool writeLibraryIcon(const QString &resourceFolder);
