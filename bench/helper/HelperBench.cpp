// Previews through paperloft2-helper against the same work done without it:
// pdftoppm for the first pages of PDFs, and an in-process QImageReader
// scaled load for JPEGs. Fixtures are made at start in a temporary folder.

#include "platform/helper/HelperClient.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>

namespace {

// Each fixture list holds this many files, and makeFiles copies files to reach it; the ratio
// labels printed in main say "200" as literal text.
constexpr int kFileCount = 200;
// The bounding box for both helper previews and the in-process JPEG read; pdftoppm is given 512 on
// its own command line, so the two must agree.
const QSize kPreviewSize(512, 512);

// Owns the temporary folder that every path in the two lists points into, so the folder must
// outlive all benchmark runs.
struct Fixtures {
    QTemporaryDir folder;
    QStringList pdfs;
    QStringList jpegs;
};

// Stays null until main points it at its own Fixtures, which it does before any benchmark runs and
// dereferences it.
Fixtures *fixtures = nullptr;
// The best time of each benchmark, for the ratios printed at the end.
std::map<std::string, double> bestSeconds;

// One A4 page at 72 dpi with a coloured band and 40 lines of text, so that no two PDFs are the
// same.
void writePdf(const QString &path, int number)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    // The painter is declared after the writer, so it is destroyed first and finishes the page
    // before the writer closes the file.
    QPainter painter(&writer);
    // Each number gets its own hue, e.g. number 5 gives 5 * 37 % 360 = 185.
    painter.fillRect(QRect(40, 40, 515, 120), QColor::fromHsv(number * 37 % 360, 160, 220));
    painter.setFont(QFont(QStringLiteral("DejaVu Serif"), 12));
    for (int line = 0; line < 40; ++line)
        painter.drawText(40, 200 + line * 15,
            QStringLiteral("Document %1, line %2: the quick brown fox jumps over the lazy dog.").arg(number).arg(line));
}

void writeJpeg(const QString &path, int number)
{
    // A 4000x3000 source makes the scale down to 512 real decoding work, not a near-copy.
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, QColor::fromHsv(number * 53 % 360, 200, 240));
    gradient.setColorAt(1, Qt::black);
    painter.fillRect(image.rect(), gradient);
    // Squares start below 3800 and 2800, so the 200-pixel sides stay inside the image, e.g. i = 10
    // gives x 6770 % 3800 = 2970 and y 3310 % 2800 = 510.
    for (int i = 0; i < 60; ++i)
        painter.fillRect(QRect((i * 677) % 3800, (i * 331) % 2800, 200, 200), QColor::fromHsv(i * 29 % 360, 255, 255));
    // Ends painting so that every fill is in the image before it is encoded.
    painter.end();
    image.save(path, "JPEG", 90);
}

// Distinct sources, copied to reach the file count quickly.
QStringList makeFiles(
    const QString &folder, const QString &extension, int distinct, void (*write)(const QString &, int))
{
    QStringList files;
    for (int i = 0; i < kFileCount; ++i) {
        const QString path = QStringLiteral("%1/file%2.%3").arg(folder).arg(i).arg(extension);
        // The first `distinct` paths are written; each later one copies files[i % distinct], e.g.
        // with 8 distinct JPEGs file 13 copies file 5, a path already appended because i %
        // distinct < distinct <= i.
        if (i < distinct)
            write(path, i);
        else
            QFile::copy(files[i % distinct], path);
        files.append(path);
    }
    return files;
}

// Under UseManualTime only the time given here counts, and bestSeconds keeps the lowest time seen
// for each name across iterations.
void record(benchmark::State &state, const std::string &name, const std::chrono::steady_clock::time_point &start)
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    auto [entry, inserted] = bestSeconds.emplace(name, seconds);
    if (!inserted)
        entry->second = std::min(entry->second, seconds);
}

