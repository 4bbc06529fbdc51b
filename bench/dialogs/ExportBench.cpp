// Exporting a library of 10,000 documents (the benchmarks' shared mix of
// text files, JPEGs and one-page PDFs) filed in 500 folders, against
// `cp -r` of a tree holding the same files in the same folders: same run,
// same file system, both trees just written and so equally warm. Reports
// each phase of the export, the resident memory it adds, and the longest
// the interface thread went without running while the export ran.
// `--documents=N` scales the library (e.g. 2500) to show that the memory
// does not grow with the number of documents.
#include "common/BenchCorpus.h"
#include "common/BenchHome.h"
#include "common/BenchLoad.h"
#include "common/BenchMemory.h"
#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "dialogs/ExportWindowController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "support/SupportSettings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

using namespace platform::objectstore;

namespace {

constexpr int kFolders = 500;
constexpr int kTopLevelFolders = 50;

QString folderPath(int folder)
{
    if (folder < kTopLevelFolders)
        return QStringLiteral("Collection %1").arg(folder);
    return QStringLiteral("Collection %1/Folder %2").arg(folder % kTopLevelFolders).arg(folder);
}

// The library's records and files, and beside it the reference tree of the
// same files in the same folders.
bool makeLibrary(const QString &library, const QString &reference, int documents)
{
    SupportSettings::setLibraryPath(library);
    QDir().mkpath(library + QStringLiteral("/Files"));
    QString error;
    if (!DataBaseEngine::dataBaseEngine().initDataBase(&error)) {
        std::fprintf(stderr, "library: %s\n", qPrintable(error));
        return false;
    }
    ManagedObjectContext &context = *DataBaseEngine::dataBaseEngine().context();
    std::vector<std::shared_ptr<DBNode>> folders;
    for (int folder = 0; folder < kFolders; ++folder) {
        auto node = recordCast<DBNode>(context.insertNewObjectForEntityForName(QStringLiteral("DBNode")));
        const bool top = folder < kTopLevelFolders;
        node->setTitle(top ? QStringLiteral("Collection %1").arg(folder) : QStringLiteral("Folder %1").arg(folder));
        node->setType(top ? DBNode::Collection : DBNode::Folder);
        node->setSortID(folder);
        if (!top)
            node->setParent(folders[size_t(folder % kTopLevelFolders)].get());
        folders.push_back(node);
        QDir().mkpath(reference + QLatin1Char('/') + folderPath(folder));
    }
    const benchcorpus::Size mix = benchcorpus::scaled(documents);
    for (int number = 0; number < documents; ++number) {
        const benchcorpus::Document file = benchcorpus::document(number, mix);
        const QString stored = QStringLiteral("/Files/%1").arg(file.name);
        const int folder = number % kFolders;
        const QString title = QStringLiteral("Document %1").arg(number);
        if (!benchcorpus::writeFile(library + stored, file.content)
            || !benchcorpus::writeFile(
                QStringLiteral("%1/%2/%3.%4").arg(reference, folderPath(folder), title, file.extension()),
                file.content))
            return false;
        auto record = recordCast<DBFileInfo>(context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        record->setTitle(title);
        record->setPathExtension(file.extension());
        record->setPath(stored);
        record->setNode(folders[size_t(folder)].get());
    }
    DataBaseEngine::dataBaseEngine().writeToDiskAndWait();
    return true;
}

double copyWithCp(const QString &reference, const QString &target)
{
    QElapsedTimer timer;
    timer.start();
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), reference, target});
    return double(timer.nsecsElapsed()) / 1e6;
}

qint64 threadProcessorNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct ExportRun {
    double milliseconds = 0;
    ExportOutcome outcome;
    double longestStallMs = 0;
    // Of the longest stall, the time the interface thread spent on the
    // processor: near the stall, it was busy; near zero, it waited for a
    // processor the machine's other work held.
    double longestStallProcessorMs = 0;
    double showProcessorMs = 0;
    qint64 residentGrowthKb = 0;
};

