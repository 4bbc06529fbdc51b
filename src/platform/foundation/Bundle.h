#pragma once

#include <QString>
#include <QVariantMap>

namespace platform {

// The application's read-only resources (the "bundle"): the `resources`
// folder copied beside the binaries by the build.
class Bundle {
public:
    static Bundle &mainBundle();

    QString bundleIdentifier() const;
    QString shortVersionString() const;
    QString resourcePath() const;
    // The resource `name` with `type` as extension (empty type: the name as
    // given), optionally in a sub-folder; empty when it does not exist.
    QString pathForResource(
        const QString &name, const QString &type = QString(), const QString &subdirectory = QString()) const;

    // For tests: look for resources in another folder.
    void setResourcePath(const QString &path);

private:
    Bundle();
    QString resourcePath_;
};

// The localised text for an English text, from the strings table
// "Localizable.strings" of the user's language; the English text itself
// when there is none.
QString localized(const QString &englishText);

} // namespace platform
