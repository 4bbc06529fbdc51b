#include "metadata/DocumentTies.h"

#include "logger/Logger.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <unistd.h>

namespace {

const QString kLogTag = QStringLiteral("FileMeta");
const QString kTieEntry = QStringLiteral("tie");
const QString kLeftEntry = QStringLiteral("left");
const QString kBackupEntry = QStringLiteral("backup");
const QString kBackupGoneEntry = QStringLiteral("backup-gone");

QString journalPath()
{
    return platform::paths::applicationSupport() + QStringLiteral("/FileMeta/document-ties.journal");
}

// One entry a line: a JSON array of texts, which keeps any character a path may hold on its line.
QByteArray lineOf(const QStringList &entry)
{
    return QJsonDocument(QJsonArray::fromStringList(entry)).toJson(QJsonDocument::Compact) + '\n';
}

QStringList tieEntry(const DocumentTies::Tie &tie)
{
    return {kTieEntry, tie.path, tie.document, QString::number(tie.identity.device),
        QString::number(tie.identity.inode), QString::number(tie.identity.birthNanoseconds)};
}

// The store identifier a document's URI names ("x-coredata://<store>/..."):
// the library the document is of. Empty for a key that names none.
QString storeOf(const QString &document)
{
    const QLatin1StringView scheme("x-coredata://");
    if (!document.startsWith(scheme))
        return {};
    const qsizetype end = document.indexOf(QLatin1Char('/'), scheme.size());
    return document.mid(scheme.size(), end < 0 ? -1 : end - scheme.size());
}

QStringList textsOf(const QJsonArray &entry)
{
    QStringList texts;
    for (const QJsonValue &value : entry)
        texts.append(value.toString());
    return texts;
}

} // namespace

QString DocumentTies::documentOf(const QString &path)
{
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    return byPath_.value(path).document;
}

QString DocumentTies::pathOf(const QString &document)
{
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    return pathByDocument_.value(document);
}

bool DocumentTies::hasLeft(const QString &document)
{
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    return left_.contains(document);
}

bool DocumentTies::mayGiveTo(const QString &document, const QString &path)
{
    if (document.isEmpty())
        return true;
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    if (left_.contains(document) || !isOfOpenStore(document))
        return false;
    const QString tied = pathByDocument_.value(document);
    return tied.isEmpty() || tied == path;
}

QStringList DocumentTies::backupsOf(const QString &document)
{
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    const QSet<QString> files = backups_.value(document);
    return QStringList(files.cbegin(), files.cend());
}

bool DocumentTies::hasBackups(const QString &document)
{
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    return backups_.contains(document);
}

void DocumentTies::tie(const QString &path, const QString &document)
{
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    const Tie tie {path, document, backupowner::identityOf(path).value_or(FileIdentity {})};
    const Tie known = byPath_.value(path);
    if (known.document == document && known.identity.sameFileAs(tie.identity) && !left_.contains(document))
        return;
    tieLoaded(tie);
    append(tieEntry(tie));
}

void DocumentTies::moved(const QString &from, const QString &to)
{
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    const QString document = byPath_.value(from).document;
    if (!document.isEmpty())
        tie(to, document);
}

// Not read here: the interface thread calls it, and the read of the
// journal, whenever it comes, leaves out the other libraries' ties.
void DocumentTies::beginReplace(const QString &store)
{
    std::lock_guard lock(mutex_);
    replacing_ = true;
    toldMeanwhile_.clear();
    openStore_ = store;
    untieOtherStores();
}

QSet<QString> DocumentTies::documentsGoneFrom(
    const QSet<QString> &documents, const QHash<QString, QSet<QString>> &backups)
{
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    QSet<QString> gone = left_;
    for (const QHash<QString, QSet<QString>> *named : {&std::as_const(backups_), &backups}) {
        for (auto files = named->cbegin(); files != named->cend(); ++files)
            gone.insert(files.key());
    }
    for (auto tied = pathByDocument_.cbegin(); tied != pathByDocument_.cend(); ++tied)
        gone.insert(tied.key());
    gone.removeIf([this](const QString &document) { return !left_.contains(document) && !isOfOpenStore(document); });
    gone.subtract(documents);
    // A document an import told while the library was read is in the library.
    for (const QStringList &entry : std::as_const(toldMeanwhile_)) {
        if (entry.value(0) == kTieEntry)
            gone.remove(entry.value(2));
    }
    return gone;
}

