// Smart folders over a library of 100,000 documents: the rules of a 20-rule
// smart folder turned into a query and fetched, against the same query
// written by hand as SQL and run with plain SQLite in the same run; the
// stored folder selected as the side bars list it (rules read from the
// archive, fetched, wrapped as the grid's items), and the resident memory
// over ten selections; and the decoding of 10,000 stored rule archives.
// Prints each time and the ratio.

#include "browserdata/QWItemData.h"
#include "common/BenchHome.h"
#include "common/BenchMemory.h"
#include "common/BenchTiming.h"
#include "database/DataBaseEngine.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/objectstore/PersistentStore.h"
#include "search/QWSmartDataExport.h"
#include "search/SmartFolderListing.h"
#include "support/SupportSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <functional>

using namespace platform::objectstore;

namespace {

// Sizes of the generated library. populate derives each document's folder, tags, author and flags
// from its index taken modulo these counts.
constexpr int documentCount = 100000;
constexpr int tagCount = 500;
constexpr int authorCount = 200;
constexpr int folderCount = 50;
constexpr int archiveCount = 10000;

// Anchor for all document dates. Document i is created i × 600 s after it, modified i × 700 s
// after it and imported i × 300 s after it, so document 99,999 is created about 694 days later.
const QDateTime baseDate(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);

// Folders 0 to 9 hold the others: folder f > 9 lies in folder f % 10.
struct Library {
    // Kept in creation order, so folders[f] is folder f. handWrittenSql and main look folders up
    // by this index.
    std::vector<std::shared_ptr<DBNode>> folders;
};

// Fills the store through one context and saves once at the end. A failed save is only printed,
// and the folders are returned either way.
Library populate(DataBaseEngine &engine)
{
    Library library;
    ManagedObjectContext &context = *engine.context();
    // Parents are made first. Folder 13 is created after folder 3, so folders[13 % 10] already
    // exists when 13 is put inside it.
    for (int i = 0; i < folderCount; ++i) {
        auto folder = engine.createDBNode();
        folder->setTitle(QStringLiteral("Folder %1").arg(i));
        folder->setType(DBNode::Folder);
        if (i >= 10)
            folder->setParent(library.folders[size_t(i % 10)].get());
        library.folders.push_back(folder);
    }
    std::vector<std::shared_ptr<DBTag>> tags;
    for (int i = 0; i < tagCount; ++i)
        tags.push_back(engine.createTagByContext(QStringLiteral("tag %1").arg(i)));
    std::vector<std::shared_ptr<DBAuthor>> authors;
    for (int i = 0; i < authorCount; ++i)
        authors.push_back(engine.createAuthorByContext(QStringLiteral("author %1").arg(i)));
    const QStringList extensions {"pdf", "pdf", "pdf", "docx", "txt", "jpg", "md"};
    // Each property follows from i. For i = 65 the extension is pdf (65 % 7 = 2), it is not index
    // and not trash, it lies in folder 15 (inside folder 5), its comment is "secret notes", its
    // label is 1, its rate is 5, and it has one tag and author 65.
    for (int i = 0; i < documentCount; ++i) {
        auto file = recordCast<DBFileInfo>(context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        auto metadata = recordCast<DBFileInfoMetadata>(
            context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfoMetadata")));
        file->setTitle(QStringLiteral("Document %1").arg(i));
        file->setPathExtension(extensions.at(i % extensions.size()));
        // Every ninth document is an index document with a path under /data/source0 to
        // /data/source3. The rest get a dated Documents path.
        file->setIsIndex(i % 9 == 0);
        file->setPath(i % 9 == 0 ? QStringLiteral("/data/source%1/Document %2").arg(i % 4).arg(i)
                                 : QStringLiteral("/Documents/Jan 01, 2024/Document %1").arg(i));
        file->setIsTrash(i % 20 == 0);
        // Every eleventh document stays outside any folder, which the hand query's r_node IS NOT
        // NULL filters out.
        if (i % 11 != 0)
            file->setNode(library.folders[size_t(i % folderCount)].get());
        file->setMetadata(metadata.get());
        metadata->setComment(i % 13 == 0 ? QStringLiteral("secret notes") : QStringLiteral("notes"));
        metadata->setFrom(QStringLiteral("/home/user/in/Document %1").arg(i));
        // Sizes step by 4096 bytes from 0 up to 999 × 4096. So the size bounds of 512 and
        // 524,288,000 bytes exclude only the zero-sized documents, those with i % 1000 = 0.
        metadata->setFileSize(qint64(i % 1000) * 4096);
        metadata->setLabel(i % 8);
        metadata->setRate(i % 6);
        metadata->setDateCreated(baseDate.addSecs(qint64(i) * 600));
        metadata->setDateModified(baseDate.addSecs(qint64(i) * 700));
        metadata->setDateImported(baseDate.addSecs(qint64(i) * 300));
        // Document i gets i % 4 tags, so every fourth document has none and fails the hand query's
        // EXISTS on tags. The stride of 131 keeps the up to three tags of one document distinct.
        for (int k = 0; k < i % 4; ++k)
            file->addTagsObject(tags[size_t((i * 7 + k * 131) % tagCount)].get());
        file->addAuthorsObject(authors[size_t(i % authorCount)].get());
    }
    QString error;
    if (!context.save(&error))
        std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
    return library;
}

// Arguments come in the order key path, operator, value, title.
SmartRowData rule(const char *left, const char *center, const QVariant &right, const char *title)
{
    return {QString::fromUtf8(left), QString::fromUtf8(center), right, QString::fromUtf8(title)};
}

// Each rule is matched by one condition of handWrittenSql. The size values 0.5 at Index 0 and
// 500.0 at Index 1 appear there as 512 and 524,288,000 bytes, pathExtension == 1 appears as 'pdf',
// documentSource == "0" as a_isIndex = 0, and source != 0 as r_node IS NOT NULL.
SmartFolderData twentyRules(qint64 folderID)
{
    const QDateTime day(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
    return {
        {
            rule("title", "DONTCONTAINS", "zzz", "Title"),
            rule("title", "BEGINSWITH[cd]", "document", "Title"),
            rule("metadata.comment", "DONTCONTAINS", "secret", "Description"),
            rule("metadata.from", "CONTAINS[cd]", "/home/", "From"),
            rule("metadata.fileSize", ">", QVariantMap {{"Size", 0.5}, {"Index", 0}}, "Size"),
            rule("metadata.fileSize", "<", QVariantMap {{"Size", 500.0}, {"Index", 1}}, "Size"),
            rule("metadata.label", "!=", 7, "Label"),
            rule("metadata.rate", ">", 0, "Rating"),
            rule("metadata.rate", "<", 5, "Rating"),
            rule("tags", "!=", "tag 1", "Tag"),
            rule("tags", "!=", "", "Tag"),
            rule("authors", "!=", "author 3", "Author"),
            rule("pathExtension", "==", 1, "File Type"),
            rule("documentSource", "==", "0", "DocumentSource"),
            rule("metadata.dateCreated", "ISINTHELAST", QVariantMap {{"IntValue", 5}, {"Index", 2}}, "Date Created"),
            rule("metadata.dateImported", "!=", QVariantMap {{"Date", day}}, "Date Imported"),
            rule("metadata.dateModified", "BEFORE", QVariantMap {{"Date", day.addYears(2)}}, "Date Last Modified"),
            rule("metadata.dateCreated", "AFTER", QVariantMap {{"Date", day.addYears(-1)}}, "Date Created"),
            rule("source", "!=", 0, "Collection"),
            rule("source", "==", folderID, "Collection"),
        },
        true};
}

// The same query as a person would write it for the store's tables.
QByteArray handWrittenSql(const SmartCalendar &calendar, const Library &library)
{
    // Converts a date to the seconds the hand-written comparisons use, which are seconds since the
    // Unix epoch less a fixed offset.
    auto seconds = [](const QDateTime &date) { return QByteArray::number(date.toSecsSinceEpoch() - 978307200); };
    const QDate today = calendar.now.toTimeZone(calendar.zone).date();
    // ISINTHELAST with IntValue 5 at Index 2 is written here as five calendar months back to the
    // same day. For a now on the 15th, the first of the month moved back five months and then
    // forward 14 days lands on the 15th five months earlier, at local midnight. The range runs up
    // to the start of tomorrow.
    const QDateTime fiveMonthsBack
        = QDate(today.year(), today.month(), 1).addMonths(-5).addDays(today.day() - 1).startOfDay(calendar.zone);
    const QDateTime tomorrow = today.addDays(1).startOfDay(calendar.zone);
    // The rules' fixed noon UTC day is taken to its calendar day in the calendar's zone. So != on
    // dateImported becomes "outside that local day", and AFTER one year earlier becomes "from the
    // start of the following day".
    const QDate day = QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC).toTimeZone(calendar.zone).date();
    QByteArray folders;
    // Folder 3 and the four folders populate puts inside it, 13, 23, 33 and 43, are all counted
    // for the rule on folder 3's ID.
    for (int f : {3, 13, 23, 33, 43})
        folders += (folders.isEmpty() ? "" : ",") + QByteArray::number(library.folders[size_t(f)]->nodeID());
    // All conditions are joined with AND, with f.a_isTrash = 0 added, which no rule names.
    return "SELECT f.* FROM t_DBFileInfo f JOIN t_DBFileInfoMetadata m ON m.pk = f.r_metadata "
           "WHERE f.a_isTrash = 0 AND f.r_node IN (SELECT pk FROM t_DBNode WHERE a_nodeID IN ("
        + folders
        + ")) "
          "AND f.a_title NOT LIKE '%zzz%' AND f.a_title LIKE 'document%' AND m.a_comment NOT LIKE '%secret%' "
          "AND m.a_from LIKE '%/home/%' AND m.a_fileSize > 512 AND m.a_fileSize < 524288000 "
          "AND m.a_label != 7 AND m.a_rate > 0 AND m.a_rate < 5 "
          "AND NOT EXISTS (SELECT 1 FROM j_DBFileInfo_tags j JOIN t_DBTag t ON t.pk = j.dst "
          "WHERE j.src = f.pk AND t.a_name = 'tag 1') "
          "AND EXISTS (SELECT 1 FROM j_DBFileInfo_tags j WHERE j.src = f.pk) "
          "AND NOT EXISTS (SELECT 1 FROM j_DBAuthor_fileInfos j JOIN t_DBAuthor a ON a.pk = j.src "
          "WHERE j.dst = f.pk AND a.a_name = 'author 3') "
          "AND f.a_pathExtension = 'pdf' AND f.a_isIndex = 0 "
          "AND m.a_dateCreated >= "
        + seconds(fiveMonthsBack) + " AND m.a_dateCreated < " + seconds(tomorrow) + " AND (m.a_dateImported < "
        + seconds(day.startOfDay(calendar.zone))
        + " OR m.a_dateImported >= " + seconds(day.addDays(1).startOfDay(calendar.zone)) + ") AND m.a_dateModified < "
        + seconds(day.addYears(2).startOfDay(calendar.zone)) + " AND m.a_dateCreated >= "
        + seconds(day.addYears(-1).addDays(1).startOfDay(calendar.zone)) + " AND f.r_node IS NOT NULL";
}

// Steps through every row and touches each column value, so the direct run pays for reading values
// as a fetch does. It returns −1 when the SQL does not prepare, and main then reports that the two
// queries disagree.
qint64 runDirect(sqlite3 *db, const QByteArray &sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "hand-written SQL: %s\n", sqlite3_errmsg(db));
        return -1;
    }
    qint64 rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int column = 0; column < sqlite3_column_count(statement); ++column)
            (void)sqlite3_column_value(statement, column);
        ++rows;
    }
    sqlite3_finalize(statement);
    return rows;
}

