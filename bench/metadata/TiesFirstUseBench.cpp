// A start's first use of the ties of files to documents, with the journal a
// library of 20,000 documents leaves (each imported, then renamed twice):
// the time the interface thread spends from the library's opening to its
// first read of a document's tags, which asks the ties which document the
// file is. The journal's read belongs on a thread of its own.
#include "MetadataBenchMain.h"
#include "common/BenchHome.h"
#include "common/BenchLoad.h"
#include "common/BenchTiming.h"
#include "metadata/FileMeta.h"
#include "metadata/FileMetaBackup.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

const int kDocuments = 20000;
const QString kStore = QStringLiteral("5E1F0C2A-1111-4222-8333-944455556666");

QString documentKey(int index)
{
    return QStringLiteral("x-coredata://%1/DBFileInfo/p%2").arg(kStore).arg(index + 1);
}

// The journal as the program leaves it: every document told three times,
// at its import and after each of two renames.
QString writeJournal(const QString &home)
{
    const QString folder = home + QStringLiteral("/Library documents/2026-12-17");
    QDir().mkpath(folder);
    for (int index = 0; index < kDocuments; ++index) {
        const QString stem = folder + QStringLiteral("/Quarterly report %1").arg(index);
        FileMetaBackup::fileIsDocument(stem + QStringLiteral(".pdf"), documentKey(index));
        FileMetaBackup::fileIsDocument(stem + QStringLiteral(" (draft).pdf"), documentKey(index));
        FileMetaBackup::fileIsDocument(stem + QStringLiteral(" (final).pdf"), documentKey(index));
    }
    const QString shown = folder + QStringLiteral("/Quarterly report 0 (final).pdf");
    QFile file(shown);
    file.open(QIODevice::WriteOnly);
    file.write("a document");
    return shown;
}

struct Corpus {
    QString shown;
    qint64 journalBytes = 0;
};

Corpus &corpus()
{
    static Corpus shared = [] {
        Corpus made;
        made.shown = writeJournal(QDir::homePath());
        made.journalBytes
            = QFileInfo(platform::paths::applicationSupport() + QStringLiteral("/FileMeta/document-ties.journal"))
                  .size();
        return made;
    }();
    return shared;
}

// Each iteration begins as a start does, with nothing of the journal read.
void BM_TiesFirstUseOnInterfaceThread(benchmark::State &state)
{
    const QString &shown = corpus().shown;
    double cpuMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FileMetaBackup::shutDownBackupThread();
        state.ResumeTiming();
        const double cpuBefore = threadCpuMilliseconds();
        const auto start = std::chrono::steady_clock::now();
        FileMetaBackup::libraryOpening(kStore);
        benchmark::DoNotOptimize(FileMeta::getUserTags(shown));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpuMs += threadCpuMilliseconds() - cpuBefore;
    }
    state.SetLabel(QStringLiteral("journal %1 MB, interface thread CPU %2 ms an iteration, load %3")
                       .arg(double(corpus().journalBytes) / 1e6, 0, 'f', 1)
                       .arg(cpuMs / double(state.iterations()), 0, 'f', 3)
                       .arg(loadAverage())
                       .toStdString());
}

BENCHMARK(BM_TiesFirstUseOnInterfaceThread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home.path());
    return runMetadataBenchmarks(argc, argv, [] { corpus(); });
}
