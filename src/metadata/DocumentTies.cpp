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
const QString kWasEntry = QStringLiteral("was");
// A rename told on the interface thread before the journal was read: which
// document it was of is known once the read ends. Never written.
const QString kMovedEntry = QStringLiteral("moved");
// Longer than any line: the journal's end is looked at this far back.
const qint64 kLongestLine = 256 * 1024;

QString journalPath()
{
    return platform::paths::applicationSupport() + QStringLiteral("/FileMeta/document-ties.journal");
}

// One entry a line: a JSON array of texts, which keeps any character a path may hold on its line.
QByteArray lineOf(const QStringList &entry)
{
    return QJsonDocument(QJsonArray::fromStringList(entry)).toJson(QJsonDocument::Compact) + '\n';
}

// The file at `path` tied to `document` by the identity the file has now.
DocumentTies::Tie tieAt(const QString &path, const QString &document)
{
    return {path, document, backupowner::identityOf(path).value_or(FileIdentity {})};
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

QStringList entryOf(const QByteArray &line)
{
    return textsOf(QJsonDocument::fromJson(line).array());
}

void logUnwritten(const QString &error)
{
    LogMessage(kLogTag, 0, QStringLiteral("the ties of files to documents could not be written: %@"), error);
}

// The torn last line a kill or a power cut left is kept when it is whole
// but for its end, else cut off, and the journal synced: the next line
// appended starts a line of its own instead of joining the torn one and
// being lost with it. The length of the journal's whole lines after that.
qint64 mendTornEnd(const QString &path)
{
    QFile journal(path);
    if (!journal.exists() || !journal.open(QIODevice::ReadWrite))
        return 0;
    const qint64 size = journal.size();
    const qint64 from = std::max<qint64>(0, size - kLongestLine);
    const QByteArray tail = journal.seek(from) ? journal.read(size - from) : QByteArray();
    if (tail.isEmpty() || tail.endsWith('\n'))
        return size;
    const qint64 lastLine = from + tail.lastIndexOf('\n') + 1;
    const bool whole = !entryOf(tail.mid(lastLine - from)).isEmpty();
    const bool done = whole ? journal.seek(size) && journal.write("\n") == 1 : journal.resize(lastLine);
    if (!done || !journal.flush() || ::fsync(journal.handle()) != 0)
        LogMessage(kLogTag, 0, QStringLiteral("the ties of files to documents could not be mended: %@"),
            journal.errorString());
    return whole ? size + 1 : lastLine;
}

bool isInterfaceThread()
{
    return platform::dispatch::isMainThread();
}

} // namespace

DocumentTies::DocumentTies()
    : queue_(platform::dispatch::createSerialQueue(QStringLiteral("com.quenwick.paperloft2.documentties")))
    , afterReadQueue_(
          platform::dispatch::createSerialQueue(QStringLiteral("com.quenwick.paperloft2.documentties.after")))
{
}

DocumentTies::~DocumentTies()
{
    std::unique_lock lock(mutex_);
    readEnded_.wait(lock, [this] { return reading_ != Reading::Running; });
}

QString DocumentTies::documentOf(const QString &path)
{
    std::unique_lock lock(mutex_);
    return answers(lock) ? known_.byPath.value(path).document : QString();
}

QString DocumentTies::pathOf(const QString &document)
{
    std::unique_lock lock(mutex_);
    return answers(lock) ? known_.pathByDocument.value(document) : QString();
}

bool DocumentTies::hasLeft(const QString &document)
{
    std::unique_lock lock(mutex_);
    return answers(lock) && known_.left.contains(document);
}

// Unread, the ties give no backup of a document to any file.
bool DocumentTies::mayGiveTo(const QString &document, const QString &path)
{
    if (document.isEmpty())
        return true;
    std::unique_lock lock(mutex_);
    if (!answers(lock) || known_.left.contains(document) || !isOfOpenStore(document))
        return false;
    const QString tied = known_.pathByDocument.value(document);
    return tied.isEmpty() || tied == path;
}

QStringList DocumentTies::backupsOf(const QString &document)
{
    std::unique_lock lock(mutex_);
    if (!answers(lock))
        return {};
    const QSet<QString> files = known_.backups.value(document);
    return QStringList(files.cbegin(), files.cend());
}

bool DocumentTies::hasBackups(const QString &document)
{
    std::unique_lock lock(mutex_);
    return answers(lock) && known_.backups.contains(document);
}

void DocumentTies::tie(const QString &path, const QString &document)
{
    const Tie tie = tieAt(path, document);
    std::unique_lock lock(mutex_);
    if (answers(lock))
        tieKnown(tie);
    else
        append(tieEntry(tie));
}

