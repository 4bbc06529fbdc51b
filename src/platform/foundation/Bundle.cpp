/*
 * Locates the application's resource folder and serves paths and localised texts from it. The main
 * bundle picks its folder once, from an ordered list of candidates. pathForResource builds paths
 * only inside that folder, and localized reads the strings table of the user's language from it,
 * reading again whenever setResourcePath changes the folder. firstFreeName builds on localized to
 * number a default name until the caller's test finds one free.
 */
#include "platform/foundation/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <mutex>
#include <optional>

namespace platform {

namespace {

QStringList resourceFolderCandidates()
{
    QStringList candidates;
    const QString fromEnvironment = qEnvironmentVariable("PAPERLOFT_RESOURCES");
    // An empty variable counts as unset.
    if (!fromEnvironment.isEmpty())
        candidates.append(fromEnvironment);
    // applicationDirPath needs the application object; before it exists, only the variable's
    // folder and the build's folder are searched.
    if (QCoreApplication::instance()) {
        const QDir binDir(QCoreApplication::applicationDirPath());
        for (const QString &candidate : {QStringLiteral("resources"), QStringLiteral("../share/paperloft2/resources")})
            candidates.append(QDir::cleanPath(binDir.filePath(candidate)));
    }
    candidates.append(QStringLiteral(PAPERLOFT_RESOURCE_DIR));
    // Keeps the first copy of each path, so the order of preference holds.
    candidates.removeDuplicates();
    return candidates;
}

// The first candidate that exists; the last one when none does, so that
// paths made from it never lead outside a resource folder.
QString firstFolderOf(const QStringList &candidates)
{
    for (const QString &candidate : candidates)
        if (QFileInfo(candidate).isDir())
            return candidate;
    // Never empty here, since the build's folder is always appended last.
    return candidates.last();
}

// Reads a strings table: lines of "key" = "value"; with C escapes and
// comments. Anything it cannot read is skipped, never fatal.
class StringsTableReader {
public:
    explicit StringsTableReader(QString text)
        : text_(std::move(text))
    {
    }

