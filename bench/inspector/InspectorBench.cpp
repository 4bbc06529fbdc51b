// The inspector filled for 1, 1,000 and 100,000 selected documents, from the
// selection to the next paint, against the same values (size sum, shared
// tags, agreeing rating and label, authors, description) read by direct SQL
// in the same run; the two must agree. Each figure is printed beside the
// load average, with the resident memory the largest fill adds and the
// longest step the interface thread took. Then a tag typed for 10,000 of
// them, until their files hold it: the longest the interface thread stalled.
#include "common/BenchHome.h"
#include "common/BenchMemory.h"
#include "common/BenchTiming.h"
#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "database/DocumentEdits.h"
#include "database/QWCoreDataAction.h"
#include "inspector/PropertyViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "support/SupportSettings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace platform::objectstore;

namespace {

// Documents in the library; the cold fill and the largest warm fill select all of them.
constexpr int kDocuments = 100000;
// Rounds for each warm selection size; the median of them is reported.
constexpr int kRounds = 5;
// Each cold round reopens the library before its fill.
constexpr int kColdRounds = 3;
// Documents that get the typed tag; their files are created so that the tag can be written.
constexpr int kTaggedDocuments = 10000;

// Returns the first three space-separated fields of /proc/loadavg, or "?" where that file cannot
// be opened.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Sorts a copy and takes the element at size / 2, so an even count gives the upper of the two
// middle values, and the vector must not be empty. With 5 rounds it takes index 2; with 3 cold
// rounds it takes index 1.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// What both sides must agree on.
struct Shown {
    // The size sum as inspector::sizeText formats it.
    QString size;
    // On the SQL side, 0 stands for selected documents whose ratings differ; label works the same
    // way.
    int rating = 0;
    int label = 0;
    QStringList tags;
    QStringList authors;
    QString description;
    // The defaulted comparison checks every field, and lists in order, so both readers sort their
    // tags before comparing.
    bool operator==(const Shown &) const = default;
};

// A library of documents sharing two tags and an author, each with one
// tag of fifty more, one size each and the same rating, label and comment.
void makeLibrary()
{
    DataBaseEngine &engine = DataBaseEngine::dataBaseEngine();
    ManagedObjectContext &context = *engine.context();
    std::vector<std::shared_ptr<DBTag>> tags;
    // Creates 52 tags. Tags 0 and 1 go on every document, and tag 2 + index % 50 goes on one
    // document in fifty, so document 7 gets tag 9.
    for (int index = 0; index < 52; ++index)
        tags.push_back(engine.createTagByContext(QStringLiteral("tag %1").arg(index)));
    const std::shared_ptr<DBAuthor> author = engine.createAuthorByContext(QStringLiteral("Ann"));
    for (int index = 0; index < kDocuments; ++index) {
        auto file = recordCast<DBFileInfo>(context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        auto metadata = recordCast<DBFileInfoMetadata>(
            context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfoMetadata")));
        file->setMetadata(metadata.get());
        file->setTitle(QStringLiteral("document %1").arg(index));
        file->setPath(QStringLiteral("/Documents/document %1.pdf").arg(index));
        // Sizes of 1000 + index differ for each document, so the size sum changes with the
        // selection.
        metadata->setFileSize(1000 + index);
        metadata->setRate(3);
        metadata->setLabel(2);
        metadata->setComment(QStringLiteral("shared"));
        file->addTagsObject(tags[0].get());
        file->addTagsObject(tags[1].get());
        file->addTagsObject(tags[size_t(2 + index % 50)].get());
        file->addAuthorsObject(author.get());
    }
    QString error;
    // A failed save is reported, but the run goes on.
    if (!context.save(&error))
        std::fprintf(stderr, "cannot save the library: %s\n", qPrintable(error));
    // Waits until the store is on disk, because the SQL side later opens library.db on its own
    // connection.
    engine.writeToDiskAndWait();
}

// The documents as a new run shows them: their records read, none of their
// metadata, tags or authors yet.
std::vector<QWItemDataPtr> reopenedLibrary(std::vector<qint64> &keys)
{
    // Drops the engine, so the reopened one has read no metadata, tags or authors yet and the next
    // fill is cold.
    DataBaseEngine::resetForTesting();
    QString error;
    // qFatal ends the run here, since every later step needs the library.
    if (!DataBaseEngine::dataBaseEngine().initDataBase(&error))
        qFatal("cannot reopen the library: %s", qPrintable(error));
    const FetchResult documents = DataBaseEngine::dataBaseEngine().context()->executeFetchRequest(
        FetchRequest::fetchRequestWithEntityName(QStringLiteral("DBFileInfo")));
    std::vector<QWItemDataPtr> items;
    items.reserve(documents.objects.size());
    // keys is filled in the same order as items, so the first count keys belong to a selection
    // taken from the first count items.
    keys.clear();
    for (const ManagedObjectPtr &document : documents.objects) {
        items.push_back(std::make_shared<QWItemData>(recordCast<DBFileInfo>(document)));
        keys.push_back(document->objectID().primaryKey);
    }
    return items;
}

QString text(sqlite3_stmt *statement, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)));
}

