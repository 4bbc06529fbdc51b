// The main window's search over a library of 100,000 documents (titles,
// comments, 2,000 tags, 500 authors) with their text in the content index:
// the Enter that adds a tag token to two word tokens, measured to the list
// of the database half and to the list after the last content batch;
// beside it, in the same run, the same query by hand in SQL and the same
// full-text match by hand with its look-ups. Also the resident growth, the
// longest stall of the main thread and the suggestions' time per keystroke.

#include "browserdata/QWDataSourceManager.h"
#include "common/BenchHome.h"
#include "common/BenchLoad.h"
#include "common/BenchMemory.h"
#include "common/BenchTiming.h"
#include "contentindex/QWIndexManager.h"
#include "database/DataBaseEngine.h"
#include "documents/DocumentSections.h"
#include "platform/foundation/Dispatch.h"
#include "platform/objectstore/PersistentStore.h"
#include "platform/objectstore/PredicateSql.h"
#include "platform/searchindex/SearchIndex.h"
#include "platform/searchindex/Tokenizer.h"
#include "search/SearchRun.h"
#include "search/SearchSuggestions.h"
#include "support/SupportSettings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

using namespace platform::objectstore;

namespace {

// With 100,000 documents, tag 7 carries the 5,000 whose number leaves 7 after division by 20, plus
// those that draw it at random.
constexpr int documentCount = 100000;
constexpr int tagCount = 2000;
constexpr int authorCount = 500;
constexpr int vocabularySize = 400;
constexpr int wordsPerText = 40;
// Titles and comments draw from fewer words, so that a word search finds
// a few thousand documents by them.
constexpr int titleWords = 20;

// Words wrap at the vocabulary size, so wordOf(401) is w1x. The closing x keeps w1x from being a
// substring of w12x, which matters to the instr tests in the hand-written SQL.
QString wordOf(int n)
{
    return QStringLiteral("w%1x").arg(n % vocabularySize);
}

// Deterministic text: the same library in every run.
quint32 nextRandom(quint32 &state)
{
    // A linear congruential step that wraps modulo 2^32 by unsigned overflow and returns the top
    // 24 bits. From seed 7 the first call gives 4006077, so document 0's first title word is w17x.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Tags and authors are made first, then each document with its metadata, tags and author, with its
// text kept in memory. Only after one save are the records read back and added to the content
// index under their object URIs, and the index is then flushed.
void populate(DataBaseEngine &engine, platform::searchindex::SearchIndex &index)
{
    ManagedObjectContext &context = *engine.context();
    std::vector<std::shared_ptr<DBTag>> tags;
    for (int i = 0; i < tagCount; ++i)
        tags.push_back(engine.createTagByContext(QStringLiteral("tag %1").arg(i)));
    std::vector<std::shared_ptr<DBAuthor>> authors;
    for (int i = 0; i < authorCount; ++i)
        authors.push_back(engine.createAuthorByContext(QStringLiteral("author %1").arg(i)));
    quint32 state = 7;
    std::vector<std::pair<QString, QString>> texts;
    for (int i = 0; i < documentCount; ++i) {
        auto file = recordCast<DBFileInfo>(context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        auto metadata = recordCast<DBFileInfoMetadata>(
            context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfoMetadata")));
        file->setTitle(
            QStringLiteral("Document %1 %2 %3")
                .arg(i)
                .arg(wordOf(int(nextRandom(state) % titleWords)), wordOf(int(nextRandom(state) % titleWords))));
        file->setPath(QStringLiteral("/Documents/day/Document %1.pdf").arg(i));
        file->setPathExtension(QStringLiteral("pdf"));
        // Every twentieth document is in the trash; these are exactly the ones that also get tag
        // 0, so none of tag 7's 5,000 common documents is trashed.
        file->setIsTrash(i % 20 == 0);
        file->setMetadata(metadata.get());
        metadata->setComment(QStringLiteral("notes %1").arg(wordOf(int(nextRandom(state) % titleWords))));
        // The first twenty tags are common, the rest rare.
        file->addTagsObject(tags[size_t(i % 20)].get());
        // Zero, one or two extra tags, set by i % 3, are drawn from all 2,000.
        for (int k = 0; k < i % 3; ++k)
            file->addTagsObject(tags[size_t(nextRandom(state) % tagCount)].get());
        file->addAuthorsObject(authors[size_t(i % authorCount)].get());
        QString text;
        for (int w = 0; w < wordsPerText; ++w)
            text += wordOf(int(nextRandom(state))) + u' ';
        texts.emplace_back(file->path(), text);
    }
    QString error;
    if (!context.save(&error))
        std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
    // Records are matched back to their texts by the number in the title rather than by position:
    // Document 123 w4x w9x yields 123.
    const auto files = engine.queryRecordByName(QStringLiteral("DBFileInfo"));
    for (size_t i = 0; i < files.size(); ++i) {
        const auto *file = static_cast<DBFileInfo *>(files[i].get());
        index.addDocument(file->path(), file->objectID().uriRepresentation().toString(),
            texts[size_t(file->title().section(u' ', 1, 1).toInt())].second);
    }
    if (!index.flush(&error))
        std::fprintf(stderr, "index flush failed: %s\n", qPrintable(error));
}

qint64 countRows(sqlite3 *db, const QByteArray &sql, const std::function<void(sqlite3_stmt *)> &bind = {})
{
    sqlite3_stmt *statement = nullptr;
    // A failing prepare prints SQLite's message and returns -1; a step error simply ends the
    // count.
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "hand-written SQL: %s\n", sqlite3_errmsg(db));
        return -1;
    }
    if (bind)
        bind(statement);
    qint64 rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW)
        ++rows;
    sqlite3_finalize(statement);
    return rows;
}

// Keeps a document only when it is out of the trash and has a tag whose name equals the folded ?1;
// pl_fold comes from registerSqlFunctions.
const QByteArray tokenClauseSql = "f.a_isTrash = 0 AND EXISTS (SELECT 1 FROM j_DBFileInfo_tags j JOIN t_DBTag t ON "
                                  "t.pk = j.dst WHERE j.src = f.pk AND t.f_name = pl_fold(?1, 3))";

// Written from the tag, as a person who knows the tables would: the
// documents of that tag (by the folded copy the store keeps of its names),
// then the words in their titles or comments.
QByteArray databaseHalfSql()
{
    // The template is filled twice, with ?2 and ?3, so both words must occur in the folded title
    // or the comment.
    const QByteArray word = "(instr(pl_fold(f.a_title, 3), pl_fold(?%1, 3)) > 0 OR "
                            "instr(pl_fold(m.a_comment, 3), pl_fold(?%1, 3)) > 0)";
    // DISTINCT keeps a document once however many join rows reach it. The LEFT JOIN keeps
    // documents without metadata; for them the comment test is NULL, and the title test alone
    // decides.
    return "SELECT DISTINCT f.pk FROM t_DBTag t JOIN j_DBFileInfo_tags j ON j.dst = t.pk "
           "JOIN t_DBFileInfo f ON f.pk = j.src LEFT JOIN t_DBFileInfoMetadata m ON m.pk = f.r_metadata "
           "WHERE t.f_name = pl_fold(?1, 3) AND f.a_isTrash = 0 AND "
        + QByteArray(word).replace("%1", "2") + " AND " + QByteArray(word).replace("%1", "3");
}

// The full-text half by hand: the match, each hit's URI, then the record
// by its key with the token clause.
qint64 contentHalfByHand(
    sqlite3 *index, sqlite3 *library, const QString &tag, const QString &first, const QString &second)
{
    sqlite3_stmt *match = nullptr;
    sqlite3_stmt *uri = nullptr;
    sqlite3_stmt *record = nullptr;
    sqlite3_prepare_v2(index, "SELECT rowid FROM content WHERE content MATCH ?1", -1, &match, nullptr);
    sqlite3_prepare_v2(index, "SELECT uri FROM documents WHERE id = ?1", -1, &uri, nullptr);
    const QByteArray recordSql = "SELECT f.pk FROM t_DBFileInfo f WHERE f.pk = ?2 AND " + tokenClauseSql;
    sqlite3_prepare_v2(library, recordSql.constData(), -1, &record, nullptr);
    // Each word is quoted as its own phrase and joined by AND, so a row matches only if its text
    // holds both: "w1x" AND "w2x".
    const QByteArray expression = QStringLiteral("\"%1\" AND \"%2\"").arg(first, second).toUtf8();
    sqlite3_bind_text(match, 1, expression.constData(), -1, SQLITE_TRANSIENT);
    const QByteArray tagName = tag.toUtf8();
    qint64 kept = 0;
    while (sqlite3_step(match) == SQLITE_ROW) {
        // Both look-ups are reset before rebinding for each hit, and SQLITE_TRANSIENT makes SQLite
        // copy the bound text.
        sqlite3_reset(uri);
        sqlite3_bind_int64(uri, 1, sqlite3_column_int64(match, 0));
        // A rowid with no entry in documents is skipped rather than counted.
        if (sqlite3_step(uri) != SQLITE_ROW)
            continue;
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(uri, 0)));
        // The record key is the text after the URI's last p, so a URI ending in p42 gives key 42.
        const qint64 key = text.section(u'p', -1).toLongLong();
        sqlite3_reset(record);
        sqlite3_bind_text(record, 1, tagName.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(record, 2, key);
        kept += sqlite3_step(record) == SQLITE_ROW ? 1 : 0;
    }
    sqlite3_finalize(match);
    sqlite3_finalize(uri);
    sqlite3_finalize(record);
    return kept;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString libraryFolder = home.path() + QStringLiteral("/Paperloft 2 Library");
    QDir().mkpath(libraryFolder + QStringLiteral("/Index"));
    SupportSettings::setLibraryPath(libraryFolder);
    DataBaseEngine &engine = DataBaseEngine::dataBaseEngine();
    QString error;
    if (!engine.initDataBase(&error)) {
        std::fprintf(stderr, "cannot open the library: %s\n", qPrintable(error));
        return 1;
    }
    const auto index = QWIndexManager::indexManager().indexRef();
    if (!index) {
        std::fprintf(stderr, "no content index\n");
        return 1;
    }
    populate(engine, *index);
    // Pending writes and main-queue work from populating are finished here, so none of it lands
    // inside the timed searches.
    engine.writeToDiskAndWait();
    platform::dispatch::drainMainQueue();

