#pragma once

#include <QString>

// Operations on folders that the application delegate needs once, for the
// library folder's icon.
class GlobalFun {
public:
    // Gives the folder the image at `iconPath` as its custom icon; false
    // when either is missing or the icon cannot be recorded.
    static bool setIconForDirectory(const QString &iconPath, const QString &folderPath);
    // File managers on Linux take a folder's custom icon from the "Icon"
    // key of the "[Desktop Entry]" group in the folder's ".directory" file;
    // the file's other lines are kept.
    static bool setAsCustomIconForDirectory(const QString &folderPath, const QString &iconPath);
};
