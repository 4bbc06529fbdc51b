/*
 * Keeps a full-text index of documents in an SQLite file. A documents table maps each path to an
 * id and a URI, and an FTS5 table with the project's tokenizer holds each document's text under
 * the same rowid. SearchIndex owns a read-write connection guarded by mutex_; a write opens an
 * immediate transaction on demand, and the transaction stays open until flush, purge or close
 * commits or rolls it back. Each search gets its own read-only connection inside a
 * ReaderConnection, which the index tracks weakly so that close shuts these connections before its
 * own. IndexSearch steps a MATCH query in batches and looks up each hit's URI and path.
 */
#include "platform/searchindex/SearchIndex.h"

#include "platform/searchindex/QueryParser.h"
#include "platform/searchindex/Tokenizer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace platform::searchindex {

namespace {

// Marks a file as one of our indexes ("PLCI"); anything else is foreign.
constexpr int kApplicationID = 0x504C4349;
// open and openReadOnly reject a file whose user_version differs from this value.
constexpr int kFormatVersion = 1;

const char *const kSchema = R"(
CREATE TABLE documents(id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL UNIQUE, uri TEXT NOT NULL);
CREATE VIRTUAL TABLE content USING fts5(text, tokenize='paperloft');
)";

// The ids of erased documents whose words no purge has taken out of the
// file yet. Added to files made before it, which older readers ignore.
const char *const kErasedSchema = "CREATE TABLE IF NOT EXISTS erased(id INTEGER PRIMARY KEY)";

// A prepared statement finalised when it goes out of scope.
class Statement {
public:
    // If preparation fails, statement_ stays null; ok() then reports false and step() returns
    // SQLITE_ERROR.
    Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return statement_ != nullptr; }
    sqlite3_stmt *get() const { return statement_; }
    void bind(int index, qint64 value) { sqlite3_bind_int64(statement_, index, value); }
    void bind(int index, const QByteArray &text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's QByteArray may be a
        // temporary.
        sqlite3_bind_text(statement_, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return statement_ ? sqlite3_step(statement_) : SQLITE_ERROR; }
    qint64 integer(int column) const { return sqlite3_column_int64(statement_, column); }
    QString text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement_, column)),
            sqlite3_column_bytes(statement_, column));
    }

private:
    sqlite3_stmt *statement_ = nullptr;
};

QString lastError(sqlite3 *db)
{
    // On a closed index no handle is left to ask, so the message is fixed.
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("the index is closed");
}

bool execute(sqlite3 *db, const char *sql, QString *error)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return false;
}

qint64 pragmaValue(sqlite3 *db, const char *sql)
{
    Statement statement(db, sql);
    return statement.step() == SQLITE_ROW ? statement.integer(0) : -1;
}

// How many steps of the virtual machine a long statement takes between two
// looks at its cancel flag.
constexpr int kStepsBetweenCancelChecks = 10000;

int stopWhenCancelled(void *cancel)
{
    // A nonzero return makes SQLite interrupt the running statement. A null flag never interrupts.
    return cancel && static_cast<const std::atomic_bool *>(cancel)->load() ? 1 : 0;
}

// Opens a connection with our tokenizer; null with `error` set on failure.
sqlite3 *connect(const QString &path, int flags, QString *error)
{
    sqlite3 *db = nullptr;
    // NOMUTEX drops SQLite's own locking on the connection; the index's mutex_ and each reader's
    // mutex serialise access instead.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK
        || !tokenizer::registerWith(db)) {
        *error = lastError(db);
        // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed here
        // either way.
        sqlite3_close_v2(db);
        return nullptr;
    }
    // A connection waits up to 5000 ms for another connection's lock before failing with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    return db;
}

// A damaged file often opens fine and fails at the first read, so the
// checks read the header and the schema.
bool isOurIndex(sqlite3 *db, QString *error)
{
    if (pragmaValue(db, "PRAGMA application_id") != kApplicationID
        || pragmaValue(db, "PRAGMA user_version") != kFormatVersion) {
        *error = sqlite3_errcode(db) == SQLITE_OK ? QStringLiteral("not a content index") : lastError(db);
        return false;
    }
    // WHERE 0 returns a single row with a count of 0 without reading any data, yet it must compile
    // against both tables.
    Statement probe(db, "SELECT count(*) FROM documents JOIN content ON content.rowid = documents.id WHERE 0");
    if (probe.step() != SQLITE_ROW) {
        *error = lastError(db);
        return false;
    }
    return true;
}