void previewsThroughHelper(benchmark::State &state, const std::string &name, const QStringList &files)
{
    // One client is used for all files, and each file is asked in turn on this thread, as in the
    // serial pdftoppm and QImageReader loops it is compared with.
    platform::helper::HelperClient client(platform::helper::HelperClient::defaultExecutablePath(), 1);
    client.preview(files.first(), kPreviewSize); // the helper's start is not part of the work
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const QString &file : files) {
            if (client.preview(file, kPreviewSize).image.isNull())
                state.SkipWithError("a preview failed");
        }
        record(state, name, start);
    }
}

void HelperPdf(benchmark::State &state)
{
    previewsThroughHelper(state, "HelperPdf", fixtures->pdfs);
}

// One pdftoppm process per file, so the cost of starting a process is part of the reference; every
// run writes to the same output prefix and overwrites what the run before it left.
void Pdftoppm(benchmark::State &state)
{
    const QString output = fixtures->folder.filePath(QStringLiteral("ppm"));
    QDir().mkpath(output);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const QString &file : fixtures->pdfs) {
            // The arguments render only page 1, scaled to 512. QProcess::execute answers the exit
            // code, or a negative value when pdftoppm cannot start or crashes, so a missing tool
            // also counts as a failure.
            const int status = QProcess::execute(QStringLiteral("pdftoppm"),
                {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                    QStringLiteral("-scale-to"), QStringLiteral("512"), file, output + QStringLiteral("/page")});
            if (status != 0)
                state.SkipWithError("pdftoppm failed");
        }
        record(state, "Pdftoppm", start);
    }
}

void HelperJpeg(benchmark::State &state)
{
    previewsThroughHelper(state, "HelperJpeg", fixtures->jpegs);
}

void InProcessJpeg(benchmark::State &state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const QString &file : fixtures->jpegs) {
            QImageReader reader(file);
            // Follows the orientation stored in the JPEG, as the helper's preview may.
            reader.setAutoTransform(true);
            // Lets the decoder scale while it reads; 4000x3000 fitted to 512x512 keeping the
            // aspect ratio gives 512x384.
            reader.setScaledSize(reader.size().scaled(kPreviewSize, Qt::KeepAspectRatio));
            if (reader.read().isNull())
                state.SkipWithError("a JPEG failed");
        }
        record(state, "InProcessJpeg", start);
    }
}

// Three manually timed iterations each; the ratios use the best of the three.
BENCHMARK(HelperPdf)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Pdftoppm)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HelperJpeg)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(InProcessJpeg)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Prints nothing when either name has no entry, for example when a benchmark filter left one of
// the two unrun.
void printRatio(const char *what, const std::string &ours, const std::string &reference)
{
    const auto a = bestSeconds.find(ours);
    const auto b = bestSeconds.find(reference);
    if (a == bestSeconds.end() || b == bestSeconds.end())
        return;
    std::printf("%s: helper %.0f ms, reference %.0f ms, ratio %.2f (goal <= 1.30)\n", what, a->second * 1000,
        b->second * 1000, a->second / b->second);
}

} // namespace

int main(int argc, char **argv)
{
    // Set before the application is made, so painting and fonts work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Runs before the fixtures are made, so benchmark flags are read from the command line first.
    benchmark::Initialize(&argc, argv);
    Fixtures made;
    made.pdfs = makeFiles(made.folder.path(), QStringLiteral("pdf"), kFileCount, writePdf);
    // Only 8 JPEGs are drawn; the other 192 are copies of them.
    made.jpegs = makeFiles(made.folder.path(), QStringLiteral("jpg"), 8, writeJpeg);
    fixtures = &made;
    benchmark::RunSpecifiedBenchmarks();
    // Printed only after every benchmark has run, once bestSeconds holds all their times.
    printRatio("200 PDF first pages at 512", "HelperPdf", "Pdftoppm");
    printRatio("200 JPEGs 4000x3000 at 512", "HelperJpeg", "InProcessJpeg");
    benchmark::Shutdown();
    return 0;
}