    const QString tag = QStringLiteral("tag 7");
    const QString first = wordOf(1);
    const QString second = wordOf(2);
    DocumentSections sections;
    SearchRun::Host host;
    host.refill = [&] {
        sections.createDataAndFileDataByGroupSortSetting(QWDataSourceManager::shareDataSourceManager().dataSource());
    };
    double databaseHalf = 0;
    double whole = 0;
    double longestStall = 0;
    qsizetype shownAfterDatabase = 0;
    const qint64 residentBefore = residentKilobytes();
    for (int run = 0; run < 3; ++run) {
        SearchRun search(host);
        // The two word tokens are set and settled first, so the timed call measures only the
        // adding of the tag token.
        search.onSearchTextEditorDidChange({{SearchValue::Text, first}, {SearchValue::Text, second}});
        platform::dispatch::drainMainQueue();
        QElapsedTimer clock;
        clock.start();
        // The Enter that turns "#tag 7" into a token.
        search.onSearchTextEditorDidChange(
            {{SearchValue::Text, first}, {SearchValue::Text, second}, {SearchValue::Tag, tag}});
        // The time and list count taken straight after this synchronous call stand for the
        // database half; content results arrive in later main-queue turns.
        const double database = double(clock.nsecsElapsed()) / 1e6;
        shownAfterDatabase = QWDataSourceManager::shareDataSourceManager().dataSource()->count();
        // The stall starts at the database time, since that synchronous call also held the main
        // thread. Each loop turn then drains the queue and events once while the content search is
        // alive.
        double stall = database;
        while (search.globleContentSearchObject()) {
            QElapsedTimer turn;
            turn.start();
            platform::dispatch::drainMainQueue();
            QCoreApplication::processEvents();
            stall = std::max(stall, double(turn.nsecsElapsed()) / 1e6);
        }
        const double all = double(clock.nsecsElapsed()) / 1e6;
        // Times keep the best of the three runs, and the stall keeps the worst.
        databaseHalf = run == 0 ? database : std::min(databaseHalf, database);
        whole = run == 0 ? all : std::min(whole, all);
        longestStall = std::max(longestStall, stall);
    }
    const qint64 residentGrowth = residentKilobytes() - residentBefore;
    const qsizetype shown = QWDataSourceManager::shareDataSourceManager().dataSource()->count();