// Cuts UTF-8 text at a character boundary at or below `limit` bytes.
QByteArray capped(const QString &text, qsizetype limit)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= limit)
        return utf8;
    qsizetype end = limit;
    // Steps back over continuation bytes (10xxxxxx), so the cut lands before a lead byte. Example:
    // "abcdé" is 61 62 63 64 C3 A9; with a limit of 5, byte 5 (A9) is a continuation, so end moves
    // to 4 and the text is cut to "abcd".
    while (end > 0 && (uchar(utf8[end]) & 0xC0) == 0x80)
        --end;
    utf8.truncate(end);
    return utf8;
}

} // namespace

// A read connection with the statements of one search. The index closes it
// when it closes, so no connection outlives the file it reads.
class ReaderConnection {
public:
    ReaderConnection(sqlite3 *db)
        : db_(db)
    {
    }
    // Closing sets db_ to null, so the close() that runs again here does nothing more.
    ~ReaderConnection() { close(); }

    void close()
    {
        // Taking the lock waits out a findMatches that is stepping these statements on another
        // thread.
        std::lock_guard lock(mutex);
        sqlite3_finalize(match);
        sqlite3_finalize(lookup);
        sqlite3_close_v2(db_);
        match = lookup = nullptr;
        db_ = nullptr;
    }
    sqlite3 *db() const { return db_; }

    std::mutex mutex;
    sqlite3_stmt *match = nullptr;
    sqlite3_stmt *lookup = nullptr;

private:
    sqlite3 *db_ = nullptr;
};

