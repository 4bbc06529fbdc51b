// Opening a large library with a purge pending, and inserting import batches.
#include "common/BenchHome.h"
#include "database/DataBaseEngine.h"
#include "database/QWCoreDataAction.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "support/SupportSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace platform::objectstore;

namespace {

// Every folder the benchmarks use sits under this root, so main must set it before any benchmark
// runs and before libraryFolder is called.
QString benchRoot;

QString libraryFolder()
{
    return benchRoot + QStringLiteral("/Library");
}

// Runs whatever the main queue still holds before the engine is reset and its folder deleted, so
// no block queued by the last iteration is left to run against a library whose files are gone.
void useFreshLibrary()
{
    platform::dispatch::drainMainQueue();
    DataBaseEngine::resetForTesting();
    QDir(libraryFolder()).removeRecursively();
    QDir().mkpath(libraryFolder());
}

void openLibrary()
{
    QString error;
    if (!DataBaseEngine::dataBaseEngine().initDataBase(&error))
        qFatal("cannot open the library: %s", qPrintable(error));
}

// Polls events in slices of at most 5 ms until the flag turns true; the final drain runs whatever
// the main queue still holds once it has.
void pumpUntil(const std::atomic<bool> &done)
{
    while (!done.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(50);
    }
    platform::dispatch::drainMainQueue();
}

// Copies only the plain files at the top of the folder, not subfolders; QFile::copy does not
// overwrite an existing file, so callers empty the target first.
void copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QString &name : QDir(from).entryList(QDir::Files))
        QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
}

