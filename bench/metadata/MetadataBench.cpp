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

// Two folders of empty files under a private HOME, so backups stay inside
// it: one whose files get tags and ratings, one whose files never have any.
struct Corpus {
    QTemporaryDir home;
    QStringList files;
    QStringList bareFiles;

    Corpus()
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/.local/share")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
        files = makeFiles(QStringLiteral("docs"), QStringLiteral("document"));
        bareFiles = makeFiles(QStringLiteral("plain"), QStringLiteral("scan"));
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

void readThroughFileMeta(benchmark::State &state, const QStringList &files)
{
    // Every tagged file has its backup, as it has once the backup thread caught up.
    FileMetaBackup::flushBackups();
    for (auto _ : state) {
        for (const QString &path : files) {
            benchmark::DoNotOptimize(FileMeta::getUserTags(path));
            benchmark::DoNotOptimize(FileMeta::getRating(path));
        }
    }
    state.SetItemsProcessed(state.iterations() * files.size());
}

// The two values read directly, and parsed when present.
void readDirectly(benchmark::State &state, const QStringList &files)
{
    QByteArray value;
    const auto readOne = [&](const QString &path, const QString &name) {
        if (platform::xattr::get(path, name, &value, FileMeta::kMaxValueSize) == 0)
            benchmark::DoNotOptimize(platform::plist::read(value));
    };
    for (auto _ : state) {
        for (const QString &path : files) {
            readOne(path, QStringLiteral("com.apple.metadata:kMDItemFMUserTags"));
            readOne(path, QStringLiteral("com.apple.metadata:kMDItemStarRating"));
        }
    }
    state.SetItemsProcessed(state.iterations() * files.size());
}

void BM_FileMetaRead(benchmark::State &state)
{
    readThroughFileMeta(state, corpus().files);
}

void BM_DirectRead(benchmark::State &state)
{
    readDirectly(state, corpus().files);
}

// Files that never had attributes: the restore before each read finds no
// backup for them.
void BM_FileMetaReadWithoutAttributes(benchmark::State &state)
{
    readThroughFileMeta(state, corpus().bareFiles);
}

void BM_DirectReadWithoutAttributes(benchmark::State &state)
{
    readDirectly(state, corpus().bareFiles);
}

BENCHMARK(BM_DirectWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FileMetaWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DirectRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FileMetaRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DirectReadWithoutAttributes)->Unit(benchmark::kMillisecond)->Iterations(3);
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
