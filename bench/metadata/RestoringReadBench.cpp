// A restoring read of a library document whose file an editor saved without
// its tags, in a folder of 10 saved documents and in one of 1,000: the read
// finds the document's backup by the document, so the folder's size should
// not weigh on it.
#include "MetadataBenchMain.h"
#include "common/BenchHome.h"
#include "common/BenchLoad.h"
#include "metadata/FileMeta.h"
#include "metadata/FileMetaBackup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <stdio.h>

namespace {

// A folder of library documents, each tagged through the program.
struct SavedFolder {
    QStringList files;

    SavedFolder(const QString &home, int count)
    {
        const QString folder = home + QStringLiteral("/folder of %1").arg(count);
        QDir().mkpath(folder);
        for (int index = 0; index < count; ++index) {
            const QString path = folder + QStringLiteral("/document %1.pdf").arg(index);
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("a document");
            file.close();
            FileMetaBackup::fileIsDocument(path, QStringLiteral("doc:%1/%2").arg(count).arg(index));
            FileMeta::setUserTags({QStringLiteral("tag %1").arg(index)}, path);
            files.append(path);
        }
        FileMetaBackup::flushBackups();
    }
};

struct Corpus {
    QTemporaryDir home;
    SavedFolder small {home.path(), 10};
    SavedFolder large {home.path(), 1000};
};

Corpus &corpus()
{
    static Corpus shared;
    return shared;
}

// As an editor saves: a new file renamed over the old one, without its tags.
void editorSave(const QString &path)
{
    const QString temporary = path + QStringLiteral(".saving");
    QFile saved(temporary);
    saved.open(QIODevice::WriteOnly);
    saved.write("saved by an editor");
    saved.close();
    ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData());
}

// Each iteration saves the next document of the folder and times its read alone.
void restoringRead(benchmark::State &state, const SavedFolder &folder)
{
    qsizetype next = 0;
    for (auto _ : state) {
        const QString &path = folder.files[next++ % folder.files.size()];
        editorSave(path);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(FileMeta::getUserTags(path));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetLabel(QStringLiteral("load %1").arg(loadAverage()).toStdString());
}

void BM_RestoringReadAmong10(benchmark::State &state)
{
    restoringRead(state, corpus().small);
}

void BM_RestoringReadAmong1000(benchmark::State &state)
{
    restoringRead(state, corpus().large);
}

BENCHMARK(BM_RestoringReadAmong10)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(500);
BENCHMARK(BM_RestoringReadAmong1000)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(500);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home.path());
    return runMetadataBenchmarks(argc, argv, [] { corpus(); });
}