// A library of `documents` documents, each with its metadata and index
// entry, of which `flagged` were removed from the trash in the last run.
QString largeLibraryTemplate(int documents, int flagged)
{
    // One template per pair of counts, built once and reused whenever its library.db already
    // exists, so only the first benchmark call pays for building it.
    const QString folder = benchRoot + QStringLiteral("/Template-%1-%2").arg(documents).arg(flagged);
    if (QFileInfo::exists(folder + QStringLiteral("/library.db")))
        return folder;
    useFreshLibrary();
    openLibrary();
    ManagedObjectContext &context = *DataBaseEngine::dataBaseEngine().context();
    // flagged must not be zero. With 100,000 and 10,000 the stride is 10, and i = 0, 10, …, 99,990
    // gives exactly 10,000 flagged; 100 and 30 would give a stride of 3 and flag 34.
    const int stride = documents / flagged;
    for (int i = 0; i < documents; ++i) {
        auto file = recordCast<DBFileInfo>(context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        auto metadata = recordCast<DBFileInfoMetadata>(
            context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfoMetadata")));
        auto index = context.insertNewObjectForEntityForName(QStringLiteral("DBDocumentIndex"));
        file->setPath(QStringLiteral("/Documents/Jan 01, 2024/doc%1.pdf").arg(i));
        file->setTitle(QStringLiteral("doc%1").arg(i));
        file->setMetadata(metadata.get());
        file->setObjectForKey(index.get(), QStringLiteral("documentIndex"));
        metadata->setFileSize(i);
        const bool purge = i % stride == 0;
        file->setIsTrash(purge);
        file->setIsNeedDelete(purge);
        // Writes at i = 4,999, 9,999 and so on, so unsaved changes never cover more than 5,000
        // documents.
        if (i % 5000 == 4999)
            DataBaseEngine::dataBaseEngine().writeToDiskAndWait();
    }
    DataBaseEngine::dataBaseEngine().writeToDiskAndWait();
    platform::dispatch::drainMainQueue();
    // The engine is reset before the copy, after its last write and the queued work, so the
    // template holds the finished library.
    DataBaseEngine::resetForTesting();
    copyFolder(libraryFolder(), folder);
    return folder;
}

void BM_OpenLibraryWithPendingPurge(benchmark::State &state)
{
    const int documents = int(state.range(0));
    const int flagged = int(state.range(1));
    const QString templateFolder = largeLibraryTemplate(documents, flagged);
    for (auto _ : state) {
        // Rebuilding the library from the template is left out of the time; only opening and the
        // purge it triggers are measured.
        state.PauseTiming();
        useFreshLibrary();
        copyFolder(templateFolder, libraryFolder());
        state.ResumeTiming();
        openLibrary();
        platform::dispatch::drainMainQueue(); // the purge and its save
        state.PauseTiming();
        // The count is checked untimed: 100,000 − 10,000 must leave 90,000 documents.
        const quint64 left = DataBaseEngine::dataBaseEngine().countByObject(QStringLiteral("DBFileInfo")).value;
        if (left != quint64(documents - flagged))
            state.SkipWithError("the purge left the wrong number of documents");
        state.ResumeTiming();
    }
    state.counters["documents"] = documents;
    state.counters["purged"] = flagged;
}

QList<ImportRecord> importBatch(int count, const QString &original)
{
    QList<ImportRecord> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Each record gets three tags out of 1,000 names. Because i % 1000 alone covers all 1,000
        // once count reaches 1,000, every batch here creates exactly 1,000 tags, which the check
        // after each iteration relies on.
        const QStringList tags {QStringLiteral("Tag %1").arg(i % 1000),
            QStringLiteral("Tag %1").arg((i * 7 + 3) % 1000), QStringLiteral("Tag %1").arg((i * 13 + 5) % 1000)};
        records.append(
            ImportRecord {{QStringLiteral("Path"), QStringLiteral("/Documents/Jan 01, 2024/file%1.pdf").arg(i)},
                {QStringLiteral("Thumb"), QStringLiteral("/Thumbnail/%1").arg(i, 32, 16, QLatin1Char('0'))},
                {QStringLiteral("Original"), original}, {QStringLiteral("Tags"), tags},
                {QStringLiteral("Authors"), QStringList {QStringLiteral("Author %1").arg(i % 50)}},
                {QStringLiteral("Rate"), i % 6}, {QStringLiteral("comment"), QString()}});
    }
    return records;
}

// As an import does it: a background child context inserts the batch and
// saves, the main context's save follows on the main queue.
void BM_InsertImportRecords(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QString original = benchRoot + QStringLiteral("/source.pdf");
    // A 4,096-byte file, written once, that every record names as its original.
    QFile source(original);
    source.open(QIODevice::WriteOnly);
    source.write(QByteArray(4096, 'x'));
    source.close();
    const QList<ImportRecord> records = importBatch(count, original);
    for (auto _ : state) {
        useFreshLibrary();
        openLibrary();
        platform::dispatch::drainMainQueue();
        // The flag is set by a block queued on the main queue after the background save returns,
        // so pumpUntil returns only once the main queue has reached that block.
        std::atomic<bool> done = false;
        const auto start = std::chrono::steady_clock::now();
        std::thread importer([&] {
            QWCoreDataAction::saveDataWithBlockInBackgroundAndWait([&](ManagedObjectContext &context) {
                std::vector<ObjectID> newTags;
                DataBaseEngine::dataBaseEngine().insertRecords(records, nullptr, nullptr, newTags, &context);
            });
            platform::dispatch::mainQueue()->async([&] { done = true; });
        });
        pumpUntil(done);
        importer.join();
        // Manual time runs from the thread's start to the end of the pumping, which takes in the
        // main context's save but not the opening of the library.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (DataBaseEngine::dataBaseEngine().countByObject(QStringLiteral("DBTag")).value != 1000u)
            state.SkipWithError("expected 1000 tags");
    }
    // Inverted iteration-invariant rate: the seconds spent per record.
    state.counters["per_record"]
        = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_OpenLibraryWithPendingPurge)->Args({100000, 10000})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertImportRecords)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char **argv)
{
    // benchRoot is set before useBenchHome and libraryFolder use it, and the engine is reset at
    // the end while the temporary folder still exists.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/paperloft-bench-XXXXXX"));
    benchRoot = root.path();
    useBenchHome(benchRoot);
    QCoreApplication app(argc, argv);
    SupportSettings::setLibraryPath(libraryFolder());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DataBaseEngine::resetForTesting();
    return 0;
}
