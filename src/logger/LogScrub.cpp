#include "logger/LogScrub.h"

#include "logger/LogRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace {

// Whether a character beside a name makes it part of a longer one.
bool continuesName(QChar character)
{
    return character.isLetterOrNumber() || character == u'_' || character == u'-' || character == u'~'
        || character == u'.';
}

// The quotes a line puts around a title, opening and closing.
constexpr std::pair<char16_t, char16_t> kQuotes[] = {{u'"', u'"'}, {u'\'', u'\''}, {u'\u201C', u'\u201D'},
    {u'\u2018', u'\u2019'}, {u'\u00AB', u'\u00BB'}, {u'\u201E', u'\u201C'}};

// Quoted whole as the subject a line begins with; anywhere in bytes that are
// no whole record, whose line's beginning is not known.
bool quotedAt(const QString &text, qsizetype at, qsizetype end, bool message)
{
    if (at == 0 || (message && at != 1) || end >= text.size())
        return false;
    return std::any_of(std::begin(kQuotes), std::end(kQuotes), [&](const auto &quote) {
        return text.at(at - 1) == QChar(quote.first) && text.at(end) == QChar(quote.second);
    });
}

// A path is a whole name after the slashes that may lead to it (a file
// URL's), a file name also after the slash of its folder; either ends at
// the end of a name or at a slash into it.
bool wholeNameAt(const QString &text, qsizetype at, qsizetype end)
{
    qsizetype before = at;
    if (text.at(at) == u'/')
        while (before > 0 && text.at(before - 1) == u'/')
            --before;
    if (before > 0 && continuesName(text.at(before - 1)))
        return false;
    if (end == text.size() || text.at(end) == u'/')
        return true;
    // A full stop ends a sentence; followed by more of a name it makes a
    // longer one.
    if (text.at(end) == u'.')
        return end + 1 == text.size() || !continuesName(text.at(end + 1));
    return !continuesName(text.at(end));
}

// The texts a record says something with: its message (an entry's line, a
// group's title, a marker); none when it cannot be read as a record at all.
std::optional<QStringList> spokenTexts(QByteArrayView record)
{
    const auto parts = readLogRecordParts(record);
    if (!parts)
        return std::nullopt;
    QStringList texts;
    for (const LogRecordPart &part : *parts)
        if (part.key == LogPartMessage && (part.type == LogPartString || part.type == LogPartBinary))
            texts.append(QString::fromUtf8(part.bytes));
    return texts;
}

bool readAll(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    *bytes = file.readAll();
    return true;
}

bool replaceWith(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly)
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && file.write(bytes) == bytes.size()
        && file.commit();
    if (!written && error)
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
    return written;
}

} // namespace

LogRecordNames::LogRecordNames(const QStringList &names, const QStringList &titles)
{
    for (const QStringList *list : {&names, &titles})
        for (const QString &name : *list)
            if (!name.trimmed().isEmpty())
                names_.push_back({name, QStringMatcher(name, Qt::CaseInsensitive), list == &titles});
}

bool LogRecordNames::operator()(QByteArrayView record) const
{
    if (isEmpty())
        return false;
    const std::optional<QStringList> texts = spokenTexts(record);
    if (!texts)
        return namedIn(QString::fromUtf8(record), false);
    return std::any_of(texts->begin(), texts->end(), [this](const QString &text) { return names(text); });
}

bool LogRecordNames::names(const QString &text) const
{
    return namedIn(text, true);
}

bool LogRecordNames::namedIn(const QString &text, bool message) const
{
    return std::any_of(names_.begin(), names_.end(), [&](const Name &name) {
        for (qsizetype at = name.matcher.indexIn(text); at >= 0; at = name.matcher.indexIn(text, at + 1)) {
            const qsizetype end = at + name.text.size();
            if (name.title ? quotedAt(text, at, end, message) : wholeNameAt(text, at, end))
                return true;
        }
        return false;
    });
}

namespace {

QStringList olderFilesOf(const QString &path)
{
    const QFileInfo log(path);
    QStringList files;
    const QStringList older = log.dir().entryList(
        {log.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : older)
        files.append(log.dir().filePath(name));
    return files;
}

} // namespace

bool scrubLogFile(const QString &path, const LogRecordFilter &drop, qint64 *offset, QString *error)
{
    if (!QFileInfo::exists(path))
        return true;
    QByteArray bytes;
    if (!readAll(path, &bytes, error))
        return false;
    const QByteArrayView all(bytes);
    QByteArray kept;
    kept.reserve(bytes.size());
    qsizetype read = 0;
    qint64 movedOffset = offset ? *offset : 0;
    // Each record looked at where it lies in what was read, not copied out first.
    while (const qsizetype size = logRecordSizeAt(all, read)) {
        const QByteArrayView record = all.sliced(read, size);
        if (!drop(record))
            kept += record;
        else if (offset && read < *offset)
            movedOffset -= size;
        read += size;
    }
    const QByteArrayView tail = all.sliced(read);
    if (!tail.isEmpty() && !drop(tail))
        kept += tail;
    if (kept.size() == bytes.size())
        return true;
    if (!replaceWith(path, kept, error))
        return false;
    if (offset)
        *offset = std::min<qint64>(movedOffset, kept.size());
    return true;
}

bool scrubLogFiles(const QString &path, const LogRecordFilter &drop, qint64 *offset, QString *error)
{
    if (path.isEmpty())
        return true;
    QString firstError;
    bool scrubbed = scrubLogFile(path, drop, offset, &firstError);
    for (const QString &older : olderFilesOf(path)) {
        QString olderError;
        if (!scrubLogFile(older, drop, nullptr, &olderError) && scrubbed) {
            scrubbed = false;
            firstError = olderError;
        }
    }
    if (!scrubbed && error)
        *error = firstError;
    return scrubbed;
}
