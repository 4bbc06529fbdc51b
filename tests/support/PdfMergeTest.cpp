/*
 * Tests PDFMerge on PDFs built with qpdf and checks the output with the qpdf, pdfinfo and
 * pdftotext command-line tools. Each page shows a single word, its label, so pageLabels gives the
 * merged page order. The tests cover joining in order, naming the result and placing it in the
 * temporary folder, and skipping damaged, encrypted, missing, non-regular and broken inputs with
 * one error each. They also cover an input that is also the output, cancelling, and the background
 * merge whose completion block runs once on the event loop.
 */
#include "support/PDFMerge.h"

#include "platform/foundation/Paths.h"
#include "testsupport/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

// qpdf's headers read this macro, so it must be defined before they are included.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

// Writes a PDF with one page per label, each page showing its label.
QString makePdf(const QString &relativePath, const QStringList &labels)
{
    // Writing an empty file first creates the folder and gives the absolute path, which QPDFWriter
    // then overwrites.
    const QString path = testsupport::writeFile(relativePath, QByteArray());
    QPDF pdf;
    pdf.emptyPDF();
    // One indirect font object is shared by every page's resources.
    QPDFObjectHandle font
        = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    for (const QString &label : labels) {
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", font);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        QPDFObjectHandle page
            = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
        // Draws the label in 24-point Helvetica near the top left of a letter-size page.
        page.replaceKey("/Contents",
            QPDFObjectHandle::newStream(&pdf, "BT /F1 24 Tf 72 720 Td (" + label.toStdString() + ") Tj ET"));
        page.replaceKey("/Resources", resources);
        // false appends the page after those already there, keeping the labels in order.
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    }
    QPDFWriter writer(pdf, QFile::encodeName(path).constData());
    writer.write();
    return path;
}

struct ProgramResult {
    int exitCode;
    QString output;
};

ProgramResult run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(-1);
    // A crash gives -1; standard output and standard error are joined so that either one can be
    // searched.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

