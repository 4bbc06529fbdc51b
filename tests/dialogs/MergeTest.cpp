#include "DialogsFixture.h"

#include "database/DBHelper.h"
#include "database/FileTagWriter.h"
#include "database/LibraryNotices.h"
#include "dialogs/MergePDFWindowController.h"
#include "dialogs/MergedDocument.h"
#include "metadata/FileMeta.h"
#include "platform/xattr/ExtendedAttributes.h"
#include "testsupport/NoticeRecorder.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>

#include <cerrno>

#include <sqlite3.h>

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace dialogstest {

namespace {

// A one-page PDF showing `label`.
QString onePagePdf(const QString &name, const QString &label)
{
    const QString path = write(testsupport::homePath() + QStringLiteral("/In/") + name, QByteArray());
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle page
        = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
    page.replaceKey("/Resources",
        QPDFObjectHandle::parse("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
    page.replaceKey(
        "/Contents", QPDFObjectHandle::newStream(&pdf, "BT /F1 24 Tf 72 720 Td (" + label.toStdString() + ") Tj ET"));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    QPDFWriter writer(pdf, QFile::encodeName(path).constData());
    writer.write();
    return path;
}

class MergeTest : public LibraryFixture {
protected:
    // Runs SQL on the library's store beside the program's own connections,
    // as a disk that fills up refuses what they write.
    static bool storeExec(const QString &statement)
    {
        sqlite3 *db = nullptr;
        if (sqlite3_open(QFile::encodeName(DBHelper::libraryFolder() + QStringLiteral("/library.db")).constData(), &db)
            != SQLITE_OK)
            return false;
        sqlite3_busy_timeout(db, 30000);
        const bool ok = sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }

    std::vector<ManagedObjectPtr> documents()
    {
        return DataBaseEngine::dataBaseEngine().queryRecordByName(
            QStringLiteral("DBFileInfo"), Predicate::parse(QStringLiteral("isTrash == NO")));
    }

    // A sheet over `parent` merging `paths`, once it shows its result page.
    static QPointer<MergePDFWindowController> mergedToTheResultPage(const QStringList &paths, QWidget &parent)
    {
        auto *sheet = new MergePDFWindowController(paths, {}, {}, &parent);
        QPointer<MergePDFWindowController> alive(sheet);
        sheet->show();
        sheet->mergePDFWithCompletedBlock({});
        EXPECT_TRUE(pumpUntil([&] { return alive && alive->page() == 1; }));
        return alive;
    }

    // The files under the library's Documents folder.
    int libraryFiles() const
    {
        int count = 0;
        for (QDirIterator files(library_ + QStringLiteral("/Documents"), QDir::Files, QDirIterator::Subdirectories);
             files.hasNext(); files.next())
            ++count;
        return count;
    }
};

TEST_F(MergeTest, TwoPdfsSharingATagBecomeOneDocumentWithThatTagOnce)
{
    const QStringList paths {onePagePdf(QStringLiteral("a.pdf"), QStringLiteral("Alpha")),
        onePagePdf(QStringLiteral("b.pdf"), QStringLiteral("Beta"))};
    QWidget parent;
    auto *sheet = new MergePDFWindowController(paths, {}, {QStringLiteral("Bills"), QStringLiteral("Bills")}, &parent);
    QPointer<MergePDFWindowController> alive(sheet);
    int completions = 0;
    sheet->show();
    sheet->mergePDFWithCompletedBlock([&] { ++completions; });
    ASSERT_TRUE(pumpUntil([&] { return alive->page() == 1; }));
    ASSERT_FALSE(alive->mergedDocument().isNull()) << alive->hint().toStdString();
    const auto merged = document(alive->mergedDocument());
    EXPECT_EQ(merged->pathExtension(), QStringLiteral("pdf"));
    EXPECT_EQ(merged->title(), QFileInfo(merged->path()).completeBaseName());
    EXPECT_TRUE(QFileInfo::exists(DBHelper::CombinFileAbsolutePath(merged.get())));
    EXPECT_FALSE(merged->thumbPath().isEmpty());
    EXPECT_TRUE(merged->recent());
    ASSERT_TRUE(merged->metadata());
    EXPECT_GT(merged->metadata()->fileSize(), 0);
    ASSERT_EQ(merged->tags().size(), 1u);
    EXPECT_EQ(merged->tags().front()->name(), QStringLiteral("Bills"));
    // The content index reaches it, as it reaches an imported document.
    EXPECT_TRUE(merged->objectForKey(QStringLiteral("documentIndex")));
    alive->btnFinishedClick();
    EXPECT_EQ(completions, 1);
}

// The merged document is indexed as an imported one is: its pages' words
// find it by content search, through the real helper's text.
TEST_F(MergeTest, TheMergedDocumentIsFoundByItsContent)
{
    const QStringList paths {onePagePdf(QStringLiteral("a.pdf"), QStringLiteral("Aardvark")),
        onePagePdf(QStringLiteral("b.pdf"), QStringLiteral("Bumblebee"))};
    QWidget parent;
    const QPointer<MergePDFWindowController> alive = mergedToTheResultPage(paths, parent);
    ASSERT_TRUE(alive);
    const ObjectID merged = alive->mergedDocument();
    ASSERT_FALSE(merged.isNull()) << alive->hint().toStdString();
    EXPECT_TRUE(contentSearchFinds(QStringLiteral("Aardvark"), merged));
    EXPECT_TRUE(contentSearchFinds(QStringLiteral("Bumblebee"), merged));
    EXPECT_TRUE(contentSearch(QStringLiteral("Crocodile")).isEmpty());
    alive->btnFinishedClick();
}

TEST_F(MergeTest, CancelWritesNothingAndDoesNotCallTheCompletion)
{
    const QStringList paths {onePagePdf(QStringLiteral("a.pdf"), QStringLiteral("Alpha")),
        onePagePdf(QStringLiteral("b.pdf"), QStringLiteral("Beta"))};
    QWidget parent;
    auto *sheet = new MergePDFWindowController(paths, {}, {}, &parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<MergePDFWindowController> alive(sheet);
    int completions = 0;
    sheet->show();
    sheet->mergePDFWithCompletedBlock([&] { ++completions; });
    sheet->btnCancelClick();
    // Longer than the merge and its second's wait for the result take.
    QDeadlineTimer settle(3000);
    pumpUntil([&] { return settle.hasExpired(); }, 4000);
    EXPECT_FALSE(alive);
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(documents().empty());
    EXPECT_EQ(libraryFiles(), 0);
}

TEST_F(MergeTest, DamagedOrForeignInputsAreNamedInTheApology)
{
    const QString damaged = write(testsupport::homePath() + QStringLiteral("/In/damaged.pdf"), "%PDF-1.4 broken");
    const QString text = write(testsupport::homePath() + QStringLiteral("/In/notes.txt"), "plain text");
    QWidget parent;
    const QPointer<MergePDFWindowController> alive = mergedToTheResultPage({damaged, text}, parent);
    ASSERT_TRUE(alive);
    // Another try would meet the same files: the apology does not ask for one.
    EXPECT_TRUE(alive->hint().startsWith(QStringLiteral("None of the chosen files could be merged:")))
        << alive->hint().toStdString();
    EXPECT_FALSE(alive->hint().contains(QStringLiteral("try again"))) << alive->hint().toStdString();
    EXPECT_TRUE(
        alive->hint().contains(QStringLiteral("\"") + damaged + QStringLiteral("\" is damaged or is not a PDF.")))
        << alive->hint().toStdString();
    // Each reason names its file once, not again inside the reason.
    EXPECT_EQ(alive->hint().count(damaged), 1) << alive->hint().toStdString();
    EXPECT_TRUE(documents().empty());
}

// The library's files are named after where they are stored: a failure
// names the documents by their titles, as the user knows them.
TEST_F(MergeTest, AFailedMergeNamesTheDocumentsByTheirTitles)
{
    const QString damaged = write(testsupport::homePath() + QStringLiteral("/In/5F3A.pdf"), "%PDF-1.4 broken");
    const QString locked = write(testsupport::homePath() + QStringLiteral("/In/9C1B.pdf"), "not a pdf");
    QWidget parent;
    auto *sheet = new MergePDFWindowController({damaged, locked}, {}, {}, &parent);
    QPointer<MergePDFWindowController> alive(sheet);
    sheet->setDocumentTitles({QStringLiteral("Tax return"), QStringLiteral("Rent")});
    sheet->show();
    sheet->mergePDFWithCompletedBlock({});
    ASSERT_TRUE(pumpUntil([&] { return alive && alive->page() == 1; }));
    for (const char *title : {"\"Tax return\"", "\"Rent\""})
        EXPECT_TRUE(alive->hint().contains(QLatin1String(title))) << alive->hint().toStdString();
    EXPECT_FALSE(alive->hint().contains(damaged)) << alive->hint().toStdString();
    EXPECT_FALSE(alive->hint().contains(QStringLiteral("5F3A"))) << alive->hint().toStdString();
}

// A damaged input is left out, and the result page says so and why; the
// new document is named after the first document merged, and the side bars
// are told to count it.
TEST_F(MergeTest, ADamagedInputIsNamedOnTheResultPageAndNamesNothing)
{
    const QString damaged = write(testsupport::homePath() + QStringLiteral("/In/damaged.pdf"), "%PDF-1.4 broken");
    const QStringList paths {damaged, onePagePdf(QStringLiteral("a.pdf"), QStringLiteral("Alpha")),
        onePagePdf(QStringLiteral("b.pdf"), QStringLiteral("Beta"))};
    testsupport::NoticeRecorder recounts(librarynotice::kRefreshItemCountNotification);
    QWidget parent;
    const QPointer<MergePDFWindowController> alive = mergedToTheResultPage(paths, parent);
    ASSERT_TRUE(alive);
    ASSERT_FALSE(alive->mergedDocument().isNull()) << alive->hint().toStdString();
    EXPECT_TRUE(alive->hint().contains(QStringLiteral("damaged.pdf"))) << alive->hint().toStdString();
    EXPECT_FALSE(alive->hint().startsWith(QStringLiteral("The PDFs were merged"))) << alive->hint().toStdString();
    EXPECT_EQ(document(alive->mergedDocument())->title(), QStringLiteral("a(merge)"));
    EXPECT_EQ(recounts.objects.size(), 1);
    alive->btnFinishedClick();
}

// The merged document's file carries the tags its record is given, as an
// imported one's does; when they cannot be journaled first (a full disk),
// no record is stored and the user reads why.
TEST_F(MergeTest, TheMergedFileCarriesItsTagsOrNothingIsStored)
{
    const QString probe = write(testsupport::homePath() + QStringLiteral("/probe"), "1");
    if (platform::xattr::set(probe, QStringLiteral("probe"), "1") == ENOTSUP)
        GTEST_SKIP() << "the test folder's file system keeps no user attributes";
    const bool refused[] = {false, true};
    for (const bool refuse : refused) {
        SCOPED_TRACE(refuse ? "the journal refused" : "the journal written");
        const size_t before = documents().size();
        const mergeddocument::Placed placed = mergeddocument::placeInLibrary(
            onePagePdf(refuse ? QStringLiteral("refused.pdf") : QStringLiteral("tagged.pdf"), QStringLiteral("Alpha")));
        ASSERT_TRUE(placed.ok()) << placed.error.toStdString();
        FileTagWriter::setJournalRefusedForTesting(refuse);
        QString error;
        const ObjectID made
            = mergeddocument::insertRecord(placed, {}, {QStringLiteral("Bills"), QStringLiteral("Bills")}, &error);
        FileTagWriter::setJournalRefusedForTesting(false);
        if (refuse) {
            EXPECT_TRUE(made.isNull());
            EXPECT_TRUE(error.contains(QLatin1String("could not be noted down first"))) << error.toStdString();
            EXPECT_EQ(documents().size(), before);
            EXPECT_FALSE(DataBaseEngine::dataBaseEngine().context()->hasChanges());
            continue;
        }
        ASSERT_FALSE(made.isNull()) << error.toStdString();
        EXPECT_TRUE(pumpUntil([&] {
            return FileMeta::getUserTagsNoRestore(placed.absolutePath) == QStringList {QStringLiteral("Bills")};
        })) << FileMeta::getUserTagsNoRestore(placed.absolutePath).join(QLatin1Char(',')).toStdString();
    }
}

// A merged document the library cannot store is taken back whole: nothing
// of it waits in the window's context for the next save of another edit,
// which would store it without its file owed its tags.
TEST_F(MergeTest, AMergedDocumentThatCannotBeSavedIsTakenBack)
{
    const size_t before = documents().size();
    const mergeddocument::Placed placed
        = mergeddocument::placeInLibrary(onePagePdf(QStringLiteral("full.pdf"), QStringLiteral("Alpha")));
    ASSERT_TRUE(placed.ok()) << placed.error.toStdString();
    ASSERT_TRUE(storeExec(QStringLiteral("CREATE TRIGGER full BEFORE INSERT ON t_DBFileInfo BEGIN "
                                         "SELECT RAISE(ABORT, 'database or disk is full'); END")));
    QString error;
    const ObjectID made = mergeddocument::insertRecord(placed, {}, {QStringLiteral("Bills")}, &error);
    ASSERT_TRUE(storeExec(QStringLiteral("DROP TRIGGER full")));
    EXPECT_TRUE(made.isNull());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(DataBaseEngine::dataBaseEngine().context()->hasChanges());
    EXPECT_EQ(documents().size(), before);
}

// A merged file that cannot be moved into the library leaves no record and
// no file behind.
TEST_F(MergeTest, FailedMoveIntoTheLibraryWritesNothingAndLeavesNoFile)
{
    const QString merged = onePagePdf(QStringLiteral("merged.pdf"), QStringLiteral("Merged"));
    const QString today = QDir::cleanPath(QWLibraryFileManager::defaultManager().toDayFolder());
    // A file where today's folder belongs: nothing can be moved there.
    QDir().mkpath(QFileInfo(today).absolutePath());
    QDir(today).removeRecursively();
    write(today, "in the way");
    const mergeddocument::Placed placed = mergeddocument::placeInLibrary(merged);
    EXPECT_FALSE(placed.ok());
    EXPECT_FALSE(QFileInfo::exists(merged));
    EXPECT_TRUE(QDir(library_ + QStringLiteral("/Thumbnail")).isEmpty());
    EXPECT_TRUE(documents().empty());
}

} // namespace
} // namespace dialogstest