SearchIndex::SearchIndex(QString path, sqlite3 *db)
    : path_(std::move(path))
    , db_(db)
{
    // Deleted rows are overwritten with zeros, not left readable in free
    // space: the text of a document that left the library must not stay in
    // the file.
    sqlite3_exec(
        db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA secure_delete=ON", nullptr, nullptr, nullptr);
    // Added on every open, so files written before the erased table existed gain it here.
    sqlite3_exec(db_, kErasedSchema, nullptr, nullptr, nullptr);
}

SearchIndex::~SearchIndex()
{
    close();
}

SearchIndex::OpenResult SearchIndex::open(const QString &path)
{
    OpenResult result;
    // Checking first stops the open from creating an empty file where none exists.
    if (!QFileInfo(path).isFile()) {
        result.error = QStringLiteral("no index at %1").arg(path);
        return result;
    }
    sqlite3 *db = connect(path, SQLITE_OPEN_READWRITE, &result.error);
    if (db && !isOurIndex(db, &result.error)) {
        sqlite3_close_v2(db);
        db = nullptr;
    }
    if (db)
        result.index.reset(new SearchIndex(path, db));
    return result;
}

SearchIndex::OpenResult SearchIndex::create(const QString &path, qint64 firstID)
{
    OpenResult result;
    if (QFileInfo::exists(path)) {
        result.error = QStringLiteral("%1 already exists").arg(path);
        return result;
    }
    sqlite3 *db = connect(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &result.error);
    if (!db)
        return result;
    const QByteArray setup = QByteArrayLiteral("PRAGMA application_id=") + QByteArray::number(kApplicationID)
        + "; PRAGMA user_version=" + QByteArray::number(kFormatVersion) + "; BEGIN;" + kSchema
        + "INSERT INTO sqlite_sequence(name, seq) VALUES('documents', "
        + QByteArray::number(qMax<qint64>(firstID, 1) - 1) + "); COMMIT;";
    if (!execute(db, setup.constData(), &result.error)) {
        sqlite3_close_v2(db);
        // A half-built file would fail isOurIndex later, so it is deleted along with its side
        // files.
        removeFiles(path);
        return result;
    }
    result.index.reset(new SearchIndex(path, db));
    return result;
}

bool SearchIndex::removeFiles(const QString &path, QString *error)
{
    // The log, shared-memory and journal files go first; a missing main file still counts as
    // success.
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
    QFile file(path);
    if (!file.exists() || file.remove())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

bool SearchIndex::isOpen() const
{
    std::lock_guard lock(mutex_);
    return db_ != nullptr;
}

bool SearchIndex::begin(QString *error)
{
    // Called with mutex_ held. A transaction that is already open is reused, so many additions
    // share one commit.
    if (!db_) {
        if (error)
            *error = lastError(db_);
        return false;
    }
    if (inTransaction_)
        return true;
    inTransaction_ = execute(db_, "BEGIN IMMEDIATE", error);
    return inTransaction_;
}

qint64 SearchIndex::addDocument(const QString &path, const QString &uri, const QString &text, QString *error)
{
    std::lock_guard lock(mutex_);
    if (!begin(error))
        return 0;
    // The same path keeps its id across re-indexing, and its URI is overwritten with the new one.
    const qint64 id = documentIDForPath(path.toUtf8(), uri.toUtf8());
    if (id == 0) {
        if (error)
            *error = lastError(db_);
        return 0;
    }
    // The old text row must go first: rowid is the document id, and the insert would otherwise
    // collide with it.
    Statement drop(db_, "DELETE FROM content WHERE rowid = ?1");
    drop.bind(1, id);
    Statement insert(db_, "INSERT INTO content(rowid, text) VALUES(?1, ?2)");
    insert.bind(1, id);
    // Text beyond kMaxTextBytes is cut at a character boundary instead of being rejected.
    insert.bind(2, capped(text, kMaxTextBytes));
    if (drop.step() != SQLITE_DONE || insert.step() != SQLITE_DONE) {
        if (error)
            *error = lastError(db_);
        return 0;
    }
    return id;
}

qint64 SearchIndex::documentIDForPath(const QByteArray &path, const QByteArray &uri)
{
    Statement existing(db_, "SELECT id FROM documents WHERE path = ?1");
    existing.bind(1, path);
    if (existing.step() == SQLITE_ROW) {
        const qint64 id = existing.integer(0);
        Statement update(db_, "UPDATE documents SET uri = ?2 WHERE id = ?1");
        update.bind(1, id);
        update.bind(2, uri);
        // 0 means failure; ids start at 1 or above, as create arranges.
        return update.step() == SQLITE_DONE ? id : 0;
    }
    Statement insert(db_, "INSERT INTO documents(path, uri) VALUES(?1, ?2)");
    insert.bind(1, path);
    insert.bind(2, uri);
    return insert.step() == SQLITE_DONE ? sqlite3_last_insert_rowid(db_) : 0;
}

bool SearchIndex::removeDocument(qint64 id, Removal removal)
{
    std::lock_guard lock(mutex_);
    // Ids below 1 are never issued, so they are rejected before a transaction is opened.
    if (id < 1 || !begin(nullptr))
        return false;
    Statement row(db_, "DELETE FROM documents WHERE id = ?1");
    row.bind(1, id);
    // sqlite3_changes of 0 means no document had this id, and the call returns false.
    if (row.step() != SQLITE_DONE || sqlite3_changes(db_) == 0)
        return false;
    Statement text(db_, "DELETE FROM content WHERE rowid = ?1");
    text.bind(1, id);
    if (text.step() != SQLITE_DONE)
        return false;
    // Replace skips the erased entry, so only other removals leave a purge owed.
    if (removal == Removal::Replace)
        return true;
    Statement owed(db_, "INSERT OR IGNORE INTO erased(id) VALUES(?1)");
    owed.bind(1, id);
    return owed.step() == SQLITE_DONE;
}

bool SearchIndex::purgeOwed()
{
    std::lock_guard lock(mutex_);
    Statement owed(db_, "SELECT 1 FROM erased LIMIT 1");
    return owed.step() == SQLITE_ROW;
}

QString SearchIndex::documentURI(qint64 id)
{
    std::lock_guard lock(mutex_);
    Statement statement(db_, "SELECT uri FROM documents WHERE id = ?1");
    statement.bind(1, id);
    return statement.step() == SQLITE_ROW ? statement.text(0) : QString();
}

std::vector<qint64> SearchIndex::documentIDs()
{
    std::lock_guard lock(mutex_);
    std::vector<qint64> ids;
    Statement statement(db_, "SELECT id FROM documents ORDER BY id");
    while (statement.step() == SQLITE_ROW)
        ids.push_back(statement.integer(0));
    return ids;
}

qint64 SearchIndex::nextDocumentID()
{
    std::lock_guard lock(mutex_);
    Statement statement(db_, "SELECT seq FROM sqlite_sequence WHERE name = 'documents'");
    // Returns 1 when the sequence has no row for documents.
    return statement.step() == SQLITE_ROW ? statement.integer(0) + 1 : 1;
}

bool SearchIndex::flush(QString *error)
{
    std::lock_guard lock(mutex_);
    return commitLocked(error);
}

bool SearchIndex::commitLocked(QString *error)
{
    if (!db_) {
        if (error)
            *error = lastError(db_);
        return false;
    }
    if (!inTransaction_)
        return true;
    // The flag is cleared before COMMIT, so a failed commit followed by its rollback does not
    // leave it set.
    inTransaction_ = false;
    if (execute(db_, "COMMIT", error))
        return true;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

// A removal leaves the document's terms in the text search's segments,
// marked deleted, until a merge rewrites every segment that holds them;
// only a full merge does that for all of them. The log still holds the
// pages as they were before, so it is emptied too; only then is the purge
// no longer owed.
bool SearchIndex::purge(QString *error, const std::atomic_bool *cancel)
{
    std::lock_guard lock(mutex_);
    // On a closed index this only reports the closed-index error.
    if (!db_)
        return commitLocked(error);
    // The merge may take seconds on a large index: a cancel stops it, and
    // the rollback leaves the index as it was.
    sqlite3_progress_handler(db_, kStepsBetweenCancelChecks, stopWhenCancelled, const_cast<std::atomic_bool *>(cancel));
    const bool merged = runCommitted("INSERT INTO content(content) VALUES('optimize')", error);
    // The handler is removed at once, so later statements are never interrupted by the flag.
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    if (!merged)
        return false;
    // TRUNCATE copies the log into the database and empties it, so the pre-merge pages no longer
    // exist anywhere; the checkpoint can fail while other connections hold the log.
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK) {
        if (error)
            *error = lastError(db_);
        return false;
    }
    // Cleared last, so a cancelled or failed purge leaves the erased ids in place and purgeOwed
    // still reports true.
    return runCommitted("DELETE FROM erased", error);
}

// Commits what is pending, then runs `sql` in a transaction of its own.
bool SearchIndex::runCommitted(const char *sql, QString *error)
{
    // Pending writes are committed first, so `sql` runs in a transaction that holds nothing else.
    if (!commitLocked(error) || !begin(error))
        return false;
    if (!execute(db_, sql, error)) {
        inTransaction_ = false;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return commitLocked(error);
}

void SearchIndex::close()
{
    // Readers are closed before the main connection, so none outlives the file it reads.
    closeReaders();
    std::thread merging;
    {
        std::lock_guard lock(mutex_);
        merging.swap(logMerge_);
    }
    // The merge thread is joined without holding mutex_.
    if (merging.joinable())
        merging.join();
    std::lock_guard lock(mutex_);
    if (!db_)
        return;
    if (inTransaction_)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction_ = false;
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void SearchIndex::mergeLogAhead()
{
    std::lock_guard lock(mutex_);
    // While logMerge_ holds a thread, no second merge is started.
    if (!db_ || logMerge_.joinable())
        return;
    logMerge_ = std::thread([path = path_] {
        QString error;
        sqlite3 *db = connect(path, SQLITE_OPEN_READWRITE, &error);
        if (!db)
            return;
        // A new connection learns that the file keeps a log at its first read.
        sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
        // A passive checkpoint copies only what it can without waiting on readers or writers, and
        // it runs on a connection of its own so the main connection stays free.
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        sqlite3_close_v2(db);
    });
}

void SearchIndex::closeReaders()
{
    std::vector<std::weak_ptr<ReaderConnection>> readers;
    {
        std::lock_guard lock(mutex_);
        // The list is taken out under mutex_, and each reader is then closed outside it, since
        // reader->close() may wait on its own mutex while a search holds it.
        readers.swap(readers_);
    }
    for (const auto &weak : readers) {
        if (const auto reader = weak.lock())
            reader->close();
    }
}

std::unique_ptr<IndexSearch> SearchIndex::search(const QString &query)
{
    return searchExpression(matchExpressionForQuery(query));
}

std::unique_ptr<IndexSearch> SearchIndex::search(const QueryTerms &terms)
{
    return searchExpression(matchExpressionForTerms(terms));
}

std::unique_ptr<IndexSearch> SearchIndex::searchExpression(const QString &expression)
{
    QString error;
    // Every search reads through a fresh read-only connection, so it does not contend with writers
    // for mutex_.
    sqlite3 *db = connect(path_, SQLITE_OPEN_READONLY, &error);
    if (!db)
        return nullptr;
    auto reader = std::make_shared<ReaderConnection>(db);
    {
        std::lock_guard lock(mutex_);
        if (!db_)
            return nullptr; // the reader closes its connection
        // Searches that have already been destroyed leave expired entries, which are pruned here
        // so the list does not grow without bound.
        std::erase_if(readers_, [](const auto &weak) { return weak.expired(); });
        readers_.push_back(reader);
    }
    return std::unique_ptr<IndexSearch>(new IndexSearch(reader, expression));
}

std::unique_ptr<IndexSearch> IndexSearch::openReadOnly(const QString &path, const QString &query, QString *error)
{
    QString reason;
    // This connection is never registered with a SearchIndex; only destroying the search closes
    // it.
    sqlite3 *db = QFileInfo(path).isFile() ? connect(path, SQLITE_OPEN_READONLY, &reason) : nullptr;
    if (db && !isOurIndex(db, &reason)) {
        sqlite3_close_v2(db);
        db = nullptr;
    }
    if (!db) {
        if (error)
            *error = reason.isEmpty() ? QStringLiteral("no index at %1").arg(path) : reason;
        return nullptr;
    }
    return std::unique_ptr<IndexSearch>(
        new IndexSearch(std::make_shared<ReaderConnection>(db), matchExpressionForQuery(query)));
}

IndexSearch::IndexSearch(std::shared_ptr<ReaderConnection> reader, const QString &matchExpression)
    : reader_(std::move(reader))
{
    const QByteArray expression = matchExpression.toUtf8();
    std::lock_guard lock(reader_->mutex);
    // An empty expression (a query with nothing to find) finishes the search at once, without any
    // statement being prepared.
    finished_ = expression.isEmpty()
        || sqlite3_prepare_v2(
               reader_->db(), "SELECT rowid FROM content WHERE content MATCH ?1", -1, &reader_->match, nullptr)
            != SQLITE_OK
        || sqlite3_prepare_v2(
               reader_->db(), "SELECT uri, path FROM documents WHERE id = ?1", -1, &reader_->lookup, nullptr)
            != SQLITE_OK;
    if (!finished_)
        sqlite3_bind_text(reader_->match, 1, expression.constData(), int(expression.size()), SQLITE_TRANSIENT);
}

IndexSearch::~IndexSearch() = default;

bool IndexSearch::findMatches(int maximum, std::chrono::milliseconds timeLimit, std::vector<IndexMatch> &matches)
{
    std::lock_guard lock(reader_->mutex);
    QElapsedTimer clock;
    clock.start();
    // A time limit of 0 ms returns no rows. found counts stepped rows, including those whose
    // document row is gone.
    for (int found = 0; !finished_ && found < maximum && clock.elapsed() < timeLimit.count(); ++found) {
        // close() on the reader sets match to null, so a search under a closed index simply
        // finishes.
        if (!reader_->match || sqlite3_step(reader_->match) != SQLITE_ROW) {
            finished_ = true;
            break;
        }
        IndexMatch match;
        match.id = sqlite3_column_int64(reader_->match, 0);
        sqlite3_reset(reader_->lookup);
        sqlite3_bind_int64(reader_->lookup, 1, match.id);
        // A hit whose documents row is missing is skipped and does not appear in `matches`.
        if (sqlite3_step(reader_->lookup) == SQLITE_ROW) {
            match.uri = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(reader_->lookup, 0)));
            match.path = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(reader_->lookup, 1)));
            matches.push_back(std::move(match));
        }
    }
    // True while more matches may remain, so the caller calls again for the next batch.
    return !finished_;
}

} // namespace platform::searchindex