// The same values straight from the store, for the first `count` documents.
Shown readBySql(sqlite3 *db, const std::vector<qint64> &keys, int count)
{
    // temp.selected lives as long as the connection, so it is emptied before each call fills it
    // with the first count keys.
    sqlite3_exec(db, "DELETE FROM temp.selected", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO temp.selected VALUES (?)", -1, &insert, nullptr);
    // A single transaction wraps the inserts, so up to 100,000 rows are committed once rather than
    // one by one.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int index = 0; index < count; ++index) {
        sqlite3_bind_int64(insert, 1, keys[size_t(index)]);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);

    Shown shown;
    sqlite3_stmt *values = nullptr;
    // Returns one row over the selection's metadata: the size sum, and the minimum and maximum of
    // rating, label and comment.
    sqlite3_prepare_v2(db,
        "SELECT SUM(m.a_fileSize), MIN(m.a_rate), MAX(m.a_rate), MIN(m.a_label), MAX(m.a_label), MIN(m.a_comment), "
        "MAX(m.a_comment) FROM t_DBFileInfo f JOIN t_DBFileInfoMetadata m ON m.pk = f.r_metadata "
        "WHERE f.pk IN (SELECT pk FROM temp.selected)",
        -1, &values, nullptr);
    if (sqlite3_step(values) == SQLITE_ROW) {
        shown.size = inspector::sizeText(sqlite3_column_int64(values, 0));
        // A value is shown only when its minimum equals its maximum, that is, when every selected
        // document agrees. All ratings of 3 give 3, and any mix gives 0. Label and description
        // follow the same rule.
        shown.rating
            = sqlite3_column_int(values, 1) == sqlite3_column_int(values, 2) ? sqlite3_column_int(values, 1) : 0;
        shown.label
            = sqlite3_column_int(values, 3) == sqlite3_column_int(values, 4) ? sqlite3_column_int(values, 3) : 0;
        shown.description = text(values, 5) == text(values, 6) ? text(values, 5) : QString();
    }
    sqlite3_finalize(values);

    sqlite3_stmt *tags = nullptr;
    // Grouping the join rows by tag and keeping the tags seen count times leaves only the tags on
    // every selected document. A tag on 999 of 1,000 documents falls short and drops out. Trashed
    // tags are skipped.
    sqlite3_prepare_v2(db,
        "SELECT t.a_name FROM j_DBFileInfo_tags j JOIN t_DBTag t ON t.pk = j.dst "
        "WHERE j.src IN (SELECT pk FROM temp.selected) AND t.a_isTrash = 0 GROUP BY j.dst HAVING COUNT(*) = ?",
        -1, &tags, nullptr);
    sqlite3_bind_int(tags, 1, count);
    while (sqlite3_step(tags) == SQLITE_ROW)
        shown.tags.append(text(tags, 0));
    sqlite3_finalize(tags);
    // Sorted because readInspector sorts too and Shown compares lists in order.
    shown.tags.sort();

    sqlite3_stmt *authors = nullptr;
    // Joins each document's author names into one string. Authors are shown only when exactly one
    // distinct string occurs across the selection, and that string is then split back on commas.
    sqlite3_prepare_v2(db,
        "SELECT COUNT(DISTINCT names), MIN(names) FROM (SELECT j.dst, group_concat(a.a_name) AS names "
        "FROM j_DBAuthor_fileInfos j JOIN t_DBAuthor a ON a.pk = j.src "
        "WHERE j.dst IN (SELECT pk FROM temp.selected) GROUP BY j.dst)",
        -1, &authors, nullptr);
    if (sqlite3_step(authors) == SQLITE_ROW && sqlite3_column_int(authors, 0) == 1)
        shown.authors = text(authors, 1).split(QLatin1Char(','));
    sqlite3_finalize(authors);
    return shown;
}

