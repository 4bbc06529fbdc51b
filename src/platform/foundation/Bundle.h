#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QLocale;

namespace platform {

// The application's read-only resources (the "bundle"): the `resources`
// folder copied beside the binaries by the build.
class Bundle {
public:
    static Bundle &mainBundle();

    QString bundleIdentifier() const;
    QString shortVersionString() const;
    // The first of the searched folders that exists (the last when none does).
    QString resourcePath() const;
    // Where the resources were looked for, in order: the folder named by
    // PAPERLOFT_RESOURCES, "resources" and "../share/paperloft2/resources"
    // beside the program, then the build's own folder.
    QStringList searchedFolders() const { return searched_; }
    // The resource `name` with `type` as extension (empty type: the name as
    // given), optionally in a sub-folder; empty when it does not exist, with
    // `error` naming the resource and the places searched.
    QString pathForResource(const QString &name, const QString &type = QString(),
        const QString &subdirectory = QString(), QString *error = nullptr) const;

    // For tests: look for resources in another folder, and only there.
    void setResourcePath(const QString &path);

private:
    Bundle();
    QStringList searched_;
    QString resourcePath_;
};

// The names of the ".lproj" folders whose strings table serves a locale, the
// best first.
QStringList localizationFolders(const QLocale &locale);

// The localised text for an English text, from the strings table
// "Localizable.strings" of the user's language; the English text itself
// when there is none.
QString localized(const QString &englishText);

// Which marks in a numbered name's text stand for its number.
enum class NumberMark {
    // "%d", "%ld" or "%@"; a numbered text equal to the base text counts as
    // having none.
    AnyFormat,
    // "%d" alone.
    DecimalOnly,
};

// The first name `taken` leaves free: the localised `baseText`, then the
// localised `numberedText` with 2, 3... for its mark. Without a mark the
// number follows the base name, so that every candidate differs and the
// search ends.
QString firstFreeName(const QString &baseText, const QString &numberedText,
    const std::function<bool(const QString &)> &taken, NumberMark mark = NumberMark::AnyFormat);

} // namespace platform
