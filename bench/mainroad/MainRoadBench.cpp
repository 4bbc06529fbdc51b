// The document view's road from a selection to its sections, over a warm
// library of 100,000 documents: each grouping or board against one direct
// SQL query returning the same documents in the same order, with the
// browser's title comparison registered as a collation; both answers are
// checked to agree.
//   bench_mainroad [documents]
#include "common/BenchLibrary.h"
#include "common/BenchMemory.h"
#include "common/BenchTiming.h"

#include "browserdata/QWDataSourceManager.h"
#include "browserdata/QWSortFunctions.h"
#include "browserdata/QWViewSizeManager.h"
#include "database/DataBaseEngine.h"
#include "documents/DocumentSections.h"
#include "documents/NodeDocuments.h"
#include "import/QWFileFormatManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "support/SupportSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <vector>

using namespace platform::objectstore;

namespace {

using Keys = std::vector<qint64>;

// Titles mix ASCII, accented and Greek words, so the title comparison is exercised beyond plain
// ASCII.
const QStringList kWords {QStringLiteral("annual"), QStringLiteral("budget"), QStringLiteral("contract"),
    QStringLiteral("draft"), QStringLiteral("Ελλάδα"), QStringLiteral("invoice"), QStringLiteral("minutes"),
    QStringLiteral("notes"), QStringLiteral("offer"), QStringLiteral("plan"), QStringLiteral("report"),
    QStringLiteral("summary"), QStringLiteral("Zürich"), QStringLiteral("ärger")};
// The extensions include an upper-case one, one with no known kind and an empty one, which
// kind_name turns into NULL.
const QStringList kExtensions {QStringLiteral("pdf"), QStringLiteral("PDF"), QStringLiteral("docx"),
    QStringLiteral("xlsx"), QStringLiteral("txt"), QStringLiteral("jpg"), QStringLiteral("zzz"), QString()};

// Documents of varied titles, kinds, dates, flags and authors, saved in
// batches as imports leave them.
void seed(int documents, const QDateTime &now)
{
    DataBaseEngine &engine = DataBaseEngine::dataBaseEngine();
    ManagedObjectContext &context = *engine.context();
    std::vector<std::shared_ptr<DBAuthor>> authors;
    // Creates 500 authors; every third document gets author i % 500.
    for (int i = 0; i < 500; ++i)
        authors.push_back(engine.createAuthorByContext(QStringLiteral("Author %1").arg(i)));
    for (int i = 0; i < documents; ++i) {
        auto file = recordCast<DBFileInfo>(context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        auto metadata = recordCast<DBFileInfoMetadata>(
            context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfoMetadata")));
        // The extension cycles every 8 documents.
        const QString extension = kExtensions.at(i % kExtensions.size());
        file->setTitle(QStringLiteral("%1 %2").arg(kWords.at((i * 7) % kWords.size())).arg(i));
        file->setPath(QStringLiteral("Documents/Jan 01, 2024/doc%1.%2").arg(i).arg(extension));
        file->setPathExtension(extension);
        // Every 50th document is trashed; every query below leaves it out through a_isTrash = 0.
        file->setIsTrash(i % 50 == 0);
        file->setMetadata(metadata.get());
        // i * 7919 modulo 200,000,000 spreads the sizes: document 3 has 23,757 bytes.
        metadata->setFileSize(qint64(i) * 7919 % 200000000);
        // Each document is 337 s older than the previous one. Document 1000 was imported 337,000 s
        // (about 3.9 days) before now, and 100,000 documents reach back about 390 days, past the
        // last threshold of 365.
        metadata->setDateImported(now.addSecs(-qint64(i) * 337));
        // Every 11th document gets (i / 11) % 9, a value from 0 to 8: document 22 gets 2, and
        // document 0 gets 0 and stays unflagged.
        metadata->setLabel(i % 11 == 0 ? (i / 11) % 9 : 0);
        if (i % 3 == 0)
            file->addAuthorsObject(authors.at(size_t(i) % authors.size()).get());
        // Writes to disk after every 10,000 documents, so they are saved in batches.
        if (i % 10000 == 9999)
            engine.writeToDiskAndWait();
    }
    engine.writeToDiskAndWait();
}

// The keys of the documents in section order.
Keys keysOf(const QList<QWSectionDataPtr> &sections)
{
    // Each entry is a document item, an author, or a map whose "Items" list holds documents, as
    // the flagged board gives them. The keys keep section order.
    Keys keys;
    for (const QWSectionDataPtr &section : sections)
        for (const QVariant &data : section->datas()) {
            if (const QWItemDataPtr item = data.value<QWItemDataPtr>())
                keys.push_back(item->data()->primaryKey());
            else if (const DBAuthorPtr author = data.value<DBAuthorPtr>())
                keys.push_back(author->primaryKey());
            else
                for (const QVariant &flagged : data.toMap().value(QStringLiteral("Items")).toList())
                    keys.push_back(flagged.value<QWItemDataPtr>()->data()->primaryKey());
        }
    return keys;
}

// A read-only connection to the library with the functions the queries
// need: the browser's title comparison, the first-letter group and the
// kind of an extension.
class DirectSql {
public:
    explicit DirectSql(const QString &path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr);
        // Asks for aligned UTF-16 in native order, so the bytes can be read as QChar directly.
        // Lengths arrive in bytes and are halved to give QChar counts.
        sqlite3_create_collation_v2(db_, "TITLE_ORDER", SQLITE_UTF16_ALIGNED, nullptr, &natural, nullptr);
        sqlite3_create_function_v2(db_, "first_letter", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &firstLetter,
            nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(
            db_, "kind_name", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &kindName, nullptr, nullptr, nullptr);
    }
    ~DirectSql() { sqlite3_close(db_); }

    // Returns the first column of every row, in order. The bindings are bound as doubles at
    // positions 1, 2 and so on. On a prepare error it prints the message and returns an empty
    // list, which measure counts as a disagreement.
    Keys keys(const QString &sql, const QVariantList &bindings = {}) const
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "SQL: %s\n", sqlite3_errmsg(db_));
            return {};
        }
        for (int i = 0; i < bindings.size(); ++i)
            sqlite3_bind_double(statement, i + 1, bindings.at(i).toDouble());
        Keys keys;
        while (sqlite3_step(statement) == SQLITE_ROW)
            keys.push_back(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
        return keys;
    }

private:
    static int natural(void *, int lengthA, const void *a, int lengthB, const void *b)
    {
        return naturalCompare(QStringView(static_cast<const QChar *>(a), lengthA / 2),
            QStringView(static_cast<const QChar *>(b), lengthB / 2));
    }
    static QString text(sqlite3_value *value)
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(value)));
    }
    // An empty value becomes SQL NULL, which the queries sort last with IS NULL. SQLITE_TRANSIENT
    // makes SQLite copy the text, because utf8 is freed on return.
    static void result(sqlite3_context *context, const QString &value)
    {
        if (value.isEmpty()) {
            sqlite3_result_null(context);
            return;
        }
        const QByteArray utf8 = value.toUtf8();
        sqlite3_result_text(context, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    static void firstLetter(sqlite3_context *context, int, sqlite3_value **values)
    {
        const QString title = text(values[0]);
        // Returns the first QChar upper-cased; an empty title gives NULL.
        result(context, title.isEmpty() ? QString() : QString(title.front().toUpper()));
    }
    static void kindName(sqlite3_context *context, int, sqlite3_value **values)
    {
        const QString extension = text(values[0]);
        // Takes the kind from the program's format manager, so the names match those the grouping
        // uses.
        result(context,
            extension.isEmpty() ? QString() : QWFileFormatManager::fileFormatManager().kindNameByExtenstion(extension));
    }

    sqlite3 *db_ = nullptr;
};

// Selects live documents only; the trailing space lets each query append AND or ORDER BY.
const QString kLiveDocuments
    = QStringLiteral("FROM t_DBFileInfo f JOIN t_DBFileInfoMetadata m ON m.r_fileInfo = f.pk WHERE f.a_isTrash = 0 ");

struct Figure {
    const char *name = nullptr;
    double first = 0;
    double ours = 0;
    double sql = 0;
    bool agree = false;
};

// The ratio is 0 when the SQL time is 0, which keeps the division defined.
void print(const Figure &figure)
{
    std::printf("%-28s %9.1f ms (first %7.1f)   SQL %8.1f ms   ratio %5.2f   %s\n", figure.name, figure.ours,
        figure.first, figure.sql, figure.sql > 0 ? figure.ours / figure.sql : 0.0, figure.agree ? "agree" : "DIFFER");
}

// Groups the library's live documents as a selection of Documents does.
QList<QWSectionDataPtr> groupDocuments(DocumentSections &sections, int groupType)
{
    QWDataSourceManager &shown = QWDataSourceManager::shareDataSourceManager();
    NodeContent documents;
    documents.nodeType = QWNodeTypeDocuments;
    // The plan for the Documents node gives the items placed in the shared data source.
    shown.addSource(NodeDocuments::planForNode(documents).items);
    // GroupType chooses the grouping. The keys are passed as the call reads them, FilAscending
    // included.
    sections.createDataAndFileDataByGroupSortSetting(shown.dataSource(),
        QVariantMap {{QStringLiteral("GroupType"), groupType}, {QStringLiteral("GroupAscending"), true},
            {QStringLiteral("FileType"), 1}, {QStringLiteral("FilAscending"), true}});
    return sections.sections();
}

Figure measure(const char *name, const std::function<Keys()> &ours, const std::function<Keys()> &sql)
{
    Figure figure;
    figure.name = name;
    Keys ourKeys, sqlKeys;
    // The first run reads what the library has not yet handed out; the best
    // of the rest says what the code costs.
    figure.first = millisecondsOf([&] { ourKeys = ours(); });
    figure.ours = bestMillisecondsOf([&] { ourKeys = ours(); });
    figure.sql = bestMillisecondsOf([&] { sqlKeys = sql(); });
    // Agreement needs the same keys in the same order and at least one key, so two empty answers
    // do not agree.
    figure.agree = !ourKeys.empty() && ourKeys == sqlKeys;
    if (!figure.agree)
        std::fprintf(stderr, "%s: %zu documents against %zu\n", name, ourKeys.size(), sqlKeys.size());
    return figure;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number.
    const int documents = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir home;
    const QString library = useBenchLibrary(home.path());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Fixed, so the seed's import dates and the day thresholds below share one now.
    platform::clock::setFixedNow(now);

    QString error;
    if (!DataBaseEngine::dataBaseEngine().initDataBase(&error))
        qFatal("cannot open the library: %s", qPrintable(error));
    seed(documents, now);
    // Warm: the store reopened and read once.
    platform::dispatch::drainMainQueue();
    // Dropped and reopened after the queue drains, so the first grouping below reads from a store
    // that has read nothing yet.
    DataBaseEngine::resetForTesting();
    if (!DataBaseEngine::dataBaseEngine().initDataBase(&error))
        qFatal("cannot reopen the library: %s", qPrintable(error));
    QWViewSizeManager::viewSizeManager().setItemViewType(ItemViewType::Documents);
    DocumentSections sections;
    // Memory is read before and after the first grouping by title, which is that first read.
    const qint64 residentBefore = residentKilobytes();
    groupDocuments(sections, 1);
    const qint64 residentShown = residentKilobytes();

    const DirectSql sql(library + QStringLiteral("/library.db"));
    // The thresholds are the starts of days 0, 1, 7, 30 and 365 from today, in reference seconds,
    // bound as ?1 to ?5.
    const DayClock day = DayClock::current();
    QVariantList thresholds;
    for (int days : {0, 1, 7, 30, 365})
        thresholds.append(platform::clock::toReferenceSeconds(day.startOfDay(days)));

    std::printf("%d documents\n", documents);
    print(measure(
        "group by date imported", [&] { return keysOf(groupDocuments(sections, 7)); },
        [&] {
            // A document goes to the first bucket whose threshold it is later than, 0 to 4, or
            // else to bucket 5. Within a bucket, documents sort by title with the browser's
            // comparison.
            return sql.keys(QStringLiteral("SELECT f.pk ") + kLiveDocuments
                    + QStringLiteral("ORDER BY CASE WHEN m.a_dateImported > ?1 THEN 0 WHEN m.a_dateImported > ?2 "
                                     "THEN 1 WHEN m.a_dateImported > ?3 THEN 2 WHEN m.a_dateImported > ?4 THEN 3 "
                                     "WHEN m.a_dateImported > ?5 THEN 4 ELSE 5 END, f.a_title COLLATE TITLE_ORDER"),
                thresholds);
        }));
    print(measure(
        "Flagged board",
        [&] {
            sections.createFlagDataAndFillData();
            return keysOf(sections.sections());
        },
        [&] {
            // Keeps only labels above 0. The CASE gives the board order 6, 7, 5, 2, 4, 3, 1, with
            // label 8 after them, and breaks ties by key.
            return sql.keys(QStringLiteral("SELECT f.pk ") + kLiveDocuments
                + QStringLiteral("AND m.a_label > 0 ORDER BY CASE m.a_label WHEN 6 THEN 0 WHEN 7 THEN 1 WHEN 5 THEN "
                                 "2 WHEN 2 THEN 3 WHEN 4 THEN 4 WHEN 3 THEN 5 WHEN 1 THEN 6 ELSE 8 END, f.pk"));
        }));
    print(measure(
        "group by kind", [&] { return keysOf(groupDocuments(sections, 5)); },
        [&] {
            // Documents with no kind sort last; the rest sort by kind name, then by title.
            return sql.keys(QStringLiteral("SELECT f.pk ") + kLiveDocuments
                + QStringLiteral("ORDER BY kind_name(f.a_pathExtension) IS NULL, kind_name(f.a_pathExtension), "
                                 "f.a_title COLLATE TITLE_ORDER"));
        }));
    print(measure(
        "Author board",
        [&] {
            sections.createAuthorDataAndFillData();
            return keysOf(sections.sections());
        },
        [&] {
            // Selects authors with at least one live document, ordered by name. The board returns
            // authors, so these are author keys.
            return sql.keys(QStringLiteral(
                "SELECT a.pk FROM t_DBAuthor a WHERE EXISTS (SELECT 1 FROM j_DBAuthor_fileInfos j JOIN t_DBFileInfo "
                "f ON f.pk = j.dst WHERE j.src = a.pk AND f.a_isTrash = 0) ORDER BY a.a_name"));
        }));
    print(measure(
        "Documents node (by title)", [&] { return keysOf(groupDocuments(sections, 1)); },
        [&] {
            // Titles with no first letter sort last. The rest sort by upper-cased first letter and
            // then by title, both with the browser's comparison.
            return sql.keys(QStringLiteral("SELECT f.pk ") + kLiveDocuments
                + QStringLiteral("ORDER BY first_letter(f.a_title) IS NULL, first_letter(f.a_title) COLLATE "
                                 "TITLE_ORDER, f.a_title COLLATE TITLE_ORDER"));
        }));

    // Where the time goes: the store's fetch and the wrapping alone.
    NodeContent documentsNode;
    documentsNode.nodeType = QWNodeTypeDocuments;
    // Times only the plan for the node, fetching and wrapping, without any grouping.
    std::printf("of which query and wrap       %9.1f ms\n",
        bestMillisecondsOf([&] { NodeDocuments::planForNode(documentsNode); }));

    std::printf("resident: %lld KiB before, +%lld KiB with the documents shown\n", residentBefore,
        residentShown - residentBefore);
    std::printf("resident over ten selections of Documents (KiB):");
    // Runs ten more selections by title, each printing the resident growth since before the first,
    // to show whether memory keeps climbing.
    for (int i = 0; i < 10; ++i) {
        groupDocuments(sections, 1);
        std::printf(" %lld", residentKilobytes() - residentBefore);
    }
    std::printf("\n");
    sections.sections().clear();
    QWDataSourceManager::shareDataSourceManager().removeAllObjects();
    DataBaseEngine::resetForTesting();
    return 0;
}
