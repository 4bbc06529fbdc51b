// Taking the lines of moved documents out of a full log file: a file just
// below the size at which the program removes it, of lines naming 5,000
// documents, rid of those naming 1 or 100 of them (each by its title, file
// name, path and path as a URL writes it). The logger's thread does this
// between two writes; meanwhile the program's lines wait in its queue.
#include "common/BenchLoad.h"
#include "logger/LogFile.h"
#include "logger/LogRecord.h"
#include "logger/LogScrub.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kDocuments = 5000;

QString titleOf(int document)
{
    return QStringLiteral("Quarterly Contract %1").arg(document);
}

QString pathOf(int document)
{
    return QStringLiteral("/home/ann/Paperloft/Documents/2024/%1.pdf").arg(titleOf(document));
}

// Lines as the import and the index write them, round the documents, until
// the file is just below the removal size.
QByteArray fullLog()
{
    QByteArray log = makeLogClientInfoRecord(LogRecordStamp::now(0), LogClientInfo::current());
    for (uint32_t sequence = 1; log.size() < LogFileRemovalSize - 1024; ++sequence) {
        const int document = int(sequence % kDocuments);
        const QString line = sequence % 2
            ? QStringLiteral("No text read from %1: the PDF cannot be opened").arg(pathOf(document))
            : QStringLiteral("create SKDocumentRef lost, %1").arg(pathOf(document));
        log += makeLogEntryRecord(LogRecordStamp::now(sequence), QStringLiteral("IndexManager"), 0, LogLocation(),
            LogEntryMessage::fromText(line));
    }
    return log;
}

QStringList namesOfMoved(int count)
{
    QStringList names;
    for (int document = 0; document < count; ++document) {
        const QString path = pathOf(document * (kDocuments / count));
        names << titleOf(document * (kDocuments / count)) << path << path.section(u'/', -1)
              << QString(path).replace(u' ', QStringLiteral("%20"));
    }
    return names;
}

void BM_ScrubFullLog(benchmark::State &state)
{
    static const QByteArray log = fullLog();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Paperloft 2.log"));
    const LogRecordNames names(namesOfMoved(int(state.range(0))));
    for (auto _ : state) {
        state.PauseTiming();
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(log);
        file.close();
        state.ResumeTiming();
        benchmark::DoNotOptimize(scrubLogFile(path, names, nullptr, nullptr));
    }
    state.SetLabel(
        QStringLiteral("%1 MB log, load %2").arg(log.size() / 1e6, 0, 'f', 1).arg(loadAverage()).toStdString());
}

BENCHMARK(BM_ScrubFullLog)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