    QHash<QString, QString> read()
    {
        QHash<QString, QString> table;
        // Stops at the first entry it cannot read and keeps every entry before it; a later key
        // replaces an earlier equal one.
        for (;;) {
            skipSpaceAndComments();
            QString key;
            QString value;
            if (!readQuoted(key))
                break;
            skipSpaceAndComments();
            if (!consume(QLatin1Char('=')))
                break;
            skipSpaceAndComments();
            if (!readQuoted(value))
                break;
            skipSpaceAndComments();
            // The semicolon is optional.
            consume(QLatin1Char(';'));
            table.insert(key, value);
        }
        return table;
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    bool consume(QChar c)
    {
        if (atEnd() || text_[pos_] != c)
            return false;
        ++pos_;
        return true;
    }
    void skipSpaceAndComments()
    {
        while (!atEnd()) {
            if (text_[pos_].isSpace()) {
                ++pos_;
            } else if (text_.mid(pos_, 2) == QLatin1String("//")) {
                const qsizetype end = text_.indexOf(QLatin1Char('\n'), pos_);
                pos_ = end < 0 ? text_.size() : end;
            } else if (text_.mid(pos_, 2) == QLatin1String("/*")) {
                const qsizetype end = text_.indexOf(QLatin1String("*/"), pos_ + 2);
                pos_ = end < 0 ? text_.size() : end + 2;
            } else {
                return;
            }
        }
    }
    bool readQuoted(QString &out)
    {
        if (!consume(QLatin1Char('"')))
            return false;
        while (!atEnd()) {
            const QChar c = text_[pos_++];
            if (c == QLatin1Char('"'))
                return true;
            if (c == QLatin1Char('\\') && !atEnd()) {
                const QChar e = text_[pos_++];
                out += e == QLatin1Char('n') ? QChar(QLatin1Char('\n'))
                    : e == QLatin1Char('t')  ? QChar(QLatin1Char('\t'))
                                             : e;
            } else {
                out += c;
            }
        }
        // An unclosed string fails, and that ends the whole table.
        return false;
    }

    QString text_;
    qsizetype pos_ = 0;
};

QHash<QString, QString> loadStringsTable(const QString &resourceFolder)
{
    // The first folder whose table opens wins; tables are not merged, so a key missing from "de"
    // is not looked for in "en".
    for (const QString &folder : localizationFolders(QLocale::system())) {
        QFile file(QDir(resourceFolder).filePath(folder + QStringLiteral(".lproj/Localizable.strings")));
        if (file.open(QIODevice::ReadOnly))
            return StringsTableReader(QString::fromUtf8(file.readAll())).read();
    }
    return {};
}

} // namespace

QStringList localizationFolders(const QLocale &locale)
{
    // "de_CH" gives "de_CH", "de", then "en"; the "C" locale gives "C" and "en" once the duplicate
    // is removed.
    QStringList folders {locale.name(), locale.name().section(QLatin1Char('_'), 0, 0)};
    // The development language serves every locale that has no table of its
    // own, the "C" locale of a bare session included: its table holds the
    // English texts of the keys that are not English themselves.
    folders.append(QStringLiteral("en"));
    folders.removeDuplicates();
    return folders;
}

// searched_ is declared before resourcePath_, so it is filled before firstFolderOf reads it.
Bundle::Bundle()
    : searched_(resourceFolderCandidates())
    , resourcePath_(firstFolderOf(searched_))
{
}

Bundle &Bundle::mainBundle()
{
    // Built on first use, once for the whole process.
    static Bundle bundle;
    return bundle;
}

QString Bundle::bundleIdentifier() const
{
    return QStringLiteral(PAPERLOFT_BUNDLE_ID);
}

QString Bundle::shortVersionString() const
{
    return QStringLiteral(PAPERLOFT_VERSION);
}

QString Bundle::resourcePath() const
{
    return resourcePath_;
}

void Bundle::setResourcePath(const QString &path)
{
    // The error of a failed look-up then names only this folder.
    searched_ = {path};
    resourcePath_ = path;
}

QString Bundle::pathForResource(
    const QString &name, const QString &type, const QString &subdirectory, QString *error) const
{
    const QString fileName = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    const QString relativePath = subdirectory.isEmpty() ? fileName : subdirectory + QLatin1Char('/') + fileName;
    // cleanPath removes "..", so a subdirectory "../x" falls outside the folder and is refused;
    // the added slash keeps a sibling such as "resources2" from passing, and an empty name, which
    // names the folder itself, is refused too.
    const QString path = QDir(resourcePath_).filePath(relativePath);
    // Names come from code, but keep look-ups inside the bundle all the same.
    if (QDir::cleanPath(path).startsWith(QDir::cleanPath(resourcePath_) + QLatin1Char('/')) && QFile::exists(path))
        return path;
    if (error) {
        // When the chosen folder exists, the error names only it; otherwise it names every
        // searched folder, since none of them existed.
        const QStringList places = QFileInfo(resourcePath_).isDir() ? QStringList {resourcePath_} : searched_;
        *error = QStringLiteral("the resource \"%1\" is missing; looked in %2")
                     .arg(relativePath, places.join(QStringLiteral(", ")));
    }
    return QString();
}

QString localized(const QString &englishText)
{
    // Read again when the resources are looked for elsewhere, so that the
    // texts always come from the folder the bundle names.
    static std::mutex mutex;
    static std::optional<QString> loadedFrom;
    static QHash<QString, QString> table;
    const QString folder = Bundle::mainBundle().resourcePath();
    std::lock_guard lock(mutex);
    // loadedFrom starts empty, so the first call always loads; later calls load again only when
    // the folder differs.
    if (loadedFrom != folder) {
        table = loadStringsTable(folder);
        loadedFrom = folder;
    }
    // A text missing from the table comes back unchanged.
    return table.value(englishText, englishText);
}

QString firstFreeName(const QString &baseText, const QString &numberedText,
    const std::function<bool(const QString &)> &taken, NumberMark mark)
{
    static const QRegularExpression anyFormat(QStringLiteral("%l?d|%@"));
    static const QRegularExpression decimalOnly(QStringLiteral("%d"));
    const QRegularExpression &placeholder = mark == NumberMark::AnyFormat ? anyFormat : decimalOnly;
    const QString base = localized(baseText);
    QString numbered = localized(numberedText);
    // For AnyFormat, a numbered text equal to the base would give the same candidate every time,
    // so it is treated as having no mark.
    if (!numbered.contains(placeholder) || (mark == NumberMark::AnyFormat && numbered == base))
        numbered = base + QStringLiteral(" %d");
    QString candidate = base;
    // Each round copies the template before replacing, so every mark gets the new number: with
    // "untitled folder" taken and numbered text "untitled folder %d", the next candidate is
    // "untitled folder 2".
    for (int number = 2; taken(candidate); ++number)
        candidate = QString(numbered).replace(placeholder, QString::number(number));
    return candidate;
}

} // namespace platform
