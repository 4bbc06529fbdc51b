// The HTTP client against curl in one run, from one local server that sends
// files with sendfile: a 1 GiB body downloaded to a file (time and memory),
// and 1,000 small requests on kept-alive connections. Then what bodies kept
// in memory cost: a 2 GiB body that ends only at the close, and a gzip bomb
// of 1 GiB, both refused at the in-memory limit. "bench_http memory" runs the
// memory figures alone.
#include "common/BenchMemory.h"
#include "common/BenchTiming.h"

#include "http/QWHTTPRequest.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// 1 << 30 bytes is 1 GiB, written below as 1024 blocks of 1 MiB.
constexpr qint64 largeSize = 1LL << 30;
constexpr int smallCount = 1000;

// Samples the resident size while `work` runs and answers its largest growth.
qint64 peakGrowthKilobytes(const std::function<void()> &work)
{
    const qint64 before = residentKilobytes();
    std::atomic<bool> done {false};
    std::atomic<qint64> peak {before};
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), residentKilobytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    work();
    // Set only after the work returns; the join then waits for the sampler's last sample before
    // the peak is read.
    done = true;
    sampler.join();
    return peak - before;
}

// Answers the first three fields of /proc/loadavg, or an empty string when the file cannot be
// opened.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QString();
}

// One body kept in memory: how much the resident size grew at most, what the
// request ended with, and what responseData() hands out afterwards.
void measureMemoryBody(QTextStream &out, const QString &label, const QUrl &url, bool inflateAsItComes)
{
    // Declared outside the measured lambda so that the request outlives it and responseData() can
    // be measured on its own afterwards.
    std::shared_ptr<QWHTTPRequest> request;
    const qint64 growth = peakGrowthKilobytes([&] {
        request = QWHTTPRequest::requestWithURL(url);
        request->timeOutSeconds = 60;
        // The flag is inverted: with inflateAsItComes false, the body is kept compressed until it
        // is asked for.
        request->shouldWaitToInflateCompressedResponses = !inflateAsItComes;
        request->startSynchronous();
    });
    qint64 handedOut = 0;
    // A second sample, so the cost of handing out the body is reported apart from the download's.
    const qint64 afterGrowth = peakGrowthKilobytes([&] { handedOut = request->responseData().size(); });
    const QWErrorPtr error = request->error();
    // Growth in KiB times 1024 over 1e6 gives decimal MB, e.g. 2,097,152 KiB prints as 2147 MB.
    out << QStringLiteral("%1: resident growth %2 MB; %3; responseData() %4 bytes, growth %5 MB (load %6)\n")
               .arg(label)
               .arg(double(growth) * 1024 / 1e6, 0, 'f', 0)
               .arg(error ? QStringLiteral("code %1 \"%2\"").arg(error->code).arg(error->localizedDescription)
                          : QStringLiteral("no error"))
               .arg(handedOut)
               .arg(double(afterGrowth) * 1024 / 1e6, 0, 'f', 0)
               .arg(loadAverage());
    out.flush();
}

void benchmarkMemoryBodies(QTextStream &out, const QString &base)
{
    // 2LL << 30 asks the server for 2 GiB.
    measureMemoryBody(out, QStringLiteral("2 GiB close-delimited body in memory"),
        QUrl(base + QStringLiteral("/endless?size=%1").arg(2LL << 30)), false);
    // The same bomb URL is used for both runs, which differ only in the inflate flag.
    const QUrl bomb(base + QStringLiteral("/gzip?kind=bomb&size=%1").arg(1LL << 30));
    measureMemoryBody(out, QStringLiteral("1 GiB gzip bomb kept compressed in memory"), bomb, false);
    measureMemoryBody(out, QStringLiteral("1 GiB gzip bomb inflated as it comes"), bomb, true);
}

// Waits with no time limit. It answers false when curl does not finish or exits with a non-zero
// code; the callers here ignore that result.
bool runCurl(const QStringList &arguments)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), arguments);
    return curl.waitForFinished(-1) && curl.exitCode() == 0;
}

