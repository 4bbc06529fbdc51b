#include "LibraryWindowFixture.h"

#include "database/DBHelper.h"
#include "database/DocumentEdits.h"
#include "documents/DocumentSections.h"
#include "fixture/MountFixture.h"
#include "libraryfixture/LibraryReset.h"
#include "metadata/FileMeta.h"
#include "metadata/FileMetaBackup.h"
#include "platform/diskimage/DiskImage.h"
#include "safebox/CopyFileToSafeBoxWindowController.h"
#include "safebox/MainWindowSafeBox.h"
#include "safebox/SafeBoxCreator.h"
#include "safebox/SafeBoxKeys.h"
#include "safebox/SafeBoxXPCClient.h"
#include "sidebar/QWNode.h"
#include "support/Utilities.h"
#include "testsupport/Capabilities.h"
#include "testsupport/ImmutableFile.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

constexpr const char *kPassword = "correct horse";

void pumpUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(done()) << "gave up waiting";
}

// The main window over a library that has a SafeBox, its node selected.
class SafeBoxWindowTest : public LibraryWindowTest {
protected:
    void SetUp() override
    {
        if (const QString missing = diskimagefixture::missingMountSupport(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        LibraryWindowTest::SetUp();
        sweeper_ = std::make_unique<diskimagefixture::MountSweeper>();
        SafeBoxCreator creator(image(),
            SafeBoxXPCClient::initWithSafeBoxPath(
                image(), {{safeboxkey::password, QString::fromLatin1(kPassword)}, {safeboxkey::size, 104857600}})
                ->parameter());
        QString error;
        ASSERT_TRUE(creator.creator(&error)) << error.toStdString();
    }
    void TearDown() override
    {
        LibraryWindowTest::TearDown();
        sweeper_.reset();
    }
    static QString image() { return QWLibraryFileManager::defaultManager().safeBoxFile(); }
    MainWindowSafeBox &safeBox() { return *controller->safeBox(); }
    QWNode *safeBoxNode() { return controller->librarySideBar()->dataSource()->safeBoxNode(); }

    void selectSafeBox()
    {
        QSignalSpy shown(controller.get(), &MainWindowController::nodeDocumentsShown);
        controller->librarySideBar()->dataSource()->selectNode(safeBoxNode());
        if (shown.isEmpty()) {
            ASSERT_TRUE(shown.wait(10000)) << "the node's documents never showed";
        }
    }
    // Logs in through the panel and waits for the first listing.
    void logIn()
    {
        SafeBoxSetupViewController *panel = safeBox().safeBoxSetupVC();
        ASSERT_NE(panel, nullptr);
        ASSERT_FALSE(panel->bSetupMode());
        QTest::keyClicks(panel->txtLoginPassword, QString::fromLatin1(kPassword));
        panel->btnLogin->click();
        QPointer<SafeBoxSetupViewController> shown(panel);
        pumpUntil([&] { return !shown || shown->loginProgressIndicator->isHidden(); });
        ASSERT_FALSE(safeBox().safeBoxAttactPath().isEmpty())
            << (shown ? shown->txtLoginHint->text().toStdString() : std::string());
        pumpUntil([&] { return !safeBox().isListing(); });
    }
    void expectLockedAndUnmounted(const QString &mountPoint)
    {
        EXPECT_TRUE(safeBox().safeBoxAttactPath().isEmpty());
        pumpUntil([&] { return safeBox().recordedDisk().isEmpty(); });
        EXPECT_TRUE(safeBox().recordedSession().isEmpty());
        EXPECT_EQ(safeBoxNode()->rightNumber(), 0);
        pumpUntil([&] { return platform::diskimage::attachedMountPoints(image()).isEmpty(); });
        EXPECT_FALSE(QFileInfo::exists(mountPoint + QStringLiteral("/a.pdf"))) << "nothing shows in the folder";
        ASSERT_NE(safeBox().safeBoxSetupVC(), nullptr);
        EXPECT_TRUE(safeBox().safeBoxSetupVC()->isVisible());
    }

    // A document of the library (beside another) moved into the SafeBox with
    // the copy sheet's Move; returns once the move has completed. Given
    // tags, the document takes them first as a user gives them, and its
    // file carries them with their backup.
    void moveSecretIn(const QStringList &tags = {})
    {
        secretInLibrary(tags);
        beginMove();
        pumpUntil(
            [&] { return safeBoxNode()->rightNumber() == 1 && !context().existingObjectWithID(secret_->objectID()); });
    }
    // The document of moveSecretIn in the library, with its thumbnail and
    // its tags, the window open.
    void secretInLibrary(const QStringList &tags)
    {
        const QString source = testsupport::homePath() + QStringLiteral("/ledgers-of-mallory");
        ASSERT_TRUE(QDir().mkpath(source));
        secretPath_ = source + QStringLiteral("/Quarterly Figures Of Mallory.txt");
        ASSERT_TRUE(
            diskimagefixture::writeFile(secretPath_, "the xylographic treasurer keeps the quarterly figures\n"));
        secret_ = indexedDocument(secretPath_);
        // Its thumbnail shows its words.
        secret_->setThumbPath(QStringLiteral("/Thumbnail/5f3c0d.jpg"));
        const QString thumbnail = DBHelper::CombinThumbAbsolutePath(secret_.get());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(thumbnail).path()));
        ASSERT_TRUE(diskimagefixture::writeFile(thumbnail, "the xylographic treasurer, drawn\n"));
        document(QStringLiteral("plain letter"));
        ASSERT_TRUE(context().save());
        open();
        if (!tags.isEmpty()) {
            ASSERT_TRUE(controller->documentEdits().apply({secret_.get()}, documentchange::Tags {tags}).saved());
            controller->documentEdits().waitForFileWrites();
            FileMetaBackup::flushBackups();
            ASSERT_EQ(FileMeta::getUserTagsNoRestore(secretPath_), tags);
            ASSERT_TRUE(QFileInfo::exists(FileMetaBackup::backupPathForItem(secretPath_)))
                << "the tags have their backup";
        }
    }
    // Logs in and moves the document with the copy sheet's Move.
    void beginMove()
    {
        selectSafeBox();
        logIn();
        safeBox().copyToSafeBox({itemForRecord(secret_.get())});
        CopyFileToSafeBoxWindowController *sheet = nullptr;
        pumpUntil([&] { return (sheet = controller->window()->findChild<CopyFileToSafeBoxWindowController *>()); });
        ASSERT_NE(sheet, nullptr);
        sheet->btnMove->click();
    }