int pageCount(const QString &pdf)
{
    const QRegularExpressionMatch match = QRegularExpression("Pages:\\s+(\\d+)").match(run("pdfinfo", {pdf}).output);
    // Gives -1 when pdfinfo prints no page count, as for a file it cannot read.
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The labels of the pages in order, as poppler reads them.
QStringList pageLabels(const QString &pdf)
{
    // The - argument sends the text to standard output; labels are single words, so splitting on
    // whitespace returns them in page order.
    const QString text = run("pdftotext", {pdf, "-"}).output;
    QStringList labels;
    for (const QString &word : text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
        labels.append(word);
    return labels;
}

QString encrypt(const QString &pdf)
{
    const QString encrypted = QString(pdf).replace(".pdf", "-locked.pdf");
    // Encrypts the copy with a 256-bit key and a user password, so it cannot be opened without
    // one.
    EXPECT_EQ(run("qpdf", {"--encrypt", "user", "owner", "256", "--", pdf, encrypted}).exitCode, 0);
    return encrypted;
}

QStringList mergedFiles()
{
    // Lists the PDFs in the temporary folder, showing which results or leftovers were written.
    return QDir(platform::paths::temporaryFolder()).entryList({"*.pdf"}, QDir::Files);
}

// Runs the main queue until the merge's completion block has been called.
QStringList runUntilCompleted(PDFMerge &merge, bool cancelAtOnce)
{
    QStringList results;
    QEventLoop loop;
    merge.setCompletedBlock([&](const QString &path) {
        results.append(path);
        loop.quit();
    });
    // Passing false returns at once with an empty path and merges in the background; the
    // completion block then delivers the result.
    EXPECT_TRUE(merge.mergeWaitUntilDone(false).isEmpty());
    if (cancelAtOnce)
        merge.setIsCancel(true);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit); // only so that a fault cannot hang the run
    loop.exec();
    // Delivers any completion call still queued, so a second call would show up in results.
    QCoreApplication::processEvents();
    return results;
}

TEST(PdfMerge, PagesAreJoinedInOrderIntoTheTemporaryFolder)
{
    const QString a = makePdf("docs/a.pdf", {"a1", "a2"});
    const QString b = makePdf("docs/b.pdf", {"b1", "b2", "b3"});
    PDFMerge merge({a, b});
    EXPECT_EQ(merge.inputDocuments(), QStringList({a, b}));
    const QString merged = merge.mergeWaitUntilDone(true);

    // The result is named after the first input, with (merge) before the extension.
    EXPECT_EQ(merged, platform::paths::temporaryFolder() + "/a(merge).pdf");
    EXPECT_EQ(run("qpdf", {"--check", merged}).exitCode, 0);
    EXPECT_EQ(pageCount(merged), 5);
    EXPECT_EQ(pageLabels(merged), QStringList({"a1", "a2", "b1", "b2", "b3"}));
    EXPECT_TRUE(merge.errors().isEmpty());
    EXPECT_EQ(mergedFiles(), QStringList {"a(merge).pdf"}) << "no temporary file is left behind";
}

TEST(PdfMerge, OnlyEncryptedInputsGiveNothing)
{
    const QString locked = encrypt(makePdf("docs/a.pdf", {"a1"}));
    PDFMerge merge({locked});
    // With no readable input, no file is written and the path is empty.
    EXPECT_TRUE(merge.mergeDocuments().isEmpty());
    EXPECT_TRUE(mergedFiles().isEmpty());
    ASSERT_EQ(merge.errors().size(), 1);
    EXPECT_TRUE(merge.errors().first().contains(locked));
}

TEST(PdfMerge, DamagedAndEncryptedInputsAreSkippedAndNamed)
{
    const QString a = makePdf("docs/a.pdf", {"a1", "a2"});
    const QString damaged = testsupport::writeFile("docs/damaged.pdf", "%PDF-1.4\nthis is no pdf at all");
    const QString missing = testsupport::homePath() + "/docs/missing.pdf";
    const QString locked = encrypt(makePdf("docs/c.pdf", {"c1"}));
    const QString b = makePdf("docs/b.pdf", {"b1"});
    // One good input before the bad ones and one after checks that skipping keeps the rest in
    // order.
    PDFMerge merge({a, damaged, missing, locked, b});
    const QString merged = merge.mergeDocuments();

    ASSERT_FALSE(merged.isEmpty());
    EXPECT_EQ(run("qpdf", {"--check", merged}).exitCode, 0);
    EXPECT_EQ(pageLabels(merged), QStringList({"a1", "a2", "b1"}));
    const QString errors = merge.errors().join('\n');
    EXPECT_EQ(merge.errors().size(), 3) << errors.toStdString();
    for (const QString &bad : {damaged, missing, locked})
        EXPECT_TRUE(errors.contains(bad)) << bad.toStdString();
    // Plain words, not the reader's own.
    EXPECT_TRUE(merge.errors().contains(QStringLiteral("\"%1\" is damaged or is not a PDF.").arg(damaged)))
        << errors.toStdString();
    EXPECT_TRUE(merge.errors().contains(QStringLiteral("\"%1\" is locked with a password.").arg(locked)))
        << errors.toStdString();
    // Skipped inputs count as errors; writeFailed stays false because the result itself was
    // written.
    EXPECT_FALSE(merge.writeFailed());
}

// Named after a file left out, the result would seem to be that file.
TEST(PdfMerge, TheResultIsNamedAfterTheFirstDocumentMerged)
{
    const QString damaged = testsupport::writeFile("docs/damaged.pdf", "%PDF-1.4\nthis is no pdf at all");
    const QString a = makePdf("docs/a.pdf", {"a1"});
    const QString b = makePdf("docs/b.pdf", {"b1"});
    PDFMerge merge({damaged, a, b});

    // a is the first input that could be read, so it names the result, not damaged, which is
    // listed first.
    EXPECT_EQ(merge.mergeDocuments(), platform::paths::temporaryFolder() + "/a(merge).pdf");
    ASSERT_EQ(merge.errors().size(), 1);
    EXPECT_TRUE(merge.errors().first().contains(damaged));
    EXPECT_EQ(mergedFiles(), QStringList {"a(merge).pdf"});
}

TEST(PdfMerge, AnInputAtTheOutputPathIsReadBeforeItIsReplaced)
{
    const QString a = makePdf("docs/a.pdf", {"a1", "a2"});
    const QString b = makePdf("docs/b.pdf", {"b1", "b2", "b3"});
    const QString output = platform::paths::temporaryFolder() + "/a(merge).pdf";
    // The output path already holds a copy of b's three pages, and that file is also the second
    // input.
    ASSERT_TRUE(QFile::copy(b, output));

    PDFMerge merge({a, output});
    EXPECT_EQ(merge.mergeDocuments(), output);
    EXPECT_EQ(run("qpdf", {"--check", output}).exitCode, 0);
    // All five pages show that the copy of b was read before the result replaced it.
    EXPECT_EQ(pageLabels(output), QStringList({"a1", "a2", "b1", "b2", "b3"}));
}

TEST(PdfMerge, CancelBeforeTheFirstInputGivesNothing)
{
    PDFMerge merge({makePdf("docs/a.pdf", {"a1"})});
    merge.setIsCancel(true);
    // Cancelling is sticky: setting it back to false leaves isCancel true.
    merge.setIsCancel(false);
    EXPECT_TRUE(merge.isCancel());
    // A cancelled merge writes nothing and returns an empty path.
    EXPECT_TRUE(merge.mergeDocuments().isEmpty());
    EXPECT_TRUE(mergedFiles().isEmpty());
}

TEST(PdfMerge, BackgroundMergeCallsTheCompletionOnceOnTheMainQueue)
{
    PDFMerge merge({makePdf("docs/a.pdf", {"a1"}), makePdf("docs/b.pdf", {"b1"})});
    const QStringList results = runUntilCompleted(merge, false);
    // Exactly one completion call arrives, even after runUntilCompleted has drained the event
    // queue.
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(pageLabels(results.first()), QStringList({"a1", "b1"}));
}

TEST(PdfMerge, CancelledBackgroundMergeCompletesOnceWithNothing)
{
    PDFMerge merge({makePdf("docs/a.pdf", {"a1"})});
    const QStringList results = runUntilCompleted(merge, true);
    EXPECT_EQ(results, QStringList {QString()});
}

// Inputs that are no regular file would block a reader for ever (a FIFO
// without writer) or never end (a device): they are named, never read.
TEST(PdfMerge, InputsThatAreNoRegularFileAreRefused)
{
    const QString home = testsupport::homePath();
    const QString fifo = home + "/docs/fifo.pdf";
    const QString a = makePdf("docs/a.pdf", {"a1"});
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString linkToFifo = home + "/docs/link.pdf";
    // A symbolic link to the FIFO is refused too, so the check looks at the file the link leads
    // to.
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    const QString folder = home + "/docs/folder.pdf";
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder carries a .pdf name, so only its type gives it away.
    const QStringList hostile {fifo, linkToFifo, folder, "/dev/zero", "/dev/null", "/dev/urandom"};

    PDFMerge merge(QStringList(hostile) << a);
    const QString merged = merge.mergeDocuments();
    ASSERT_FALSE(merged.isEmpty());
    EXPECT_EQ(pageLabels(merged), QStringList {"a1"});
    const QString errors = merge.errors().join('\n');
    // There is one error for each refused input, and the good input is still merged.
    EXPECT_EQ(merge.errors().size(), hostile.size()) << errors.toStdString();
    for (const QString &input : hostile)
        EXPECT_TRUE(errors.contains("\"" + input + "\": it is not a regular file")) << input.toStdString();
}

// A page tree whose second entry is no page: a missing object, null, a number.
QString pdfWithBrokenPageTree(const QString &relativePath, const QByteArray &secondKid)
{
    // Object 1 is the catalog, 2 the page tree and 3 the one real page; the tree claims two kids,
    // the second being secondKid.
    const QList<QByteArray> objects {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R " + secondKid + "] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype index = 0; index < objects.size(); ++index) {
        // Records where each object starts, since the cross-reference table must give each
        // object's byte offset.
        offsets << pdf.size();
        pdf += QByteArray::number(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table covers objects 0 to 3; entry 0 is the free list head with generation 65535.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // startxref gives the byte offset of the table, recorded before the table was appended.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return testsupport::writeFile(relativePath, pdf);
}

TEST(PdfMerge, InputsWithPagesThatAreNoPageAreLeftOut)
{
    // 9 0 R points past the three objects the file holds; the other kids are no dictionary at all.
    for (const QByteArray &kid : {QByteArray("9 0 R"), QByteArray("null"), QByteArray("5"), QByteArray("(text)")}) {
        SCOPED_TRACE(kid.toStdString());
        // Each kid starts from an empty temporary folder.
        QDir(platform::paths::temporaryFolder()).removeRecursively();
        const QString a = makePdf("docs/a.pdf", {"a1"});
        const QString broken = pdfWithBrokenPageTree("docs/broken.pdf", kid);
        PDFMerge merge({a, broken});
        const QString merged = merge.mergeDocuments();
        ASSERT_FALSE(merged.isEmpty());
        EXPECT_EQ(run("qpdf", {"--check", merged}).exitCode, 0);
        // One page: the broken file is left out whole, its valid first page included.
        EXPECT_EQ(pageCount(merged), 1);
        ASSERT_EQ(merge.errors().size(), 1);
        EXPECT_TRUE(merge.errors().first().contains(broken));
    }
}

} // namespace
