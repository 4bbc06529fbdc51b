#pragma once

#include <QString>

// Draws the preferences' images into the resource folder, each also at twice
// the pixels: the five pane icons ("general", "sources", "flags", "format",
// "advanced"), the connected and disconnect marks of a document source
// ("btn_Connected", "btn_Disconnect") and one plain badge per source
// service and iCloud container. False when one cannot be written.
bool writeDialogImages(const QString &resourceFolder);