    void lockQuitAndStartAgain();

    std::unique_ptr<diskimagefixture::MountSweeper> sweeper_;
    std::shared_ptr<DBFileInfo> secret_;
    QString secretPath_;
};

TEST_F(SafeBoxWindowTest, theNodeShowsTheSetUpThenTheLoginThenOnlyTheSafeBoxFiles)
{
    QFile::remove(platform::diskimage::capacityFile(image()));
    QDir(image()).removeRecursively();
    document(QStringLiteral("library"));
    DataBaseEngine::dataBaseEngine().save();
    open();
    selectSafeBox();
    ASSERT_NE(safeBox().safeBoxSetupVC(), nullptr);
    EXPECT_TRUE(safeBox().safeBoxSetupVC()->bSetupMode());
    EXPECT_TRUE(controller->documentSections().sections().isEmpty()) << "never every document";
}

// Under the set-up and the login panel nothing is listed: the status line
// goes on counting none of the documents of the node shown before.
TEST_F(SafeBoxWindowTest, theStatusLineUnderTheLockedPanelCountsNoDocuments)
{
    for (const char *title : {"one", "two"})
        document(QString::fromLatin1(title));
    DataBaseEngine::dataBaseEngine().save();
    open();
    for (const bool made : {true, false}) {
        SCOPED_TRACE(made ? "the login panel" : "the set-up panel");
        if (!made) {
            QFile::remove(platform::diskimage::capacityFile(image()));
            QDir(image()).removeRecursively();
        }
        controller->librarySideBar()->dataSource()->selectNode(
            controller->librarySideBar()->dataSource()->documentsNode());
        pumpUntil([&] { return controller->labItemCount()->text() == QStringLiteral("2 documents"); });
        selectSafeBox();
        ASSERT_NE(safeBox().safeBoxSetupVC(), nullptr);
        EXPECT_EQ(safeBox().safeBoxSetupVC()->bSetupMode(), !made);
        const QLabel *status = controller->labItemCount();
        EXPECT_TRUE(status->isHidden() || status->text().isEmpty()) << status->text().toStdString();
    }
}