// Shows the selection and waits for its values.
void showFilled(PropertyViewController &inspector, const std::vector<QWItemDataPtr> &selection)
{
    // refreshDatas starts the fill, and processEvents runs the loop until isFilling turns false.
    inspector.showItemDatas(selection, ItemViewType::PlainList);
    inspector.refreshDatas();
    while (inspector.isFilling())
        QApplication::processEvents();
}

// The file of each document, so that the tag writer has one to write.
void makeFiles(const std::vector<QWItemDataPtr> &selection)
{
    for (const QWItemDataPtr &item : selection) {
        // Each path comes from the document's record. Missing folders are made first, and each
        // file is created empty.
        const QString path = DBHelper::CombinFileAbsolutePath(item->data().get());
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
    }
}

struct TagStall {
    // Longest gap between ticks beyond the 1 ms interval, in milliseconds.
    double longest = 0;
    // Largest thread CPU time used between two ticks.
    double longestCpu = 0;
    // Time from typing the tag until the waiter saw every file written.
    double untilWritten = 0;
};

// A tag typed into the inspector for the selection, until every file holds
// it: the longest the interface thread went without turning, measured by a
// 1 ms timer beyond its interval.
TagStall tagAddedStall(PropertyViewController &inspector, DocumentEdits &edits, const QString &name)
{
    TagStall stall;
    QElapsedTimer sinceTick;
    QTimer tick;
    // A precise timer keeps the 1 ms interval closely, so a longer gap means the thread was busy.
    tick.setTimerType(Qt::PreciseTimer);
    double cpuAtTick = threadCpuMilliseconds();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // The expected 1 ms is subtracted: a tick 7.5 ms after the last one records 6.5 ms.
        stall.longest = std::max(stall.longest, double(sinceTick.nsecsElapsed()) / 1e6 - 1.0);
        const double cpu = threadCpuMilliseconds();
        stall.longestCpu = std::max(stall.longestCpu, cpu - cpuAtTick);
        cpuAtTick = cpu;
        sinceTick.start();
    });
    std::atomic<bool> written = false;
    QElapsedTimer whole;
    // The tag is typed from inside the event loop after 5 ms, once the tick is running, so the
    // stall it causes is measured. whole becomes valid only at that point.
    QTimer::singleShot(5, [&] {
        whole.start();
        QStringList tags = inspector.tagViewValue()->tokenValues();
        tags.append(name);
        inspector.tagViewValue()->setTokenValues(tags);
        // Calls the change handler directly, as typing would, which starts the edit on edits.
        inspector.onTokenEditorViewTextDidChange(inspector.tagViewValue());
    });
    // Both clocks restart here, so setup time does not count as the first gap.
    sinceTick.start();
    cpuAtTick = threadCpuMilliseconds();
    tick.start(1);
    // Loops until the edit has started and edits reports no steps being applied. WaitForMoreEvents
    // sleeps between events, and the 1 ms tick wakes it.
    while (!whole.isValid() || edits.isApplyingSteps())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // waitForFileWrites blocks, so it runs on its own thread while this thread keeps turning the
    // loop and the tick keeps measuring.
    std::thread waiter([&] {
        edits.waitForFileWrites();
        written = true;
    });
    while (!written)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    stall.untilWritten = double(whole.nsecsElapsed()) / 1e6;
    tick.stop();
    // Joined before waiter goes out of scope, because destroying a joinable std::thread ends the
    // program.
    waiter.join();
    return stall;
}