void DocumentTies::moved(const QString &from, const QString &to)
{
    std::unique_lock lock(mutex_);
    if (!answers(lock)) {
        toldWhileReading_.append({kMovedEntry, from, to});
        return;
    }
    const QString document = known_.byPath.value(from).document;
    if (!document.isEmpty())
        tieKnown(tieAt(to, document));
}

// Not waited for: the interface thread calls it, and the read of the
// journal, whenever it ends, leaves out the other libraries' ties.
void DocumentTies::beginReplace(const QString &store)
{
    std::lock_guard lock(mutex_);
    readIfNeeded();
    replacing_ = true;
    toldMeanwhile_.clear();
    openStore_ = store;
    untieOtherStores();
}

QSet<QString> DocumentTies::documentsGoneFrom(
    const QSet<QString> &documents, const QHash<QString, QSet<QString>> &backups)
{
    std::unique_lock lock(mutex_);
    waitForRead(lock);
    QSet<QString> gone = known_.left;
    for (const QHash<QString, QSet<QString>> *named :
        {&std::as_const(known_.backups), &backups, &std::as_const(known_.earlierPaths)}) {
        for (auto files = named->cbegin(); files != named->cend(); ++files)
            gone.insert(files.key());
    }
    for (auto tied = known_.pathByDocument.cbegin(); tied != known_.pathByDocument.cend(); ++tied)
        gone.insert(tied.key());
    gone.removeIf(
        [this](const QString &document) { return !known_.left.contains(document) && !isOfOpenStore(document); });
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
    std::unique_lock lock(mutex_);
    waitForRead(lock);
    // A document the library has at another path than the ties knew was
    // renamed unseen: the path it had is one of its names.
    const QHash<QString, QString> before = std::exchange(known_.pathByDocument, {});
    known_.byPath.clear();
    for (const QString &document : gone)
        known_.markLeft(document);
    for (const Tie &tie : ties)
        known_.tie(tie);
    for (auto tied = before.cbegin(); tied != before.cend(); ++tied) {
        const QString now = known_.pathByDocument.value(tied.key());
        if (!now.isEmpty() && now != tied.value())
            known_.earlierPaths[tied.key()].insert(tied.value());
    }
    known_.backups = backups;
    // What backups of a document that left remain, the journal does not name.
    known_.backups.removeIf(
        [this](const QHash<QString, QSet<QString>>::iterator files) { return known_.left.contains(files.key()); });
    // An import or a rename told while the library was being read is not in what it read.
    for (const QStringList &entry : std::as_const(toldMeanwhile_))
        known_.replay(entry);
    replacing_ = false;
    toldMeanwhile_.clear();
    rewrite();
}

