// What a document without a preview of its own costs the reading ahead of
// an import: the gathering of 400 files of four kinds the helper cannot
// preview (archives, unknown data, fonts, disk images), each given its
// kind's icon and that icon's thumbnail. Reported per file: the CPU time of
// the gathering thread (what the walk of the icon themes and the encoding
// cost) and the wall-clock time, with the load average beside them.
#include "common/BenchHome.h"
#include "common/BenchLoad.h"
#include "common/BenchTiming.h"
#include "import/FileReadAhead.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kFiles = 400;
const char *const kKinds[] = {"zip", "dat", "ttf", "iso"};
QStringList gPaths;

void makeFiles(const QString &folder)
{
    for (int i = 0; i < kFiles; ++i) {
        const QString path
            = QStringLiteral("%1/file %2.%3").arg(folder).arg(i).arg(QLatin1String(kKinds[i % std::size(kKinds)]));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(512, char(0xa5 ^ i)));
        gPaths.append(path);
    }
}

void BM_GatherFilesWithoutPreview(benchmark::State &state)
{
    for (auto _ : state) {
        const double cpuBefore = threadCpuMilliseconds();
        const double wall = millisecondsOf([] {
            for (const QString &path : std::as_const(gPaths))
                benchmark::DoNotOptimize(gatherFile(path, {}).thumbnail.size());
        });
        const double cpu = threadCpuMilliseconds() - cpuBefore;
        state.SetIterationTime(wall / 1e3);
        state.counters["cpu_ms_per_file"] = cpu / kFiles;
        state.counters["wall_ms_per_file"] = wall / kFiles;
        state.SetLabel(QStringLiteral("load %1").arg(loadAverage()).toStdString());
    }
}

BENCHMARK(BM_GatherFilesWithoutPreview)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    useBenchHome(root.path());
    QCoreApplication app(argc, argv);
    makeFiles(root.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