// Decoding stored rule archives of 1 to 5 rules, as a side bar reads them.
void measureDecoding(const SmartFolderData &rules, const char *when)
{
    // Archives are built outside the timing. Each keeps the first 1 + i % 5 rules (archive 7 keeps
    // 3) and gets its own first value, so no two archives are identical.
    QList<QByteArray> archives;
    for (int i = 0; i < archiveCount; ++i) {
        SmartFolderData stored = rules;
        stored.SmartData.resize(1 + i % 5);
        stored.SmartData.first().Right = QStringLiteral("report %1").arg(i);
        archives.append(stored.archivedData());
    }
    int decoded = 0;
    const double decoding = bestMillisecondsOf([&] {
        // Reset on every call, so the printed count is from one pass however often the timing
        // helper runs the lambda.
        decoded = 0;
        for (const QByteArray &archive : archives) {
            SmartFolderData data;
            QString reason;
            // Failure reasons are collected but not printed. Only the count of successes shows a
            // failed decode.
            decoded += SmartFolderData::fromArchivedData(archive, &data, &reason) ? 1 : 0;
        }
    });
    std::printf("decoding %d stored archives of 1 to 5 rules, %s: %.1f ms (%d read; goal under 100 ms)%s\n",
        archiveCount, when, decoding, decoded, decoding < 100 ? "" : "  OVER");
}