// The export as the window runs it, the interface thread ticking every
// millisecond meanwhile: the longest gap between ticks is its longest stall.
ExportRun exportWithSheet(const QString &chosen)
{
    ExportRun run;
    const qint64 residentBefore = residentKilobytes();
    ExportWindowController sheet(chosen);
    sheet.setRevealer([](const QString &) {});
    QEventLoop loop;
    QObject::connect(&sheet, &ExportWindowController::exportEnded, &loop, [&](const ExportOutcome &outcome) {
        run.outcome = outcome;
        loop.quit();
    });
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    qint64 processorAtTick = threadProcessorNanoseconds();
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double stall = double(sinceTick.nsecsElapsed()) / 1e6;
        const qint64 processor = threadProcessorNanoseconds();
        if (stall > run.longestStallMs) {
            run.longestStallMs = stall;
            run.longestStallProcessorMs = double(processor - processorAtTick) / 1e6;
        }
        processorAtTick = processor;
        sinceTick.restart();
    });
    // The sheet's first drawing (its styles, its fonts) is the window's
    // cost, not the export's: it is measured apart, before the export runs.
    const qint64 processorBeforeShow = threadProcessorNanoseconds();
    sheet.show();
    QCoreApplication::processEvents();
    run.showProcessorMs = double(threadProcessorNanoseconds() - processorBeforeShow) / 1e6;
    QElapsedTimer timer;
    timer.start();
    sinceTick.start();
    processorAtTick = threadProcessorNanoseconds();
    ticker.start(1);
    QString error;
    if (!sheet.start(&error)) {
        std::fprintf(stderr, "export: %s\n", qPrintable(error));
        return run;
    }
    loop.exec();
    run.milliseconds = double(timer.nsecsElapsed()) / 1e6;
    ticker.stop();
    run.residentGrowthKb = residentKilobytes() - residentBefore;
    return run;
}

int documentCount(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith("--documents="))
            return std::max(1, argument.mid(12).toInt());
    }
    return 10000;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    useBenchHome(root.path() + QStringLiteral("/home"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    platform::UserDefaults::resetStandardUserDefaults();
    const int documents = documentCount(argc, argv);
    const QString library = root.path() + QStringLiteral("/home/Library");
    const QString reference = root.path() + QStringLiteral("/Reference");
    if (!makeLibrary(library, reference, documents))
        return 1;
    std::printf("export of %d documents in %d folders (load %s)\n", documents, kFolders, qPrintable(loadAverage()));
    const qint64 residentAtStart = residentKilobytes();
    for (int round = 1; round <= 2; ++round) {
        const QString chosen = root.path() + QStringLiteral("/Out%1").arg(round);
        QDir().mkpath(chosen);
        const double cp = copyWithCp(reference, chosen + QStringLiteral("/cp"));
        const ExportRun run = exportWithSheet(chosen);
        std::printf("round %d: cp -r %.0f ms; export %.0f ms (%.2fx): folders %.1f ms, counting %.1f ms, copying "
                    "%.0f ms; %lld exported, %lld not; longest interface stall %.1f ms (%.1f ms of it on the "
                    "processor), the sheet drawn first in %.1f ms of processor; resident +%.1f MB (load %s)\n",
            round, cp, run.milliseconds, run.milliseconds / cp, double(run.outcome.foldersMicroseconds) / 1000,
            double(run.outcome.countingMicroseconds) / 1000, double(run.outcome.copyingMicroseconds) / 1000,
            static_cast<long long>(run.outcome.exported), static_cast<long long>(run.outcome.notExported),
            run.longestStallMs, run.longestStallProcessorMs, run.showProcessorMs, double(run.residentGrowthKb) / 1024,
            qPrintable(loadAverage()));
    }
    std::printf("resident growth over both rounds %.1f MB, peak %.1f MB\n",
        double(residentKilobytes() - residentAtStart) / 1024, double(peakResidentKilobytes()) / 1024);
    DataBaseEngine::resetForTesting();
    return 0;
}