void DocumentTies::replaceAll(
    const QList<Tie> &ties, const QHash<QString, QSet<QString>> &backups, const QSet<QString> &gone)
{
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    byPath_.clear();
    pathByDocument_.clear();
    for (const QString &document : gone)
        markLeft(document);
    for (const Tie &tie : ties)
        tieLoaded(tie);
    backups_ = backups;
    // What backups of a document that left remain, the journal does not name.
    backups_.removeIf(
        [this](const QHash<QString, QSet<QString>>::iterator files) { return left_.contains(files.key()); });
    // An import or a rename told while the library was being read is not in what it read.
    for (const QStringList &entry : std::as_const(toldMeanwhile_))
        replay(entry);
    replacing_ = false;
    toldMeanwhile_.clear();
    rewrite();
}

void DocumentTies::documentsLeft(const QSet<QString> &documents, bool forget)
{
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    bool named = false;
    for (const QString &document : documents) {
        named = named || left_.contains(document);
        if (!pathByDocument_.contains(document) && !backups_.contains(document))
            continue;
        named = true;
        markLeft(document);
        if (forget)
            noteMeanwhile({kLeftEntry, document});
        else
            append({kLeftEntry, document});
    }
    // Told before by another road, a departure may have left its lines.
    if (forget && named)
        rewrite();
}

void DocumentTies::backupWritten(const QString &document, const QString &backupFile)
{
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    if (document.isEmpty() || left_.contains(document) || backups_.value(document).contains(backupFile))
        return;
    backups_[document].insert(backupFile);
    append({kBackupEntry, document, backupFile});
}

void DocumentTies::backupRemoved(const QString &backupFile)
{
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    bool named = false;
    for (auto files = backups_.begin(); files != backups_.end();) {
        named = files->remove(backupFile) || named;
        files = files->isEmpty() ? backups_.erase(files) : std::next(files);
    }
    if (named)
        append({kBackupGoneEntry, backupFile});
}

void DocumentTies::unload()
{
    std::lock_guard lock(mutex_);
    loadedFrom_.clear();
    replacing_ = false;
    toldMeanwhile_.clear();
    openStore_.clear();
}

void DocumentTies::loadIfNeeded()
{
    const QString path = journalPath();
    if (loadedFrom_ == path)
        return;
    loadedFrom_ = path;
    byPath_.clear();
    pathByDocument_.clear();
    left_.clear();
    backups_.clear();
    QFile journal(path);
    if (!journal.open(QIODevice::ReadOnly))
        return;
    qint64 wholeLines = 0;
    QByteArray line;
    while (!journal.atEnd()) {
        line = journal.readLine();
        // A line a kill or a power cut left without its end is mended below.
        if (!line.endsWith('\n'))
            break;
        wholeLines = journal.pos();
        replay(textsOf(QJsonDocument::fromJson(line).array()));
    }
    if (wholeLines < journal.size())
        mendTornEnd(journal, wholeLines, line);
    untieOtherStores();
}

// The torn last line is kept when it is whole but for its end, else cut
// off, and the journal synced: the next line appended starts a line of its
// own instead of joining the torn one and being lost with it.
void DocumentTies::mendTornEnd(QFile &journal, qint64 wholeLines, const QByteArray &lastLine)
{
    journal.close();
    const QJsonArray entry = QJsonDocument::fromJson(lastLine).array();
    QFile mended(journal.fileName());
    bool done = mended.open(QIODevice::ReadWrite);
    if (done && !entry.isEmpty()) {
        replay(textsOf(entry));
        done = mended.seek(mended.size()) && mended.write("\n") == 1;
    } else if (done)
        done = mended.resize(wholeLines);
    if (!done || !mended.flush() || ::fsync(mended.handle()) != 0)
        LogMessage(
            kLogTag, 0, QStringLiteral("the ties of files to documents could not be mended: %@"), mended.errorString());
}

