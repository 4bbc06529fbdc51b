#pragma once

#include "metadata/FileMetaBackup.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <functional>

// The run of a metadata benchmark program: the application object, the
// corpus made once before the first benchmark, and the backup thread
// stopped at the end.
inline int runMetadataBenchmarks(int argc, char **argv, const std::function<void()> &makeCorpus)
{
    QCoreApplication app(argc, argv);
    makeCorpus();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    FileMetaBackup::shutDownBackupThread();
    return 0;
}