// A 1 GiB download to a file and 1,000 small requests, each beside curl.
void benchmarkAgainstCurl(QTextStream &out, const QString &base, QTemporaryDir &folder)
{
    // The 1 GiB source is written before any timing, and the block closes the file so that the
    // server sees its full size.
    const QString bodyPath = folder.filePath(QStringLiteral("body"));
    {
        QFile body(bodyPath);
        body.open(QIODevice::WriteOnly);
        const QByteArray block(1 << 20, 'p');
        for (qint64 written = 0; written < largeSize; written += block.size())
            body.write(block);
    }
    // The server reads the local path given in the query; the path is appended as it is.
    const QUrl large(base + QStringLiteral("/file?path=") + bodyPath);
    const QString destination = folder.filePath(QStringLiteral("download"));
    // A download counts only with no error and exactly largeSize bytes at the destination.
    auto ours = [&] {
        auto request = QWHTTPRequest::requestWithURL(large);
        request->downloadDestinationPath = destination;
        request->timeOutSeconds = 60;
        request->startSynchronous();
        if (request->error() || QFileInfo(destination).size() != largeSize)
            out << "download failed\n";
    };
    qint64 growth = 0;
    // The sampler thread starts and is joined inside the timed call, so our time carries that cost
    // and curl's does not.
    const double oursLarge = bestMillisecondsOf([&] { growth = peakGrowthKilobytes(ours); }, 3);
    const double curlLarge = bestMillisecondsOf(
        [&] {
            // curl writes to the same destination, overwriting our last download.
            runCurl({QStringLiteral("-s"), QStringLiteral("-o"), destination, large.toString()});
        },
        3);
    out << QStringLiteral("1 GiB to a file: ours %1 ms, curl %2 ms, ratio %3; resident growth %4 KiB\n")
               .arg(oursLarge, 0, 'f', 0)
               .arg(curlLarge, 0, 'f', 0)
               .arg(oursLarge / curlLarge, 0, 'f', 2)
               .arg(growth);

    const QUrl small(base + QStringLiteral("/small?size=512"));
    const double oursSmall = bestMillisecondsOf(
        [&] {
            for (int i = 0; i < smallCount; ++i) {
                auto request = QWHTTPRequest::requestWithURL(small);
                request->startSynchronous();
                // Each response must be exactly the 512 bytes the query asked for.
                if (request->error() || request->responseData().size() != 512)
                    out << "small request failed\n";
            }
        },
        3);
    // One config with 1,000 url/output pairs, so that a single curl process makes every request
    // and can keep its connection alive, matching our kept-alive requests.
    const QString config = folder.filePath(QStringLiteral("curl.config"));
    {
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        for (int i = 0; i < smallCount; ++i)
            file.write("url = \"" + small.toEncoded() + "\"\noutput = \"/dev/null\"\n");
    }
    const double curlSmall = bestMillisecondsOf(
        [&] {
            runCurl({QStringLiteral("-s"), QStringLiteral("-K"), config});
        },
        3);
    out << QStringLiteral("%1 small requests kept alive: ours %2 ms, curl %3 ms, ratio %4\n")
               .arg(smallCount)
               .arg(oursSmall, 0, 'f', 0)
               .arg(curlSmall, 0, 'f', 0)
               .arg(oursSmall / curlSmall, 0, 'f', 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Given "memory", only the in-memory body figures run and the curl comparisons are skipped.
    const bool memoryOnly = app.arguments().contains(QStringLiteral("memory"));
    QTemporaryDir folder;
    QProcess server;
    // The server is bound to loopback, and HTTP_TEST_SERVER names its script.
    server.start(QStringLiteral("python3"),
        {QStringLiteral(HTTP_TEST_SERVER), QStringLiteral("--bind"), QStringLiteral("127.0.0.1")});
    // The server is expected to print its port as the first line. If nothing arrives within 10 s,
    // the empty line parses as port 0.
    server.waitForReadyRead(10000);
    const int port = server.readLine().trimmed().toInt();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    QTextStream out(stdout);
    if (!memoryOnly)
        benchmarkAgainstCurl(out, base, folder);
    benchmarkMemoryBodies(out, base);
    out.flush();
    // Kill, then wait, so that the server process is reaped before this program exits.
    server.kill();
    server.waitForFinished();
    return 0;
}
