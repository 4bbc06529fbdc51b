#pragma once

#include "theme/QWThemeClass.h"
#include "theme/QWThemeObject.h"
#include "theme/ThemeImage.h"

#include <QHash>
#include <QString>

#include <memory>

// Why a theme did not load: domain "QWThemeResource", code 2 when its files
// are missing or its sheet unreadable, code 1 when its description is broken.
struct ThemeError {
    QString domain;
    int code = 0;
    QString localizedDescription;
};

// One loaded theme: its sprite sheet and its objects and classes by name,
// decoded only when first looked up.
class QWThemeResourcer {
public:
    static const QString kErrorDomain;

    // `plistPath` is the theme's property list; the sheet lies beside it.
    explicit QWThemeResourcer(QString plistPath);
    QWThemeResourcer(const QWThemeResourcer &) = delete;
    QWThemeResourcer &operator=(const QWThemeResourcer &) = delete;

    // Reads the sheet and the description. False with `error` set when a
    // file is missing or broken; false with `error` untouched when the
    // property list is not a dictionary.
    bool loadResource(ThemeError *error);

    QWThemeObject *themeWithName(const QString &name) const;
    QWThemeClass *themeClassWithName(const QString &name) const;
    const QImage &themeImageRef() const { return sheet_.image; }
    const ThemeSheet &sheet() const { return sheet_; }
    const QString &plistPath() const { return plistPath_; }

private:
    bool readSheet(ThemeError *error);
    // The theme's text colour, for the classes' missing colours.
    void readTextColour();
    bool readEntries(const QVariantMap &description, ThemeError *error);

    QString plistPath_;
    ThemeSheet sheet_;
    QHash<QString, std::shared_ptr<QWThemeObject>> objects_;
    QHash<QString, std::shared_ptr<QWThemeClass>> classes_;
};
