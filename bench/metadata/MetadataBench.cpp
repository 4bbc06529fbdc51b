// Tags and ratings on 10,000 files through FileMeta, against the same
// attribute calls made directly with values serialised beforehand.
#include "MetadataBenchMain.h"
#include "common/BenchHome.h"
#include "metadata/FileMeta.h"
#include "metadata/FileMetaBackup.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/PropertyList.h"
#include "platform/xattr/ExtendedAttributes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <functional>

namespace {

constexpr int kFileCount = 10000;
const QStringList kTags {QStringLiteral("invoice"), QStringLiteral("2024"), QStringLiteral("paid")};

// Two folders of empty files under a private HOME, so backups stay inside
// it: one whose files get tags and ratings, one whose files never have any.
struct Corpus {
    QTemporaryDir home;
    QStringList files;
    QStringList bareFiles;

    Corpus()
    {
        useBenchHome(home.path());
        files = makeFiles(QStringLiteral("docs"), QStringLiteral("document"));
        bareFiles = makeFiles(QStringLiteral("plain"), QStringLiteral("scan"));
        for (const QString &path : std::as_const(files)) {
            FileMeta::setUserTags(kTags, path);
            FileMeta::setRating(3, path);
        }
    }

    QStringList makeFiles(const QString &folder, const QString &stem) const
    {
        QDir().mkpath(home.path() + QLatin1Char('/') + folder);
        QStringList made;
        for (int index = 0; index < kFileCount; ++index) {
            const QString path = home.path() + QStringLiteral("/%1/%2 %3.pdf").arg(folder, stem).arg(index);
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            made << path;
        }
        return made;
    }
};

Corpus &corpus()
{
    static Corpus shared;
    return shared;
}

QByteArray binary(const QVariant &value)
{
    return platform::plist::write(value, platform::plist::Format::Binary);
}

// The attributes one tag write and one rating write set, serialised beforehand.
std::vector<std::pair<QString, QByteArray>> directWrites()
{
    const QByteArray list = binary(QVariantList(kTags.cbegin(), kTags.cend()));
    const QByteArray date = binary(platform::clock::now());
    const QByteArray rating = binary(3.0);
    return {
        {QStringLiteral("org.filemetainfo:kMDItemFMUserTagTime"), date},
        {QStringLiteral("org.filemetainfo.time:kMDItemFMUserTagTime"), date},
        {QStringLiteral("com.apple.metadata:kMDItemFMUserTagTime"), date},
        {QStringLiteral("com.apple.metadata:kFMUserTags"), list},
        {QStringLiteral("org.filemetainfo:kFMUserTags"), list},
        {QStringLiteral("org.filemetainfo:kMDItemFMUserTags"), list},
        {QStringLiteral("org.filemetainfo.time:kMDItemFMUserTags"), date},
        {QStringLiteral("com.apple.metadata:kMDItemFMUserTags"), list},
        {QStringLiteral("org.filemetainfo:kMDItemStarRating"), rating},
        {QStringLiteral("org.filemetainfo.time:kMDItemStarRating"), date},
        {QStringLiteral("com.apple.metadata:kMDItemStarRating"), rating},
    };
}

void writeDirectly(const QStringList &files)
{
    static const std::vector<std::pair<QString, QByteArray>> writes = directWrites();
    for (const QString &path : files) {
        for (const auto &[name, value] : writes)
            benchmark::DoNotOptimize(platform::xattr::set(path, name, value));
    }
}

void writeThroughFileMeta(const QStringList &files)
{
    for (const QString &path : files) {
        benchmark::DoNotOptimize(FileMeta::setUserTags(kTags, path));
        benchmark::DoNotOptimize(FileMeta::setRating(3, path));
    }
}

// The two values read and parsed directly, as far as they are there.
void readDirectly(const QStringList &files)
{
    QByteArray value;
    const auto readOne = [&](const QString &path, const QString &name) {
        if (platform::xattr::get(path, name, &value, FileMeta::kMaxValueSize) == 0)
            benchmark::DoNotOptimize(platform::plist::read(value));
    };
    for (const QString &path : files) {
        readOne(path, QStringLiteral("com.apple.metadata:kMDItemFMUserTags"));
        readOne(path, QStringLiteral("com.apple.metadata:kMDItemStarRating"));
    }
}

void readThroughFileMeta(const QStringList &files)
{
    for (const QString &path : files) {
        benchmark::DoNotOptimize(FileMeta::getUserTags(path));
        benchmark::DoNotOptimize(FileMeta::getRating(path));
    }
}

double threadCpuSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Elapsed and processor seconds of this thread (writes also wait for the disk).
std::pair<double, double> secondsOf(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuSeconds();
    work();
    return {
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), threadCpuSeconds() - cpuStart};
}

// Runs both sides in turns over the same files, so that background work of
// the file system weighs on both alike; the time reported is FileMeta's, the
// counters give the direct time and the ratio. One untimed pass of each
// first: the backup index is made once per process, not per read.
void compare(benchmark::State &state, const QStringList &files, const std::function<void(const QStringList &)> &direct,
    const std::function<void(const QStringList &)> &throughFileMeta)
{
    FileMetaBackup::flushBackups();
    direct(files);
    throughFileMeta(files);
    FileMetaBackup::flushBackups();
    std::pair<double, double> directSeconds;
    std::pair<double, double> fileMetaSeconds;
    for (auto _ : state) {
        const auto [directElapsed, directCpu] = secondsOf([&] { direct(files); });
        const auto [elapsed, cpu] = secondsOf([&] { throughFileMeta(files); });
        directSeconds.first += directElapsed;
        directSeconds.second += directCpu;
        fileMetaSeconds.first += elapsed;
        fileMetaSeconds.second += cpu;
        state.SetIterationTime(elapsed);
    }
    state.counters["direct_ms"] = directSeconds.first * 1000 / double(state.iterations());
    state.counters["ratio"] = fileMetaSeconds.first / directSeconds.first;
    state.counters["cpu_ratio"] = fileMetaSeconds.second / directSeconds.second;
    state.SetItemsProcessed(state.iterations() * files.size());
}

// A tag and a rating written to each file, all-or-nothing, against the
// eleven attribute writes they make.
void BM_Write(benchmark::State &state)
{
    compare(state, corpus().files, writeDirectly, writeThroughFileMeta);
}

// Tags and rating read from files that have them (and a backup each).
void BM_ReadWithAttributes(benchmark::State &state)
{
    compare(state, corpus().files, readDirectly, readThroughFileMeta);
}

// Reads of files that never had attributes: the restore before each read
// finds no backup for them.
void BM_ReadWithoutAttributes(benchmark::State &state)
{
    compare(state, corpus().bareFiles, readDirectly, readThroughFileMeta);
}

BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ReadWithAttributes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ReadWithoutAttributes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return runMetadataBenchmarks(argc, argv, [] { corpus(); });
}
