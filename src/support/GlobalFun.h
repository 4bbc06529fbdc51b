#pragma once

#include "support/ImageUtilities.h"

#include <QDateTime>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

// Class-level helpers for callers that reach the shared utilities through
// one class: images, shapes, file flags and attributes, the library folder's
// icon, the helper process and the user's language. Most repeat a shared
// function under the name callers know it by.
class GlobalFun {
public:
    // Gives the folder the image at `iconPath` as its custom icon; false
    // when either is missing or the icon cannot be recorded.
    static bool setIconForDirectory(const QString &iconPath, const QString &folderPath);

    // --- For callers outside the program.

    // Repeats of the shared functions.
    static QImage LoadImage(const QString &path);
    static QImage NSImageToCGImage(const QImage &image);
    static QImage imageWithAlpha(qreal alpha, const QImage &source);
    // `data`, when given, receives the context's pixels (owned by the context).
    static std::unique_ptr<BitmapContext> CreateBitmapContextRef(const QSizeF &size, uchar **data);
    static bool isAlias(const QString &path);
    static bool hasBundle(const QString &path);
    static QPainterPath bezierPathWithRoundRectInRect(const QRectF &rect, qreal radius);
    static QPainterPath CreateRoundRectPathInRect(const QRectF &rect, qreal radius);
    // With the radius 3.
    static QPainterPath CreateRoundRectPathInRect(const QRectF &rect);
    static QVariant AttributeFromFile(const QString &path, const QString &type);
    static QDateTime dateLastOpenDateByFile(const QString &path);
    // 0 for a URL that is not a file URL.
    static int finderLabelForURL(const QUrl &url);
    static bool isCommandKeyDownRightNow();
    static QString volnameNameForPath(const QString &path);

    // The Finder flags that files carried over from a Mac keep in their
    // Finder information; the information is made when the file has none.
    // Sets the has-bundle flag.
    static bool ChangeFileKind(const QString &path);
    // Sets the invisible flag and, since file managers here hide what the
    // folder's ".hidden" file lists, lists the name there too.
    static bool SetFileWithHidenAttr(const QString &path);
    // The low byte of the Finder information's reserved field, as a signed
    // number; 0 when the file has no Finder information.
    static int flagForPath(const QString &path);
    // Writes 1 or 0 into that byte; false when it cannot be written.
    static bool setFlagForPath(const QString &path, bool isFlag);

    // Whether one of the user's processes runs the helper program
    // (paperloft2-helper, the program HelperClient starts); the answer is
    // also kept for PaperloftHelperIsRuning.
    static bool checkPaperloftHelperIsRunning();
    // The answer of the last check; false before any.
    static bool PaperloftHelperIsRuning();
    // Whether the bundle's "SupportFileList.plist" has a greater "Version"
    // than the machine-wide copy, "Paperloft/SupportFileList.plist" in the
    // first of the system data folders ($XDG_DATA_DIRS) that has one (1.0
    // when that copy has no version); false when there is no such copy.
    static bool checkSupportFileListNeedUpdate();
    // Whether the user's first language is German: the first of
    // SupportSettings::preferredLanguages, of any region.
    static bool isGermanVersion();
    // A simple stopwatch of processor time: `end` logs the seconds since
    // `begin` and returns them as a whole number.
    static void begin();
    static int end();

    // File managers on Linux take a folder's custom icon from the "Icon"
    // key of the "[Desktop Entry]" group in the folder's ".directory" file;
    // the file's other lines are kept.
    static bool setAsCustomIconForDirectory(const QString &folderPath, const QString &iconPath);
};