// The selection shown (and the first part gathered at once), apart from the
// steps that gather the rest.
struct Steps {
    LongestStep first;
    LongestStep later;
};

// One fill from an empty inspector until painted, and the same values by SQL.
struct Fill {
    // Wall time of the inspector's fill, from the selection to the forced repaint.
    double ours = 0;
    // Time of readBySql alone for the same documents.
    double sql = 0;
    bool agree = false;
};

// Declared ahead because measureFill uses it before its definition.
Shown readInspector(const PropertyViewController &inspector);

Fill measureFill(PropertyViewController &inspector, const std::vector<QWItemDataPtr> &selection, sqlite3 *db,
    const std::vector<qint64> &keys, Steps &steps)
{
    Fill fill;
    // Emptied first, so each round fills from nothing rather than from the previous selection.
    inspector.showItemDatas({}, ItemViewType::PlainList);
    fill.ours = millisecondsOf([&] {
        // The same Steps object is passed to every round of a size, so what it records spans all
        // of those rounds.
        steps.first.measure([&] {
            inspector.showItemDatas(selection, ItemViewType::PlainList);
            inspector.refreshDatas();
        });
        while (inspector.isFilling())
            steps.later.measure([] { QApplication::processEvents(); });
        // repaint paints at once, so the paint falls inside the timing.
        inspector.repaint();
    });
    Shown bySql;
    // Timed after the fill. readBySql takes the first selection.size() keys, which match the
    // selection because both follow the order of the same reopened fetch.
    fill.sql = millisecondsOf([&] { bySql = readBySql(db, keys, int(selection.size())); });
    fill.agree = readInspector(inspector) == bySql;
    return fill;
}

