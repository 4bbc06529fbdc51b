#pragma once

#include "platform/searchindex/QueryParser.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct sqlite3;

namespace platform::searchindex {

class IndexSearch;
class ReaderConnection;

// The full-text index of the library's documents, in one SQLite file. Each
// document is known by the path it was read from and carries the string
// its owner gave it (the "URI" of its record). Ids start at 1 and are never
// given twice in one file, so a stale id can never remove another
// document. Changes collect in one transaction until flush commits them;
// searches read on connections of their own and see what was committed.
// Thread-safe.
class SearchIndex {
public:
    // Text kept per document; the rest of a longer text is not searched.
    static constexpr qsizetype kMaxTextBytes = 2 * 1024 * 1024;

    struct OpenResult {
        std::shared_ptr<SearchIndex> index;
        QString error;
    };
    // An existing index; fails for a file that is not one of ours or is
    // damaged, without changing it.
    static OpenResult open(const QString &path);
    // A new empty index whose first id is `firstID`, replacing nothing: the
    // file must not exist.
    static OpenResult create(const QString &path, qint64 firstID = 1);
    // Removes the index file and the files SQLite keeps beside it.
    static bool removeFiles(const QString &path, QString *error = nullptr);

    ~SearchIndex();
    SearchIndex(const SearchIndex &) = delete;
    SearchIndex &operator=(const SearchIndex &) = delete;

    QString path() const { return path_; }

    // Adds the text of the document read from `path`, replacing what was
    // indexed for that path (the document keeps its id). 0 with `error` set
    // on failure.
    qint64 addDocument(const QString &path, const QString &uri, const QString &text, QString *error = nullptr);
    // What a removal owes the removed text: a document that left the library
    // must leave no copy of its words in the file, and the next purge
    // erases them; one indexed again at once may leave them for later.
    enum class Removal { Erase, Replace };
    // False when there is no such document or it cannot be removed.
    bool removeDocument(qint64 id, Removal removal = Removal::Erase);
    // Empty for an unknown id.
    QString documentURI(qint64 id);
    // Every id in the index, committed or not.
    std::vector<qint64> documentIDs();
    // The id the next new document would get.
    qint64 nextDocumentID();

    // Commits what was added and removed since the last flush; on failure
    // those changes are dropped and the index is as it was at that flush.
    bool flush(QString *error = nullptr);
    // Whether erased removals are committed that no purge has followed yet;
    // the file remembers it, so a purge cut short by the program's end is
    // still owed when the file is opened again.
    bool purgeOwed();
    // Commits, then rewrites the index so that the file keeps no copy of
    // the words of the documents removed so far: removed rows are zeroed
    // where they lay, the text search's segments are merged without them and
    // the write-ahead log is emptied. Costs a rewrite of the whole index, so
    // it is done once after a batch of removals, off the interface thread.
    // False with `error` set when a step failed or `cancel` was set
    // meanwhile; it stays owed.
    bool purge(QString *error = nullptr, const std::atomic_bool *cancel = nullptr);
    // Drops uncommitted changes, ends every open search and closes the file;
    // afterwards every operation fails and searches find nothing more.
    void close();
    bool isOpen() const;
    // Starts copying what is committed of the log into the file on a thread
    // of its own, so that the close, which copies the rest and waits for the
    // disk, finds little left; the close waits for the copy.
    void mergeLogAhead();

    // A search of committed documents on a read connection of its own, with
    // query words as matchExpressionForQuery reads them. Null when closed.
    std::unique_ptr<IndexSearch> search(const QString &query);
    // The same for terms each taken as written.
    std::unique_ptr<IndexSearch> search(const QueryTerms &terms);

private:
    SearchIndex(QString path, sqlite3 *db);
    std::unique_ptr<IndexSearch> searchExpression(const QString &expression);
    bool begin(QString *error);
    bool commitLocked(QString *error);
    bool runCommitted(const char *sql, QString *error);
    // The id of the document read from `path`, added when new; 0 on failure.
    qint64 documentIDForPath(const QByteArray &path, const QByteArray &uri);
    void closeReaders();

    const QString path_;
    mutable std::mutex mutex_;
    sqlite3 *db_ = nullptr;
    bool inTransaction_ = false;
    std::vector<std::weak_ptr<ReaderConnection>> readers_;
    std::thread logMerge_;
};

// One document found by a search.
struct IndexMatch {
    qint64 id = 0;
    QString uri;
    QString path;
};

// One query over an index, read in steps. Not thread-safe; the index may
// end it from another thread at any time, after which it finds no more.
class IndexSearch {
public:
    // A search of the index file at `path`, opened read-only; for programs
    // that read an index another process writes. Null with `error` set when
    // the file cannot be opened.
    static std::unique_ptr<IndexSearch> openReadOnly(const QString &path, const QString &query, QString *error);

    ~IndexSearch();
    IndexSearch(const IndexSearch &) = delete;
    IndexSearch &operator=(const IndexSearch &) = delete;

    // Appends up to `maximum` further matches, giving up after about
    // `timeLimit`; false once the search has no further matches.
    bool findMatches(int maximum, std::chrono::milliseconds timeLimit, std::vector<IndexMatch> &matches);

private:
    friend class SearchIndex;
    // `expression` is a MATCH expression; empty finds nothing.
    IndexSearch(std::shared_ptr<ReaderConnection> reader, const QString &expression);

    std::shared_ptr<ReaderConnection> reader_;
    bool finished_ = false;
};

} // namespace platform::searchindex