// A stored 20-rule folder selected as the side bars list it, against the
// hand-written query; and the memory ten selections leave behind.
void measureSelection(
    DataBaseEngine &engine, const SmartFolderData &rules, const SmartCalendar &calendar, double direct)
{
    // A new smart folder record holding the rules as an archive. Each selection reads them back
    // from it.
    auto folder
        = recordCast<DBSmartFolder>(engine.context()->insertNewObjectForEntityForName(QStringLiteral("DBSmartFolder")));
    folder->setType(DBNode::SmartFolder);
    folder->setTitle(QStringLiteral("Twenty rules"));
    folder->setData(rules.archivedData());
    qsizetype shown = 0;
    // One selection builds the listing from the folder's stored rules under the calendar, then
    // wraps each document as a QWItemData grid item. The items are dropped when the call ends.
    const auto select = [&] {
        const SmartFolderListing listing = smartFolderListing(folder.get(), calendar);
        QList<QWBrowserItemPtr> items;
        items.reserve(qsizetype(listing.documents.size()));
        for (const auto &document : listing.documents)
            items.append(std::make_shared<QWItemData>(document));
        shown = items.size();
    };
    const double selecting = bestMillisecondsOf(select);
    std::printf("20-rule smart folder selected: archive, query, fetch, items %8.1f ms (%lld items)\n", selecting,
        static_cast<long long>(shown));
    // OVER when the ratio to the hand query's time from main exceeds 2, or the time reaches 300
    // ms.
    std::printf("  ratio to the hand-written SQL %.2f (goal 2x), time goal under 300 ms%s\n", selecting / direct,
        selecting / direct <= 2 && selecting < 300 ? "" : "  OVER");
    // Resident kilobytes before and after ten further selections, printed in MB. A flat value
    // means selections leave nothing behind.
    const qint64 before = residentKilobytes();
    for (int run = 0; run < 10; ++run)
        select();
    std::printf("  resident memory over ten more selections: %+.1f MB (goal flat)\n",
        double(residentKilobytes() - before) / 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir home;
    // The whole library lives in a temporary home, which is removed when home goes out of scope.
    useBenchHome(home.path());
    const QString libraryFolder = home.path() + QStringLiteral("/Paperloft 2 Library");
    QDir().mkpath(libraryFolder);
    SupportSettings::setLibraryPath(libraryFolder);
    DataBaseEngine &engine = DataBaseEngine::dataBaseEngine();
    QString error;
    if (!engine.initDataBase(&error)) {
        std::fprintf(stderr, "cannot open the library: %s\n", qPrintable(error));
        return 1;
    }
    // Decoding is measured on an empty store with folder ID 1, and again at the end with the real
    // rules and the library open.
    measureDecoding(twentyRules(1), "before the library is filled");
    const Library library = populate(engine);
    // The documents are written out and the main queue drained before any timing, so the queries
    // read the saved library.
    engine.writeToDiskAndWait();
    platform::dispatch::drainMainQueue();

    // A fixed now, zone and first weekday, so the relative dates of the rules and of
    // handWrittenSql agree in every run.
    const SmartCalendar calendar {
        QDateTime(QDate(2025, 3, 15), QTime(12, 0), Qt::UTC), QTimeZone("Europe/Berlin"), Qt::Monday};
    const SmartFolderData rules = twentyRules(library.folders[3]->nodeID());
    size_t ourCount = 0;
    // Each timed run converts the rules to predicate text, parses it and fetches, so all three
    // steps are in the ratio.
    const double ours = bestMillisecondsOf([&] {
        const QString text = QWSmartDataExport::smartStringFromData(rules, calendar);
        ourCount = engine.queryRecordByName(QStringLiteral("DBFileInfo"), Predicate::parse(text)).size();
    });

    sqlite3 *db = nullptr;
    // A second, read-only connection to the store's file. Only the hand query uses it, and it is
    // closed before the selection measures.
    sqlite3_open_v2(
        (libraryFolder + QStringLiteral("/library.db")).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // The store's own connection settings, so that the ratio does not
    // measure a difference of page cache.
    sqlite3_exec(db, platform::objectstore::PersistentStore::kConnectionSettings, nullptr, nullptr, nullptr);
    const QByteArray sql = handWrittenSql(calendar, library);
    qint64 directCount = 0;
    const double direct = bestMillisecondsOf([&] { directCount = runDirect(db, sql); });
    sqlite3_close(db);
    std::printf("20-rule smart folder: rules to text, parse and fetch %8.1f ms (%zu documents)\n", ours, ourCount);
    std::printf("  the same query by hand in SQL                      %8.1f ms (%lld documents)\n", direct,
        static_cast<long long>(directCount));
    // OVER when our query takes more than 1.5 times the hand query.
    std::printf("  ratio %.2f (goal 1.5x)%s\n", ours / direct, ours / direct <= 1.5 ? "" : "  OVER");
    if (qint64(ourCount) != directCount)
        std::printf("  the two queries disagree\n");

    measureSelection(engine, rules, calendar, direct);
    measureDecoding(rules, "with the library open");
    // Tears down the shared engine before the temporary home is removed on return.
    DataBaseEngine::resetForTesting();
    return 0;
}