void DocumentTies::documentsLeft(const QSet<QString> &documents, bool forget)
{
    std::unique_lock lock(mutex_);
    if (forget)
        waitForRead(lock);
    else if (!answers(lock)) {
        for (const QString &document : documents)
            append({kLeftEntry, document});
        return;
    }
    bool named = false;
    for (const QString &document : documents) {
        named = named || known_.left.contains(document);
        if (!known_.pathByDocument.contains(document) && !known_.backups.contains(document)
            && !known_.earlierPaths.contains(document))
            continue;
        named = true;
        known_.markLeft(document);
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
    std::unique_lock lock(mutex_);
    if (!answers(lock)) {
        if (!document.isEmpty())
            append({kBackupEntry, document, backupFile});
        return;
    }
    if (document.isEmpty() || known_.left.contains(document) || known_.backups.value(document).contains(backupFile))
        return;
    known_.backups[document].insert(backupFile);
    append({kBackupEntry, document, backupFile});
}

void DocumentTies::backupRemoved(const QString &backupFile)
{
    std::unique_lock lock(mutex_);
    if (!answers(lock)) {
        append({kBackupGoneEntry, backupFile});
        return;
    }
    bool named = false;
    for (auto files = known_.backups.begin(); files != known_.backups.end();) {
        named = files->remove(backupFile) || named;
        files = files->isEmpty() ? known_.backups.erase(files) : std::next(files);
    }
    if (named)
        append({kBackupGoneEntry, backupFile});
}

QStringList DocumentTies::pathsKnownOf(const QString &document)
{
    std::unique_lock lock(mutex_);
    waitForRead(lock);
    QStringList paths;
    const QString present = known_.pathByDocument.value(document);
    if (!present.isEmpty())
        paths.append(present);
    for (const QString &earlier : known_.earlierPaths.value(document)) {
        const QString holder = known_.byPath.value(earlier).document;
        if (holder.isEmpty() || holder == document)
            paths.append(earlier);
    }
    paths.removeDuplicates();
    return paths;
}

void DocumentTies::startReading()
{
    std::lock_guard lock(mutex_);
    readIfNeeded();
}

bool DocumentTies::answersHere()
{
    std::unique_lock lock(mutex_);
    return answers(lock);
}

// On a queue of their own, not the read's: a block that waits for another
// read (of another home) never holds up that read.
void DocumentTies::afterReading(std::function<void()> block)
{
    std::lock_guard lock(mutex_);
    readIfNeeded();
    if (reading_ == Reading::Done)
        afterReadQueue_->async(std::move(block));
    else
        afterRead_.append(std::move(block));
}

void DocumentTies::setBeforeReading(std::function<void()> hook)
{
    std::lock_guard lock(mutex_);
    beforeReading_ = std::move(hook);
}

void DocumentTies::unload()
{
    {
        std::unique_lock lock(mutex_);
        readEnded_.wait(lock, [this] { return reading_ != Reading::Running; });
    }
    // What waited for the read runs before the ties forget it.
    afterReadQueue_->sync([] {});
    std::lock_guard lock(mutex_);
    loadedFrom_.clear();
    reading_ = Reading::None;
    ++generation_;
    appendable_ = false;
    unwritten_.clear();
    toldWhileReading_.clear();
    afterRead_.clear();
    known_ = {};
    replacing_ = false;
    toldMeanwhile_.clear();
    openStore_.clear();
}

// With the lock held. A journal of another home than the one read (a
// test's) is read afresh.
void DocumentTies::readIfNeeded()
{
    const QString path = journalPath();
    if (loadedFrom_ == path && reading_ != Reading::None)
        return;
    loadedFrom_ = path;
    reading_ = Reading::Running;
    appendable_ = false;
    unwritten_.clear();
    toldWhileReading_.clear();
    afterRead_.clear();
    known_ = {};
    const quint64 generation = ++generation_;
    queue_->async([this, path, generation] { read(path, generation); });
}

// With the lock held: whether the ties answer from what the journal says,
// waiting for its read on any thread but the interface thread.
bool DocumentTies::answers(std::unique_lock<std::mutex> &lock)
{
    readIfNeeded();
    if (reading_ != Reading::Done && isInterfaceThread())
        return false;
    waitForRead(lock);
    return true;
}

void DocumentTies::waitForRead(std::unique_lock<std::mutex> &lock)
{
    readEnded_.wait(lock, [this] {
        readIfNeeded();
        return reading_ == Reading::Done;
    });
}

// On the ties' queue. Nothing is appended while the journal's end is
// mended; what is appended after lies beyond the lines read, and is taken
// in from what was told.
void DocumentTies::read(const QString &path, quint64 generation)
{
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        hook = beforeReading_;
    }
    if (hook)
        hook();
    const qint64 wholeLines = mendTornEnd(path);
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_)
            return;
        appendable_ = true;
        for (const QStringList &entry : std::as_const(unwritten_))
            writeLine(entry);
        unwritten_.clear();
    }
    Known read;
    QFile journal(path);
    if (journal.open(QIODevice::ReadOnly)) {
        while (journal.pos() < wholeLines) {
            const QByteArray line = journal.readLine();
            if (!line.endsWith('\n'))
                break;
            read.replay(entryOf(line));
        }
    }
    if (takeInRead(std::move(read), generation))
        readEnded_.notify_all();
}

bool DocumentTies::takeInRead(Known read, quint64 generation)
{
    std::lock_guard lock(mutex_);
    if (generation != generation_)
        return false;
    known_ = std::move(read);
    reading_ = Reading::Done;
    for (const QStringList &entry : std::exchange(toldWhileReading_, {})) {
        const QString document = known_.byPath.value(entry.value(1)).document;
        if (entry.value(0) != kMovedEntry)
            known_.replay(entry);
        else if (!document.isEmpty())
            tieKnown(tieAt(entry.value(2), document));
    }
    untieOtherStores();
    for (std::function<void()> &block : std::exchange(afterRead_, {}))
        afterReadQueue_->async(std::move(block));
    return true;
}

// With the lock held, the journal read.
void DocumentTies::tieKnown(const Tie &tie)
{
    const Tie known = known_.byPath.value(tie.path);
    if (known.document == tie.document && known.identity.sameFileAs(tie.identity)
        && !known_.left.contains(tie.document))
        return;
    known_.tie(tie);
    append(tieEntry(tie));
}

