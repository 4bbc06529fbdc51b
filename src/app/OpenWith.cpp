/*
 * Builds an "open with" menu for a selection of files from desktop entry files, and starts a
 * chosen program on them. A lookup gives the programs for one representative path per extension.
 * programsForSelection keeps only the programs shared by all of them. openWithList reads each
 * program's entry, puts the default first and sorts the rest by name. openWithApplication reads
 * the entry again, splits and expands its Exec line, and starts each resulting command detached.
 */
#include "app/OpenWith.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/StringFormat.h"
#include "support/DocumentPrograms.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <algorithm>

using platform::fileinfo::ApplicationsForType;

namespace {

// The "[Desktop Entry]" group's plain values; localised keys are left out.
QHash<QString, QString> desktopEntryGroup(const QString &path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // A group header switches reading on only for the desktop entry group, so keys in any
        // later group are skipped.
        if (line.startsWith(u'[')) {
            inGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // A line with no key before its "=" (equals at 0) or no "=" at all (-1) is skipped, as are
        // comments.
        if (!inGroup || line.startsWith(u'#') || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // When a key appears twice, the first value is the one kept.
        if (!values.contains(key))
            values.insert(key, line.mid(equals + 1).trimmed());
    }
    return values;
}

// Undoes the string escapes of a desktop-entry value (\s, \n, \t, \r, \\).
QString unescapedValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A lone backslash at the end of the value is copied as it stands.
        if (value.at(i) != u'\\' || i + 1 == value.size()) {
            out.append(value.at(i));
            continue;
        }
        const QChar next = value.at(++i);
        static const QHash<QChar, QChar> escapes {
            {u's', u' '}, {u'n', u'\n'}, {u't', u'\t'}, {u'r', u'\r'}, {u'\\', u'\\'}};
        // An unknown escape just drops its backslash: "\x" becomes "x", and "a\sb" becomes "a b".
        out.append(escapes.value(next, next));
    }
    return out;
}

// Splits a command line into its arguments by the entry format's quoting:
// double quotes, inside which \" \` \$ and \\ stand for the character.
std::optional<QStringList> splitCommandLine(const QString &line)
{
    QStringList words;
    QString word;
    bool quoted = false;
    bool inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < line.size()) {
                word.append(line.at(++i));
            } else {
                word.append(c);
            }
        } else if (c == u'"') {
            // An opening quote starts a word even when nothing follows it, so "" gives one empty
            // argument.
            quoted = inWord = true;
        } else if (c == u' ' || c == u'\t') {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        } else {
            word.append(c);
            inWord = true;
        }
    }
    // An unclosed quote makes the whole line unusable. For example, `prog "a b" c` gives prog, "a
    // b" and c, but `prog "a b` gives nothing.
    if (quoted)
        return std::nullopt;
    if (inWord)
        words.append(word);
    return words;
}

QString fileUrl(const QString &path)
{
    return QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
}

// One argument with its field codes expanded; a word that is a list code
// alone becomes the whole list.
QStringList expandedWord(const QString &word, const QStringList &files, const DesktopEntry &entry)
{
    // Only a word that is exactly %F, %U or %i is replaced by a list; %i alone becomes no argument
    // at all.
    if (word == QStringLiteral("%F"))
        return files;
    if (word == QStringLiteral("%U")) {
        QStringList urls;
        for (const QString &file : files)
            urls.append(fileUrl(file));
        return urls;
    }
    if (word == QStringLiteral("%i"))
        return {};
    QString out;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (word.at(i) != u'%' || i + 1 == word.size()) {
            out.append(word.at(i));
            continue;
        }
        switch (word.at(++i).unicode()) {
        case u'%':
            out.append(u'%');
            break;
        case u'f':
            // With no files, %f expands to an empty string rather than failing.
            out.append(files.value(0));
            break;
        case u'u':
            out.append(files.isEmpty() ? QString() : fileUrl(files.first()));
            break;
        case u'c':
            out.append(entry.name);
            break;
        case u'k':
            out.append(entry.path);
            break;
        default: // deprecated and unknown codes stand for nothing
            break;
        }
    }
    // The result is always one word, possibly empty: "%f" with no files gives [""].
    return {out};
}