    sqlite3 *library = nullptr;
    // The hand-written queries open the same files read-only, with the store's connection settings
    // and pl_fold registered, so they run against the data the search saw.
    sqlite3_open_v2(
        (libraryFolder + QStringLiteral("/library.db")).toUtf8().constData(), &library, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(library, PersistentStore::kConnectionSettings, nullptr, nullptr, nullptr);
    registerSqlFunctions(library);
    sqlite3 *contentIndex = nullptr;
    sqlite3_open_v2(index->path().toUtf8().constData(), &contentIndex, SQLITE_OPEN_READONLY, nullptr);
    // The content table's custom tokenizer must be registered on this connection before MATCH can
    // use it.
    platform::searchindex::tokenizer::registerWith(contentIndex);
    const QByteArray sql = databaseHalfSql();
    const QByteArray tagBytes = tag.toUtf8(), firstBytes = first.toUtf8(), secondBytes = second.toUtf8();
    qint64 sqlRows = 0;
    const double bySql = bestMillisecondsOf([&] {
        sqlRows = countRows(library, sql, [&](sqlite3_stmt *statement) {
            sqlite3_bind_text(statement, 1, tagBytes.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(statement, 2, firstBytes.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(statement, 3, secondBytes.constData(), -1, SQLITE_TRANSIENT);
        });
    });
    qint64 ftsRows = 0;
    const double byFts
        = bestMillisecondsOf([&] { ftsRows = contentHalfByHand(contentIndex, library, tag, first, second); });
    sqlite3_close(contentIndex);
    sqlite3_close(library);

    SearchSuggestions suggestions;
    // Ten keystrokes, tag and author prefixes among them; the per-keystroke figure is the best
    // total divided by ten.
    const QStringList keystrokes {"#", "#t", "#ta", "#tag", "#tag ", "#tag 1", "#tag 12", "a", "au", "@aut"};
    const double typing = bestMillisecondsOf([&] {
        for (const QString &text : keystrokes)
            suggestions.doSearchValue(text);
    });

    std::printf("load average %s\n", qPrintable(loadAverage()));
    std::printf("database half (fetch and grouping)  %8.1f ms (%lld listed; goal under 100 ms, 1.5x of SQL)%s\n",
        databaseHalf, static_cast<long long>(shownAfterDatabase), databaseHalf < 100 ? "" : "  OVER");
    std::printf("  the same query by hand in SQL     %8.1f ms (%lld rows), ratio %.2f%s\n", bySql,
        static_cast<long long>(sqlRows), databaseHalf / bySql, databaseHalf / bySql <= 1.5 ? "" : "  OVER");
    std::printf("whole search, last content batch    %8.1f ms (%lld listed)\n", whole, static_cast<long long>(shown));
    // The whole search is set against SQL plus the full-text half, and OVER marks a ratio above
    // 1.5.
    std::printf("  SQL plus FTS5 match and look-ups  %8.1f ms (%lld content hits kept), ratio %.2f (goal 1.5x)%s\n",
        bySql + byFts, static_cast<long long>(ftsRows), whole / (bySql + byFts),
        whole / (bySql + byFts) <= 1.5 ? "" : "  OVER");
    std::printf("longest main-thread stall           %8.1f ms\n", longestStall);
    std::printf("resident growth over three searches %8.1f MB (goal under 40 MB)%s\n", residentGrowth / 1024.0,
        residentGrowth < 40 * 1024 ? "" : "  OVER");
    std::printf("suggestions per keystroke           %8.2f ms\n", typing / keystrokes.size());
    // The shared index and the engine are torn down before exit.
    QWIndexManager::closeShared();
    DataBaseEngine::resetForTesting();
    return 0;
}