void DocumentTies::replay(const QStringList &entry)
{
    if (entry.size() == 6 && entry[0] == kTieEntry)
        tieLoaded({entry[1], entry[2], {entry[3].toULongLong(), entry[4].toULongLong(), entry[5].toLongLong()}});
    else if (entry.size() == 2 && entry[0] == kLeftEntry)
        markLeft(entry[1]);
    else if (entry.size() == 3 && entry[0] == kBackupEntry)
        backups_[entry[1]].insert(entry[2]);
    else if (entry.size() == 2 && entry[0] == kBackupGoneEntry) {
        for (QSet<QString> &files : backups_)
            files.remove(entry[1]);
    }
}

void DocumentTies::append(const QStringList &entry)
{
    noteMeanwhile(entry);
    QDir().mkpath(QFileInfo(loadedFrom_).absolutePath());
    QFile journal(loadedFrom_);
    if (!journal.open(QIODevice::WriteOnly | QIODevice::Append) || journal.write(lineOf(entry)) < 0)
        LogMessage(kLogTag, 0, QStringLiteral("the ties of files to documents could not be written: %@"),
            journal.errorString());
}

void DocumentTies::noteMeanwhile(const QStringList &entry)
{
    if (replacing_)
        toldMeanwhile_.append(entry);
}

void DocumentTies::rewrite()
{
    QDir().mkpath(QFileInfo(loadedFrom_).absolutePath());
    QSaveFile journal(loadedFrom_);
    if (!journal.open(QIODevice::WriteOnly)) {
        LogMessage(kLogTag, 0, QStringLiteral("the ties of files to documents could not be written: %@"),
            journal.errorString());
        return;
    }
    for (const Tie &tie : std::as_const(byPath_))
        journal.write(lineOf(tieEntry(tie)));
    for (const QString &document : std::as_const(left_))
        journal.write(lineOf({kLeftEntry, document}));
    for (auto files = backups_.cbegin(); files != backups_.cend(); ++files) {
        for (const QString &file : *files)
            journal.write(lineOf({kBackupEntry, files.key(), file}));
    }
    if (!journal.commit())
        LogMessage(kLogTag, 0, QStringLiteral("the ties of files to documents could not be written: %@"),
            journal.errorString());
}

void DocumentTies::markLeft(const QString &document)
{
    untieDocument(document);
    backups_.remove(document);
    left_.insert(document);
}

// Without a library being opened, every document is of the one the ties are.
bool DocumentTies::isOfOpenStore(const QString &document) const
{
    return openStore_.isEmpty() || storeOf(document) == openStore_;
}

// While a library is opened, the ties of another it replaces decide nothing.
void DocumentTies::untieOtherStores()
{
    if (!replacing_ || loadedFrom_.isEmpty())
        return;
    QStringList others;
    for (auto tied = pathByDocument_.cbegin(); tied != pathByDocument_.cend(); ++tied) {
        if (!isOfOpenStore(tied.key()))
            others.append(tied.key());
    }
    for (const QString &document : std::as_const(others))
        untieDocument(document);
}

void DocumentTies::untiePath(const QString &path)
{
    const auto found = byPath_.constFind(path);
    if (found == byPath_.cend())
        return;
    pathByDocument_.remove(found->document);
    byPath_.erase(found);
}

void DocumentTies::untieDocument(const QString &document)
{
    const QString path = pathByDocument_.take(document);
    if (!path.isEmpty())
        byPath_.remove(path);
}

void DocumentTies::tieLoaded(const Tie &tie)
{
    untiePath(tie.path);
    untieDocument(tie.document);
    left_.remove(tie.document);
    byPath_.insert(tie.path, tie);
    pathByDocument_.insert(tie.document, tie.path);
}