bool takesOneFile(const QStringList &words)
{
    // A code anywhere inside a word counts, so "--file=%f" also asks for one file per command.
    return std::any_of(words.begin(), words.end(),
        [](const QString &word) { return word.contains(QStringLiteral("%f")) || word.contains(QStringLiteral("%u")); });
}

// The programs that open every one of the files, and the default they all
// share; by the selection rules of the submenu.
ApplicationsForType programsForSelection(const QStringList &paths, qsizetype count, const ApplicationsLookup &lookup)
{
    QSet<QString> extensions;
    for (const QString &path : paths)
        extensions.insert(QFileInfo(path).suffix().toLower());
    // `count` is the size of the whole selection and `paths` holds one path per extension. A
    // single file or a single extension uses the last path's lookup unchanged.
    if (count == 1 || extensions.size() == 1)
        return lookup(paths.last());
    QSet<QString> seen;
    QStringList defaults;
    QList<QStringList> lists;
    for (const QString &path : paths) {
        const QString extension = QFileInfo(path).suffix().toLower();
        if (seen.contains(extension))
            continue;
        seen.insert(extension);
        const ApplicationsForType programs = lookup(path);
        // A default is recorded only while it matches the first one seen. So for a.pdf and b.txt
        // with count 2, both defaulting to X, defaults becomes [X, X]; a different second default
        // is not added.
        if (!programs.defaultApplication.isEmpty()
            && (defaults.isEmpty() || defaults.contains(programs.defaultApplication)))
            defaults.append(programs.defaultApplication);
        QStringList all = programs.otherApplications;
        if (!programs.defaultApplication.isEmpty())
            all.append(programs.defaultApplication);
        if (!all.isEmpty())
            lists.append(all);
    }
    ApplicationsForType common;
    if (lists.isEmpty())
        return common;
    // A default is kept only when the number of matching defaults equals `count`.
    if (defaults.size() == count)
        common.defaultApplication = defaults.last();
    // Each list includes its own default, so a program that is the default for one extension and
    // an "other" for another still counts as shared.
    for (const QString &program : lists.first())
        if (program != common.defaultApplication
            && std::all_of(lists.begin(), lists.end(), [&](const QStringList &list) { return list.contains(program); }))
            common.otherApplications.append(program);
    return common;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::read(const QString &path)
{
    const QHash<QString, QString> values = desktopEntryGroup(path);
    DesktopEntry entry;
    entry.path = path;
    // The entry's id is its file name, which tells apart programs with the same display name.
    entry.id = QFileInfo(path).fileName();
    entry.name = unescapedValue(values.value(QStringLiteral("Name")));
    entry.exec = unescapedValue(values.value(QStringLiteral("Exec")));
    entry.icon = unescapedValue(values.value(QStringLiteral("Icon")));
    if (entry.name.isEmpty() || entry.exec.isEmpty())
        return std::nullopt;
    // An entry that has no Type key is read as an application.
    if (values.value(QStringLiteral("Type"), QStringLiteral("Application")) != QStringLiteral("Application"))
        return std::nullopt;
    return entry;
}

std::optional<QList<QStringList>> DesktopEntry::commandsForFiles(const QStringList &files) const
{
    const std::optional<QStringList> words = splitCommandLine(exec);
    if (!words || words->isEmpty())
        return std::nullopt;
    // Exec `viewer %f` with files [a, b] gives two commands, [viewer a] and [viewer b]. `viewer
    // %F` gives one command, [viewer a b].
    const bool oneFileEach = takesOneFile(*words) && files.size() > 1;
    QList<QStringList> commands;
    for (const QStringList &batch : oneFileEach ? [&] {
             QList<QStringList> each;
             for (const QString &file : files)
                 each.append({file});
             return each;
         }()
                                              : QList<QStringList> {files}) {
        QStringList command;
        for (const QString &word : *words)
            command.append(expandedWord(word, batch, *this));
        // One unusable command, such as an empty program name, rejects the whole entry.
        if (command.isEmpty() || command.first().isEmpty())
            return std::nullopt;
        commands.append(command);
    }
    return commands;
}

QStringList openWithRepresentatives(qsizetype count, const std::function<QString(qsizetype)> &extensionAt,
    const std::function<QString(qsizetype)> &pathAt)
{
    QStringList representatives;
    QSet<QString> seen;
    // Keeps the first path seen for each lower-cased extension; a count of zero gives an empty
    // list.
    for (qsizetype i = 0; i < count; ++i) {
        const QString extension = extensionAt(i).toLower();
        if (seen.contains(extension))
            continue;
        seen.insert(extension);
        representatives.append(pathAt(i));
    }
    // With a single extension the last path stands for all, which matches programsForSelection's
    // use of paths.last().
    if (seen.size() == 1)
        return {pathAt(count - 1)};
    return representatives;
}

OpenWithList openWithList(const QStringList &paths, const ApplicationsLookup &lookup)
{
    return openWithList(paths, paths.size(), lookup);
}

OpenWithList openWithList(const QStringList &paths, qsizetype count, const ApplicationsLookup &lookup)
{
    OpenWithList list;
    // With no paths no lookup is made, so the list is empty.
    const ApplicationsForType programs
        = paths.isEmpty() ? ApplicationsForType() : programsForSelection(paths, count, lookup);
    QList<DesktopEntry> others;
    for (const QString &program : programs.otherApplications)
        if (std::optional<DesktopEntry> entry = DesktopEntry::read(program))
            others.append(*entry);
    const std::optional<DesktopEntry> defaultEntry
        = programs.defaultApplication.isEmpty() ? std::nullopt : DesktopEntry::read(programs.defaultApplication);
    QStringList names;
    for (const DesktopEntry &entry : others)
        names.append(entry.name);
    if (defaultEntry) {
        // The default's title gains its id when another program shows the same name.
        const QString title = names.contains(defaultEntry->name)
            ? platform::format(
                platform::localized(QStringLiteral("%@ (default) (%@)")), defaultEntry->name, defaultEntry->id)
            : platform::format(platform::localized(QStringLiteral("%@ (default)")), defaultEntry->name);
        // The default's name joins the names so that an "other" program with that name also shows
        // its id.
        names.append(defaultEntry->name);
        list.entries.append({title, defaultEntry->path, defaultEntry->icon, true});
        list.separatorAfterDefault = !others.isEmpty();
    }
    // The sort is stable, so programs with equal names keep the lookup's order.
    std::stable_sort(
        others.begin(), others.end(), [](const DesktopEntry &a, const DesktopEntry &b) { return a.name < b.name; });
    for (const DesktopEntry &entry : others) {
        const QString title
            = names.count(entry.name) > 1 ? QStringLiteral("%1 (%2)").arg(entry.name, entry.id) : entry.name;
        list.entries.append({title, entry.path, entry.icon, false});
    }
    // The "none" placeholder is shown for an empty list only when the selection is not a single
    // file.
    list.showsNone = list.entries.isEmpty() && count != 1;
    return list;
}

bool openWithApplication(const QString &entryPath, const QStringList &files, QString *error)
{
    const std::optional<DesktopEntry> entry = DesktopEntry::read(entryPath);
    const std::optional<QList<QStringList>> commands = entry ? entry->commandsForFiles(files) : std::nullopt;
    if (!commands) {
        platform::setError(error, QStringLiteral("the program's desktop entry cannot be used: %1").arg(entryPath));
        return false;
    }
    // Commands start in order and the loop stops at the first that fails; commands already started
    // keep running.
    for (const QStringList &command : *commands) {
        if (!documentprograms::startDetached(command.first(), command.mid(1), error))
            return false;
    }
    return true;
}
