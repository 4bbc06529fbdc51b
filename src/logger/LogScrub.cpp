#include "logger/LogScrub.h"

#include "logger/LogRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

bool isWordCharacter(QChar character)
{
    return character.isLetterOrNumber();
}

// The texts a record says something with: its message (an entry's line, a
// group's title, a marker), or all of its bytes when it cannot be read as a
// record at all.
QStringList spokenTexts(QByteArrayView record)
{
    const auto parts = readLogRecordParts(record);
    if (!parts)
        return {QString::fromUtf8(record)};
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

LogRecordNames::LogRecordNames(const QStringList &names)
{
    for (const QString &name : names)
        if (!name.trimmed().isEmpty())
            names_.push_back({name, QStringMatcher(name, Qt::CaseInsensitive), isWordCharacter(name.front()),
                isWordCharacter(name.back())});
}

bool LogRecordNames::operator()(QByteArrayView record) const
{
    if (isEmpty())
        return false;
    const QStringList texts = spokenTexts(record);
    return std::any_of(texts.begin(), texts.end(), [this](const QString &text) { return names(text); });
}

bool LogRecordNames::names(const QString &text) const
{
    return std::any_of(names_.begin(), names_.end(), [&](const Name &name) { return namedIn(name, text); });
}

bool LogRecordNames::namedIn(const Name &name, const QString &text)
{
    for (qsizetype at = name.matcher.indexIn(text); at >= 0; at = name.matcher.indexIn(text, at + 1)) {
        const qsizetype end = at + name.text.size();
        const bool boundedBefore = !name.wordAtStart || at == 0 || !isWordCharacter(text.at(at - 1));
        const bool boundedAfter = !name.wordAtEnd || end == text.size() || !isWordCharacter(text.at(end));
        if (boundedBefore && boundedAfter)
            return true;
    }
    return false;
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