TEST_F(SafeBoxWindowTest, aLoginListsTheFilesWithTheBadgeAndTheLockUnmounts)
{
    for (const char *title : {"one", "two", "three"})
        document(QString::fromLatin1(title));
    DataBaseEngine::dataBaseEngine().save();
    open();
    selectSafeBox();
    logIn();
    const QString mountPoint = safeBox().safeBoxAttactPath();
    EXPECT_FALSE(safeBox().recordedDisk().isEmpty());
    EXPECT_EQ(safeBox().recordedSession().value(safeboxkey::key).toString().size(), 38);
    ASSERT_TRUE(diskimagefixture::writeFile(mountPoint + QStringLiteral("/a.pdf"), "%PDF-1.4"));
    safeBox().refreshSafeBoxDataSource();
    pumpUntil([&] { return !safeBox().isListing(); });
    EXPECT_EQ(safeBoxNode()->rightNumber(), 1);
    ASSERT_EQ(controller->documentSections().sections().size(), 1);
    EXPECT_EQ(controller->documentSections().sections().first()->itemCount(), 1);
    EXPECT_EQ(QWViewSizeManager::viewSizeManager().itemViewType(), ItemViewType::SafeBoxFiles);
    EXPECT_EQ(controller->labItemCount()->text(), QStringLiteral("1 document")) << "the SafeBox's, not the library's";
    ASSERT_NE(safeBox().safeboxToolBar(), nullptr);
    EXPECT_TRUE(safeBox().safeboxToolBar()->isVisible());

    safeBox().btnSafeBoxLock()->click();
    expectLockedAndUnmounted(mountPoint);
    EXPECT_TRUE(controller->documentSections().sections().isEmpty());
}

TEST_F(SafeBoxWindowTest, aLockWhoseDetachFailsSaysSoAndKeepsTheDeviceForTheQuit)
{
    open();
    selectSafeBox();
    logIn();
    const QString mountPoint = safeBox().safeBoxAttactPath();
    const QString disk = safeBox().recordedDisk();
    // A program holds a file inside: the detach is refused as busy.
    QFile held(mountPoint + QStringLiteral("/held.txt"));
    ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    QSignalSpy locked(&safeBox(), &MainWindowSafeBox::locked);
    safeBox().btnSafeBoxLock()->click();
    EXPECT_TRUE(safeBox().safeBoxAttactPath().isEmpty()) << "nothing writes into the folder any more";
    pumpUntil([&] { return !locked.isEmpty(); });
    EXPECT_FALSE(locked.first().first().toBool());
    EXPECT_EQ(safeBox().recordedDisk(), disk);
    EXPECT_TRUE(safeBox().recordedSession().isEmpty()) << "the key is never kept past the lock";
    EXPECT_TRUE(platform::diskimage::isAttachedAt(image(), mountPoint));
    const QMessageBox *alert = controller->window()->findChild<QMessageBox *>();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->text().contains(QStringLiteral("could not be closed")));
    held.close();
}

TEST_F(SafeBoxWindowTest, aVolumeUnmountedFromOutsideLocksTheSafeBoxOnTheNextActivation)
{
    open();
    selectSafeBox();
    logIn();
    const QString mountPoint = safeBox().safeBoxAttactPath();
    ASSERT_TRUE(platform::diskimage::detachImage(mountPoint, platform::diskimage::DetachMode::Force).ok);
    safeBox().onWindowDidBecomeKey();
    expectLockedAndUnmounted(mountPoint);
}

// Every file below `folder` (log files aside) that holds one of `needles`,
// with the first one it holds.
QStringList filesHolding(const QString &folder, const QList<QByteArray> &needles)
{
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path == LogFilePath() || path.endsWith(QStringLiteral(".log")))
            continue;
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        for (const QByteArray &needle : needles) {
            if (bytes.contains(needle) || path.toUtf8().contains(needle)) {
                found.append(path.mid(folder.size()) + QStringLiteral(": ") + QString::fromUtf8(needle));
                break;
            }
        }
    }
    return found;
}

// A document moved into the SafeBox, the SafeBox locked, the program quit
// and started again: nothing of the document (its title, folded or not, its
// path, the folder it came from, its words) is left in any file of the
// library or of the program's own folders, but for the log, which keeps
// what it wrote before the move.
// What a moved document leaves of itself: its title, folded or not, the
// folder it came from and its words.
const QList<QByteArray> kSecretTraces {
    "Quarterly Figures Of Mallory", "quarterly figures of mallory", "ledgers-of-mallory", "xylographic"};

// Once the move has completed, the library's database and its log hold no
// copy of the document: not in a live row, not in a free page, not in the
// log's older pages. The log is emptied by a worker after the save.
TEST_F(SafeBoxWindowTest, aDocumentMovedInLeavesNothingOfItselfInTheLibraryDatabaseOnceMoved)
{
    moveSecretIn();
    const QString library = DBHelper::libraryFolder();
    const auto databaseTraces = [&] {
        QStringList found;
        for (const QString &trace : filesHolding(library, kSecretTraces)) {
            if (trace.startsWith(QStringLiteral("/library.db")))
                found.append(trace);
        }
        return found;
    };
    pumpUntil([&] { return databaseTraces().isEmpty(); });
    EXPECT_EQ(databaseTraces(), QStringList());
}

