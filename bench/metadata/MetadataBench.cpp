// Tags and ratings on 10,000 files through FileMeta, against the same
// attribute calls made directly with values serialised beforehand.
#include "metadata/FileMeta.h"
#include "metadata/FileMetaBackup.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/PropertyList.h"
#include "platform/xattr/ExtendedAttributes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kFileCount = 10000;
const QStringList kTags {QStringLiteral("invoice"), QStringLiteral("2024"), QStringLiteral("paid")};

// A folder of empty files under a private HOME, so backups stay inside it.
struct Corpus {
    QTemporaryDir home;
    QStringList files;

    Corpus()
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/.local/share")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
        QDir().mkpath(home.path() + QStringLiteral("/docs"));
        for (int index = 0; index < kFileCount; ++index) {
            const QString path = home.path() + QStringLiteral("/docs/document %1.pdf").arg(index);
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            files << path;
        }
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

void BM_FileMetaWrite(benchmark::State &state)
{
    const QStringList &files = corpus().files;
    for (auto _ : state) {
        for (const QString &path : files) {
            benchmark::DoNotOptimize(FileMeta::setUserTags(kTags, path));
            benchmark::DoNotOptimize(FileMeta::setRating(3, path));
        }
    }
    state.SetItemsProcessed(state.iterations() * files.size());
}

// The eleven attributes one tag write and one rating write set.
void BM_DirectWrite(benchmark::State &state)
{
    const QStringList &files = corpus().files;
    const QByteArray list = binary(QVariantList(kTags.cbegin(), kTags.cend()));
    const QByteArray date = binary(platform::clock::now());
    const QByteArray rating = binary(3.0);
    const std::vector<std::pair<QString, QByteArray>> writes {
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
    for (auto _ : state) {
        for (const QString &path : files) {
            for (const auto &[name, value] : writes)
                benchmark::DoNotOptimize(platform::xattr::set(path, name, value));
        }
    }
    state.SetItemsProcessed(state.iterations() * files.size());
}

void BM_FileMetaRead(benchmark::State &state)
{
    const QStringList &files = corpus().files;
    for (auto _ : state) {
        for (const QString &path : files) {
            benchmark::DoNotOptimize(FileMeta::getUserTags(path));
            benchmark::DoNotOptimize(FileMeta::getRating(path));
        }
    }
    state.SetItemsProcessed(state.iterations() * files.size());
}

// The two values read and parsed directly.
void BM_DirectRead(benchmark::State &state)
{
    const QStringList &files = corpus().files;
    QByteArray value;
    for (auto _ : state) {
        for (const QString &path : files) {
            platform::xattr::get(path, QStringLiteral("com.apple.metadata:kMDItemFMUserTags"), &value, 4096);
            benchmark::DoNotOptimize(platform::plist::read(value));
            platform::xattr::get(path, QStringLiteral("com.apple.metadata:kMDItemStarRating"), &value, 4096);
            benchmark::DoNotOptimize(platform::plist::read(value));
        }
    }
    state.SetItemsProcessed(state.iterations() * files.size());
}

// Reads of files that lost their attributes: each probes twelve month folders
// for a backup, from cached listings.
void BM_FileMetaReadWithoutAttributes(benchmark::State &state)
{
    const QString path = corpus().home.path() + QStringLiteral("/docs/untagged");
    QFile(path).open(QIODevice::WriteOnly);
    for (auto _ : state) {
        for (int index = 0; index < kFileCount; ++index)
            benchmark::DoNotOptimize(FileMeta::getUserTags(path));
    }
    state.SetItemsProcessed(state.iterations() * kFileCount);
}

BENCHMARK(BM_DirectWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FileMetaWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DirectRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FileMetaRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FileMetaReadWithoutAttributes)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    corpus();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    FileMetaBackup::shutDownBackupThread();
    return 0;
}