// With the lock held. Before the journal is read, what is told is kept for
// the read to take in, and waits for its end to be mended before it joins
// the journal.
void DocumentTies::append(const QStringList &entry)
{
    noteMeanwhile(entry);
    if (reading_ != Reading::Done)
        toldWhileReading_.append(entry);
    if (appendable_)
        writeLine(entry);
    else
        unwritten_.append(entry);
}

void DocumentTies::writeLine(const QStringList &entry)
{
    QDir().mkpath(QFileInfo(loadedFrom_).absolutePath());
    QFile journal(loadedFrom_);
    if (!journal.open(QIODevice::WriteOnly | QIODevice::Append) || journal.write(lineOf(entry)) < 0)
        logUnwritten(journal.errorString());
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
        logUnwritten(journal.errorString());
        return;
    }
    for (const Tie &tie : std::as_const(known_.byPath))
        journal.write(lineOf(tieEntry(tie)));
    for (auto paths = known_.earlierPaths.cbegin(); paths != known_.earlierPaths.cend(); ++paths) {
        for (const QString &path : *paths)
            journal.write(lineOf({kWasEntry, path, paths.key()}));
    }
    for (const QString &document : std::as_const(known_.left))
        journal.write(lineOf({kLeftEntry, document}));
    for (auto files = known_.backups.cbegin(); files != known_.backups.cend(); ++files) {
        for (const QString &file : *files)
            journal.write(lineOf({kBackupEntry, files.key(), file}));
    }
    if (!journal.commit())
        logUnwritten(journal.errorString());
}

// Without a library being opened, every document is of the one the ties are.
bool DocumentTies::isOfOpenStore(const QString &document) const
{
    return openStore_.isEmpty() || storeOf(document) == openStore_;
}

// While a library is opened, the ties of another it replaces decide nothing,
// and the paths its documents had are forgotten with them.
void DocumentTies::untieOtherStores()
{
    if (!replacing_ || reading_ != Reading::Done)
        return;
    QStringList others;
    for (auto tied = known_.pathByDocument.cbegin(); tied != known_.pathByDocument.cend(); ++tied) {
        if (!isOfOpenStore(tied.key()))
            others.append(tied.key());
    }
    for (const QString &document : std::as_const(others))
        known_.untieDocument(document);
    known_.earlierPaths.removeIf(
        [this](const QHash<QString, QSet<QString>>::iterator paths) { return !isOfOpenStore(paths.key()); });
}

void DocumentTies::Known::replay(const QStringList &entry)
{
    if (entry.size() == 6 && entry[0] == kTieEntry)
        tie({entry[1], entry[2], {entry[3].toULongLong(), entry[4].toULongLong(), entry[5].toLongLong()}});
    else if (entry.size() == 3 && entry[0] == kWasEntry && !left.contains(entry[2]))
        earlierPaths[entry[2]].insert(entry[1]);
    else if (entry.size() == 2 && entry[0] == kLeftEntry)
        markLeft(entry[1]);
    else if (entry.size() == 3 && entry[0] == kBackupEntry && !left.contains(entry[1]))
        backups[entry[1]].insert(entry[2]);
    else if (entry.size() == 2 && entry[0] == kBackupGoneEntry) {
        for (QSet<QString> &files : backups)
            files.remove(entry[1]);
    }
}

// The path the document's file had, and the one another document's file
// had here, become earlier paths of theirs.
void DocumentTies::Known::tie(const Tie &tie)
{
    const QString holder = byPath.value(tie.path).document;
    if (!holder.isEmpty() && holder != tie.document)
        earlierPaths[holder].insert(tie.path);
    untiePath(tie.path);
    const QString before = pathByDocument.value(tie.document);
    if (!before.isEmpty() && before != tie.path)
        earlierPaths[tie.document].insert(before);
    untieDocument(tie.document);
    left.remove(tie.document);
    byPath.insert(tie.path, tie);
    pathByDocument.insert(tie.document, tie.path);
}

void DocumentTies::Known::markLeft(const QString &document)
{
    untieDocument(document);
    backups.remove(document);
    earlierPaths.remove(document);
    left.insert(document);
}

void DocumentTies::Known::untiePath(const QString &path)
{
    const auto found = byPath.constFind(path);
    if (found == byPath.cend())
        return;
    pathByDocument.remove(found->document);
    byPath.erase(found);
}

void DocumentTies::Known::untieDocument(const QString &document)
{
    const QString path = pathByDocument.take(document);
    if (!path.isEmpty())
        byPath.remove(path);
}
