// Merging one PDF of 10,002 pages, one line of text each, with two small
// ones, as a user joins a long scan with two letters: the merge's wall time
// and the CPU time it took, with the load average beside them, a few runs
// in a row. `--pages=N` sizes the long document, `--runs=N` the runs.
// The fixture is made in a temporary folder and removed; `--fixture=DIR`
// keeps it in DIR instead and reuses it, so that a run under callgrind,
// which counts the merge alone with `valgrind --tool=callgrind
// --collect-atstart=no --toggle-collect='PDFMerge::mergeDocuments()'`,
// does not also count the making of the fixture.
#include "common/BenchArguments.h"
#include "common/BenchCorpus.h"
#include "common/BenchHome.h"
#include "common/BenchLoad.h"
#include "common/BenchTiming.h"

#include "support/PDFMerge.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A PDF whose pages each show one line.
bool writePdf(const QString &path, const QStringList &lines)
{
    const qsizetype pages = lines.size();
    // 1 the catalog, 2 the page tree, 3 the font, then a page and its
    // contents for each line.
    QByteArray kids;
    for (qsizetype page = 0; page < pages; ++page)
        kids += QByteArray::number(4 + 2 * page) + " 0 R ";
    QList<QByteArray> objects {"<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    for (qsizetype page = 0; page < pages; ++page) {
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                   "/Contents "
                + QByteArray::number(5 + 2 * page) + " 0 R >>";
        const QByteArray text = "BT /F1 12 Tf 72 720 Td (" + lines[page].toLatin1() + ") Tj ET";
        objects << "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream";
    }
    const QByteArray pdf = benchcorpus::pdfOfObjects(objects);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size();
}

QStringList numberedLines(const QString &prefix, int count)
{
    QStringList lines;
    for (int line = 1; line <= count; ++line)
        lines << QStringLiteral("%1 line %2 of %3").arg(prefix).arg(line).arg(count);
    return lines;
}

// The long document and two small ones in `folder`, made once.
QStringList fixture(const QString &folder, int pages)
{
    const QStringList inputs {folder + QStringLiteral("/long-%1.pdf").arg(pages),
        folder + QStringLiteral("/letter.pdf"), folder + QStringLiteral("/note.pdf")};
    const QList<QStringList> contents {numberedLines(QStringLiteral("Scan"), pages),
        numberedLines(QStringLiteral("Letter"), 2), numberedLines(QStringLiteral("Note"), 1)};
    QDir().mkpath(folder);
    for (qsizetype input = 0; input < inputs.size(); ++input) {
        if (!QFileInfo::exists(inputs[input]) && !writePdf(inputs[input], contents[input]))
            qFatal("cannot write the fixture");
    }
    return inputs;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    useBenchHome(root.path());
    // The merged file goes to the run's own temporary folder.
    QDir().mkpath(root.path() + QStringLiteral("/tmp"));
    qputenv("TMPDIR", QFile::encodeName(root.path() + QStringLiteral("/tmp")));
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int pages = intArgument(arguments, QStringLiteral("--pages="), 10002);
    const int runs = intArgument(arguments, QStringLiteral("--runs="), 3);
    QString folder = root.path() + QStringLiteral("/inputs");
    for (const QString &argument : arguments) {
        if (argument.startsWith(QStringLiteral("--fixture=")))
            folder = argument.mid(10);
    }
    const QStringList inputs = fixture(folder, pages);
    for (int run = 0; run < runs; ++run) {
        const QString loadBefore = loadAverage();
        QElapsedTimer wall;
        const double cpuBefore = processCpuSeconds();
        wall.start();
        PDFMerge merge(inputs);
        const QString merged = merge.mergeDocuments();
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        const double cpu = processCpuSeconds() - cpuBefore;
        if (merged.isEmpty())
            qFatal("the merge wrote nothing: %s", qPrintable(merge.errors().join(u'\n')));
        std::printf("merge of %d+3 pages: %.2f s wall, %.2f s CPU (load %s before, %s after)\n", pages, seconds, cpu,
            qPrintable(loadBefore), qPrintable(loadAverage()));
        std::fflush(stdout);
        QFile::remove(merged);
    }
    return 0;
}
