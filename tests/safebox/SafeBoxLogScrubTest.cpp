/*
 * Tests safeboxlog::linesAbout. Given documents moved into the SafeBox, its names call decides
 * whether a single log line speaks of one of them. Each test opens a fresh library, builds a
 * document record with a title and a path inside the library, and feeds lines one at a time. Lines
 * that merely contain the file's name, its folder or its title as an ordinary word must stay in
 * the log.
 */
#include "safebox/SafeBoxLogScrub.h"

#include "database/DBHelper.h"
#include "libraryfixture/LibraryFixture.h"

#include <gtest/gtest.h>

namespace {

class SafeBoxLogScrubTest : public testing::Test, public LibraryFixture {
protected:
    // Shared state is reset both before opening and after closing the library, so no test sees
    // another's library.
    void SetUp() override
    {
        resetShared();
        openLibrary();
    }
    void TearDown() override
    {
        closeLibrary();
        resetShared();
    }

    static QString libraryPath(const QString &inLibrary)
    {
        // The library folder sits in the test home; inLibrary starts with a slash, as in
        // /Documents/....
        return testsupport::homePath() + QStringLiteral("/Paperloft 2 Library") + inLibrary;
    }
};

// A document moved into the SafeBox takes the lines about it out of the log,
// and no other: its whole path counts, not its file's name alone, and its
// title, a word any line may hold, only where a line speaks of a document
// by it.
TEST_F(SafeBoxLogScrubTest, TakesTheLinesAboutTheMovedDocumentAndNoOther)
{
    // Each row gives the moved document's title and in-library path, one log line, and whether
    // that line counts as about it. Names that merely contain the moved one's are left in, such as
    // Old-Invoice.pdf, Invoice 2026.pdf or a .bak copy. So are the bare file name and a quoted
    // title used for a collection or as the start of another name.
    const struct {
        const char *name;
        QString title;
        QString inLibrary;
        QString line;
        bool taken;
    } cases[] = {
        {"a title that is a year, and another file of a day folder of that year", QStringLiteral("2024"),
            QStringLiteral("/Documents/May 06, 2024/Scan.pdf"),
            QStringLiteral("No text read from %1").arg(libraryPath(QStringLiteral("/Documents/May 07, 2024/Bill.pdf"))),
            false},
        {"a title that is the product's name, and the path of another library file", QStringLiteral("Paperloft 2"),
            QStringLiteral("/Documents/May 06, 2024/Notes.pdf"),
            QStringLiteral("Thumbnail written for %1")
                .arg(libraryPath(QStringLiteral("/Documents/May 06, 2024/Letter.pdf"))),
            false},
        {"a title that begins the name of another document", QStringLiteral("Invoice"),
            QStringLiteral("/Documents/May 06, 2024/Invoice.pdf"),
            QStringLiteral("\"Invoice 2023.pdf\" was not exported: the disk is full"), false},
        {"another file whose name ends with the moved one's", QStringLiteral("Invoice"),
            QStringLiteral("/Documents/May 06, 2024/Invoice.pdf"),
            QStringLiteral("No text read from /home/ann/Old-Invoice.pdf"), false},
        {"a copy beside the moved file", QStringLiteral("Invoice"),
            QStringLiteral("/Documents/May 06, 2024/Invoice.pdf"),
            QStringLiteral("kept %1.bak").arg(libraryPath(QStringLiteral("/Documents/May 06, 2024/Invoice.pdf"))),
            false},
        {"the moved document's path", QStringLiteral("2024"), QStringLiteral("/Documents/May 06, 2024/Scan.pdf"),
            QStringLiteral("No text read from %1: the PDF cannot be opened")
                .arg(libraryPath(QStringLiteral("/Documents/May 06, 2024/Scan.pdf"))),
            true},
        {"the moved document's path as a file URL", QStringLiteral("Invoice"),
            QStringLiteral("/Documents/May 06, 2024/Invoice.pdf"),
            QStringLiteral("opening file://%1.")
                .arg(QUrl::fromLocalFile(libraryPath(QStringLiteral("/Documents/May 06, 2024/Invoice.pdf")))
                         .path(QUrl::FullyEncoded)),
            true},
        {"the moved document's file name alone, which another file may have", QStringLiteral("Invoice"),
            QStringLiteral("/Documents/May 06, 2024/Invoice.pdf"), QStringLiteral("Invoice.pdf: no pages"), false},
        {"another file whose name ends with the moved one's after a space", QStringLiteral("2026"),
            QStringLiteral("/Documents/May 06, 2024/2026.pdf"),
            QStringLiteral("No text read from /home/ann/Invoice 2026.pdf"), false},
        {"a collection quoted by the moved document's title", QStringLiteral("Taxes"),
            QStringLiteral("/Documents/May 06, 2024/Taxes.pdf"),
            QStringLiteral("No folder for \"Taxes\": the disk is full"), false},
        {"a moved file named as the library's folder, and another library file", QStringLiteral("Documents"),
            QStringLiteral("/Documents/May 06, 2024/Documents"),
            QStringLiteral("No text read from %1").arg(libraryPath(QStringLiteral("/Documents/May 07, 2024/Bill.pdf"))),
            false},
        {"a moved file named as the library's folder, by its own path", QStringLiteral("Documents"),
            QStringLiteral("/Documents/May 06, 2024/Documents"),
            QStringLiteral("No text read from %1")
                .arg(libraryPath(QStringLiteral("/Documents/May 06, 2024/Documents"))),
            true},
        {"the moved document spoken of by its title", QStringLiteral("Paperloft 2"),
            QStringLiteral("/Documents/May 06, 2024/Notes.pdf"),
            QStringLiteral("\"paperloft 2\" was not exported: the disk is full"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The assertion ties the record's absolute path to libraryPath, so lines built with
        // libraryPath name the very same file.
        const QWItemDataPtr moved = std::make_shared<QWItemData>(document(c.title, c.inLibrary));
        ASSERT_EQ(DBHelper::CombinFileAbsolutePath(moved->data().get()).toStdString(),
            libraryPath(c.inLibrary).toStdString());
        // A one-document list. The title matches here even in another case, as the lower-case row
        // shows, while file URLs must carry the percent-encoded path.
        EXPECT_EQ(safeboxlog::linesAbout({moved}).names(c.line), c.taken) << c.line.toStdString();
    }
}

// The file a document was handed to the program or imported from names it
// too, whole, as a path or a file URL; another file beside it, or the folder
// handed whole, names others.
TEST_F(SafeBoxLogScrubTest, TakesTheLinesNamingWhereTheMovedDocumentCameFrom)
{
    const QString from = QStringLiteral("/home/ann/Scans/May 2026/Report.pdf");
    const struct {
        const char *name;
        QString line;
        bool taken;
    } cases[] = {
        {"the file handed", QStringLiteral("File handed to Paperloft 2: ") + from, true},
        {"the file handed, as a file URL",
            QStringLiteral("opening file://") + QUrl::fromLocalFile(from).path(QUrl::FullyEncoded), true},
        {"another file of its folder",
            QStringLiteral("File handed to Paperloft 2: /home/ann/Scans/May 2026/Report 2.pdf"), false},
        {"its folder handed whole", QStringLiteral("File handed to Paperloft 2: /home/ann/Scans/May 2026"), false},
    };
    // The record's own file is also named Report.pdf, like the origin file, so only whole-path
    // matching tells the origin apart from a sibling.
    const auto record = document(QStringLiteral("Quarter"), QStringLiteral("/Documents/May 06, 2024/Report.pdf"));
    // setFrom records the path the document came from; it counts only as a whole path or file URL,
    // never as its folder or a neighbour.
    record->metadata()->setFrom(from);
    const QWItemDataPtr moved = std::make_shared<QWItemData>(record);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(safeboxlog::linesAbout({moved}).names(c.line), c.taken) << c.line.toStdString();
    }
}

} // namespace