Shown readInspector(const PropertyViewController &inspector)
{
    const InspectorValues &values = inspector.shownValues();
    // Built from the values the inspector shows, with the tags sorted as on the SQL side.
    Shown shown {values.size, values.rating, values.label, values.tags, values.authors, values.description};
    shown.tags.sort();
    return shown;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home.path());
    // Uses the offscreen platform unless one is already set, so the benchmark runs without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::Bundle::mainBundle().setResourcePath(QStringLiteral(THEME_RESOURCE_DIR));
    // Resets the user defaults, so the inspector starts from the default settings.
    platform::UserDefaults::resetStandardUserDefaults();
    const QString library = home.path() + QStringLiteral("/Paperloft 2 Library");
    QDir().mkpath(library);
    SupportSettings::setLibraryPath(library);
    QString error;
    if (!DataBaseEngine::dataBaseEngine().initDataBase(&error)) {
        std::fprintf(stderr, "cannot open the library: %s\n", qPrintable(error));
        return 1;
    }
    makeLibrary();
    std::vector<qint64> keys;
    std::vector<QWItemDataPtr> items;
    std::printf("%d documents, %d rounds each   load %s\n", kDocuments, kRounds, qPrintable(loadAverage()));

    sqlite3 *db = nullptr;
    // Opens a read-only connection beside the engine; if library.db cannot be opened, the run
    // exits with 1.
    if (sqlite3_open_v2(
            QFile::encodeName(library + QStringLiteral("/library.db")).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK)
        return 1;
    // The temp table lives in the temp database and not in library.db, so it can be created on a
    // read-only connection.
    sqlite3_exec(db, "CREATE TEMP TABLE selected (pk INTEGER PRIMARY KEY)", nullptr, nullptr, nullptr);

    DocumentEdits edits;
    PropertyViewController inspector;
    inspector.setDocumentEdits(&edits);
    // Sized and shown so that fills run against a shown widget. processEvents lets the first show
    // finish before any timing.
    inspector.resize(280, 900);
    inspector.show();
    QApplication::processEvents();
    // Counts the sizes whose rounds disagreed; any nonzero count makes the exit code 1.
    int disagreements = 0;
    const auto report
        = [&](const char *name, int count, const std::vector<Fill> &fills, const Steps &steps, qint64 before) {
              std::vector<double> ours;
              std::vector<double> sql;
              bool agree = true;
              for (const Fill &fill : fills) {
                  ours.push_back(fill.ours);
                  sql.push_back(fill.sql);
                  agree = agree && fill.agree;
              }
              // One disagreeing round marks its whole size as disagreeing.
              disagreements += agree ? 0 : 1;
              // The ratio divides the two medians, not per-round values. The first round is
              // printed beside them because it can differ from the rest.
              std::printf(
                  "%6d selected, %s: inspector %8.2f ms   SQL %8.2f ms   ratio %.2f   (first round %.1f ms)   %s   "
                  "longest main-thread step: first %.1f ms (CPU %.1f ms), later %.1f ms (CPU %.1f ms)   rss +%.1f MB   "
                  "load %s\n",
                  count, name, median(ours), median(sql), median(ours) / median(sql), ours.front(),
                  agree ? "agree" : "DISAGREE", steps.first.wallMs(), steps.first.cpuMs(), steps.later.wallMs(),
                  steps.later.cpuMs(), double(residentKilobytes() - before) / 1024.0, qPrintable(loadAverage()));
          };
    // Cold: the first fill after the library is opened again, each round.
    {
        std::vector<Fill> fills;
        Steps steps;
        qint64 before = 0;
        // Each round reopens the library, so afterwards items and keys are those of the last
        // round, and the warm sizes reuse them.
        for (int round = 0; round < kColdRounds; ++round) {
            inspector.showItemDatas({}, ItemViewType::PlainList);
            items = reopenedLibrary(keys);
            // Taken after the reopen, so the reported growth is what the last cold fill added.
            before = residentKilobytes();
            fills.push_back(measureFill(inspector, items, db, keys, steps));
        }
        report("cold", kDocuments, fills, steps, before);
    }
    for (int count : {1, 1000, kDocuments}) {
        // Each selection is the first 1, 1,000 or 100,000 items, which line up with the first keys
        // used on the SQL side.
        const std::vector<QWItemDataPtr> selection(items.begin(), items.begin() + count);
        const qint64 before = residentKilobytes();
        std::vector<Fill> fills;
        Steps steps;
        for (int round = 0; round < kRounds; ++round)
            fills.push_back(measureFill(inspector, selection, db, keys, steps));
        report("warm", count, fills, steps, before);
    }
    // Closed here, since the tag runs use no SQL.
    sqlite3_close(db);

    const std::vector<QWItemDataPtr> tagged(items.begin(), items.begin() + kTaggedDocuments);
    // Creates files for the tag writer, and the inspector then shows the 10,000 documents before
    // the tag is typed.
    makeFiles(tagged);
    showFilled(inspector, tagged);
    // As one change, the way the edit was made before it went in steps (kept
    // beside the program's own way to show what the steps save).
    const std::pair<const char *, std::chrono::nanoseconds> ways[]
        = {{"in one step (the former way)", std::chrono::hours(1)},
            {"in steps (as the program does)", DocumentEdits::kStepBudget}};
    for (const auto &[way, budget] : ways) {
        // An hour-long budget leaves the edit to a single step; the second way uses the program's
        // own DocumentEdits::kStepBudget.
        edits.setStepBudget(budget);
        const qint64 before = residentKilobytes();
        // Each way types its own text as the tag name, so the second run adds a tag the documents
        // do not hold yet.
        const TagStall stall = tagAddedStall(inspector, edits, QString::fromLatin1(way));
        std::printf("tag added to %d documents %s: longest main-thread stall %.1f ms (CPU %.1f ms), files written "
                    "after %.1f ms   rss +%.1f MB   load %s\n",
            kTaggedDocuments, way, stall.longest, stall.longestCpu, stall.untilWritten,
            double(residentKilobytes() - before) / 1024.0, qPrintable(loadAverage()));
    }
    // Emptied before the engine closes.
    inspector.showItemDatas({}, ItemViewType::PlainList);
    DataBaseEngine::closeSharedEngine();
    return disagreements == 0 ? 0 : 1;
}