// The SafeBox locked, the program quit and started again, and quit once
// more: the start purges what the last run deleted.
void SafeBoxWindowTest::lockQuitAndStartAgain()
{
    const QString mountPoint = safeBox().safeBoxAttactPath();
    safeBox().btnSafeBoxLock()->click();
    expectLockedAndUnmounted(mountPoint);
    controller->onApplicationWillExit();
    close();
    libraryfixture::closeStore();
    openLibrary();
    open();
    pumpUntil([] {
        return DataBaseEngine::dataBaseEngine()
            .queryRecordByName(QStringLiteral("DBFileInfo"),
                platform::objectstore::Predicate::parse(QStringLiteral("isTrash == YES")).predicate)
            .empty();
    });
    controller->onApplicationWillExit();
    close();
    libraryfixture::closeStore();
    libraryfixture::resetServices();
}

TEST_F(SafeBoxWindowTest, aDocumentMovedInLeavesNothingOfItselfInTheFilesOfTheLibraryOrTheProgram)
{
    moveSecretIn();
    lockQuitAndStartAgain();

    const QList<QByteArray> &traces = kSecretTraces;
    EXPECT_EQ(filesHolding(testsupport::homePath(), traces), QStringList());
    // Nothing named the document before the move, and the SafeBox's own
    // work names no file: the log holds none of it either.
    const QByteArray log = diskimagefixture::readFile(LogFilePath());
    for (const QByteArray &trace : traces)
        EXPECT_FALSE(log.contains(trace)) << "the log names " << trace.constData();
}

// Tagged first, the document's file carried its tags with their backup,
// which names it by its title and holds its path and its tags: none of it
// is left. The tags themselves stay the library's, in its database, where
// the side bar lists them; anywhere else they would tell of the document.
TEST_F(SafeBoxWindowTest, aTaggedDocumentMovedInLeavesNothingOfItselfNorOfItsTagsInTheFiles)
{
    const QList<QByteArray> tags {"treasurer-of-mallory", "zymurgical ledger"};
    moveSecretIn({QString::fromUtf8(tags[0]), QString::fromUtf8(tags[1])});
    const QString database
        = DBHelper::libraryFolder().mid(testsupport::homePath().size()) + QStringLiteral("/library.db");
    lockQuitAndStartAgain();

    EXPECT_EQ(filesHolding(testsupport::homePath(), kSecretTraces), QStringList());
    QStringList tagsFound = filesHolding(testsupport::homePath(), tags);
    tagsFound.removeIf([&](const QString &found) { return found.startsWith(database); });
    EXPECT_EQ(tagsFound, QStringList());
    const QByteArray log = diskimagefixture::readFile(LogFilePath());
    for (const QByteArray &trace : kSecretTraces + tags)
        EXPECT_FALSE(log.contains(trace)) << "the log names " << trace.constData();
}

// A document whose file cannot be deleted (locked, as an immutable file is)
// has not moved: its record, its tags, its thumbnail and the backup of its
// tags stay in the library beside its copy in the SafeBox, and the alert
// after the sheet names it with the reason.
TEST_F(SafeBoxWindowTest, aDocumentWhoseFileCannotBeDeletedStaysInTheLibraryAndIsNamed)
{
    const QStringList tags {QStringLiteral("treasurer-of-mallory")};
    secretInLibrary(tags);
    testsupport::ImmutableFile locked(secretPath_);
    SKIP_UNLESS_CAPABLE(locked.missing());
    const QString thumbnail = DBHelper::CombinThumbAbsolutePath(secret_.get());
    beginMove();
    const QMessageBox *alert = nullptr;
    pumpUntil([&] { return (alert = controller->window()->findChild<QMessageBox *>()); });
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->text().contains(QStringLiteral("\"Quarterly Figures Of Mallory.txt\" stays in the library "
                                                      "because its file could not be deleted")))
        << alert->text().toStdString();
    pumpUntil([&] { return safeBoxNode()->rightNumber() == 1; });

    const auto record = recordCast<DBFileInfo>(context().existingObjectWithID(secret_->objectID()));
    ASSERT_NE(record, nullptr) << "the record stays";
    QStringList stored;
    for (const DBTag *tag : record->tags())
        stored.append(tag->name());
    EXPECT_EQ(stored, tags);
    EXPECT_EQ(FileMeta::getUserTagsNoRestore(secretPath_), tags);
    EXPECT_TRUE(QFileInfo::exists(FileMetaBackup::backupPathForItem(secretPath_))) << "the tags' backup stays";
    EXPECT_TRUE(QFileInfo::exists(thumbnail));
    EXPECT_TRUE(QFileInfo::exists(safeBox().safeBoxAttactPath() + QStringLiteral("/Quarterly Figures Of Mallory.txt")))
        << "its copy stays in the SafeBox";
}

} // namespace
