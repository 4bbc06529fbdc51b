#include "CountGate.h"
#include "LibraryWindowFixture.h"

#include "app/AppDelegate.h"
#include "app/DocumentViewDataSource.h"
#include "app/QuitWaitWindow.h"
#include "contentindex/IndexTextSource.h"
#include "database/DBHelper.h"
#include "database/DocumentEdits.h"
#include "documents/DocumentSections.h"
#include "fixture/MountFixture.h"
#include "libraryfixture/LibraryReset.h"
#include "logger/LogFile.h"
#include "logger/LogRecord.h"
#include "logger/Logger.h"
#include "metadata/BackupOwner.h"
#include "metadata/FileMeta.h"
#include "metadata/FileMetaBackup.h"
#include "platform/diskimage/DiskImage.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "safebox/CopyFileToSafeBoxWindowController.h"
#include "safebox/MainWindowSafeBox.h"
#include "safebox/SafeBoxCreator.h"
#include "safebox/SafeBoxKeys.h"
#include "safebox/SafeBoxMove.h"
#include "safebox/SafeBoxMoveJournal.h"
#include "safebox/SafeBoxXPCClient.h"
#include "search/SearchTitleOverlay.h"
#include "sidebar/QWNode.h"
#include "support/Utilities.h"
#include "testsupport/Capabilities.h"
#include "testsupport/ImmutableFile.h"
#include "testsupport/TempHome.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <climits>
#include <future>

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

    void selectNode(QWNode *node)
    {
        QSignalSpy shown(controller.get(), &MainWindowController::nodeDocumentsShown);
        controller->librarySideBar()->dataSource()->selectNode(node);
        if (shown.isEmpty()) {
            ASSERT_TRUE(shown.wait(10000)) << "the node's documents never showed";
        }
    }
    void selectSafeBox() { selectNode(safeBoxNode()); }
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

    // The file of the document moveSecretIn moves, a text unless told.
    static QString secretPath(const QString &extension = QStringLiteral("txt"))
    {
        return testsupport::homePath() + QStringLiteral("/ledgers-of-mallory/Quarterly Figures Of Mallory.")
            + extension;
    }
    // A document of the library (beside another) moved into the SafeBox with
    // the copy sheet's Move; returns once the move has completed. Given
    // tags, the document takes them first as a user gives them, and its
    // file carries them with their backup.
    void moveSecretIn(const QStringList &tags = {}, const QString &extension = QStringLiteral("txt"))
    {
        secretInLibrary(tags, extension);
        beginMove();
        pumpUntil(
            [&] { return safeBoxNode()->rightNumber() == 1 && !context().existingObjectWithID(secret_->objectID()); });
    }
    // The document of moveSecretIn in the library, with its thumbnail and
    // its tags, the window open.
    void secretInLibrary(const QStringList &tags, const QString &extension = QStringLiteral("txt"))
    {
        secretPath_ = secretPath(extension);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(secretPath_).path()));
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
    // Logs in and moves the document with the copy sheet's Move; the
    // worker calls `beforeOriginalGoes` just before the original goes.
    void beginMove(std::function<void(const QString &)> beforeOriginalGoes = {})
    {
        selectSafeBox();
        logIn();
        safeBox().copyToSafeBox({itemForRecord(secret_.get())});
        CopyFileToSafeBoxWindowController *sheet = nullptr;
        pumpUntil([&] { return (sheet = controller->window()->findChild<CopyFileToSafeBoxWindowController *>()); });
        ASSERT_NE(sheet, nullptr);
        sheet->setBeforeOriginalGoes(std::move(beforeOriginalGoes));
        sheet->btnMove->click();
    }
    // Moves the document, its worker held just before the original goes.
    void beginHeldMove()
    {
        held_ = false;
        release_ = {};
        beginMove([this, released = release_.get_future().share()](const QString &) {
            held_ = true;
            released.wait();
        });
        pumpUntil([&] { return held_.load(); });
    }
    // Once the window has gone and the move's workers with it: the document
    // is gone from the library whole, as its original is.
    void expectMovedOutWhole(const platform::objectstore::ObjectID &record, const QString &thumbnail)
    {
        ASSERT_TRUE(platform::dispatch::waitForWorkers(std::chrono::minutes(1)));
        platform::dispatch::drainMainQueue();
        EXPECT_FALSE(QFileInfo::exists(secretPath_));
        EXPECT_EQ(context().existingObjectWithID(record), nullptr) << "no record of a document whose file is gone";
        EXPECT_FALSE(QFileInfo::exists(thumbnail));
        pumpUntil([] { return !SafeBoxMove::isAnyRunning(); });
        EXPECT_TRUE(platform::dispatch::waitForWorkers(std::chrono::minutes(1)));
    }

    void lockQuitAndStartAgain();

    std::unique_ptr<diskimagefixture::MountSweeper> sweeper_;
    std::shared_ptr<DBFileInfo> secret_;
    QString secretPath_;
    std::atomic<bool> held_ {false};
    std::promise<void> release_;
};

// The alert over the window whose text holds `words`, once it shows.
bool alertSays(const QString &words)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [&](QWidget *window) {
        const auto *alert = qobject_cast<QMessageBox *>(window);
        return alert && alert->isVisible() && alert->text().contains(words);
    });
}

// A move the end of the last run cut short after its copy was made: the
// start tells the user it waits, and the next login finishes it, the
// document leaving the library, and says so.
TEST_F(SafeBoxWindowTest, aLoginFinishesTheMoveTheLastRunLeftAndSaysSo)
{
    secretInLibrary({});
    const QString name = QFileInfo(secretPath_).fileName();
    selectSafeBox();
    logIn();
    const QString mountPoint = safeBox().safeBoxAttactPath();
    ASSERT_TRUE(QFile::copy(secretPath_, mountPoint + u'/' + name));
    safeBox().btnSafeBoxLock()->click();
    expectLockedAndUnmounted(mountPoint);
    const std::optional<FileIdentity> identity = backupowner::identityOf(secretPath_);
    ASSERT_TRUE(identity);
    ASSERT_TRUE(SafeBoxMoveJournal(DBHelper::libraryFolder())
                    .noteLeaving({{{secretPath_, identity->device, identity->inode, secret_->objectID().uriString(),
                                       identity->birthNanoseconds},
                        DBHelper::CombinThumbAbsolutePath(secret_.get()), {secretPath_}, {},
                        QStringLiteral("cut short"), name}}));

    SafeBoxMoveJournal::finishInterruptedMoves();
    safeBox().onWindowDidBecomeKey();
    pumpUntil([] { return alertSays(QStringLiteral("its move is finished when you next open the SafeBox")); });
    logIn();
    pumpUntil([&] { return !context().existingObjectWithID(secret_->objectID()); });
    EXPECT_FALSE(QFileInfo::exists(secretPath_));
    EXPECT_TRUE(QFileInfo::exists(safeBox().safeBoxAttactPath() + u'/' + name));
    pumpUntil([] { return alertSays(QStringLiteral("is finished for 1 document")); });
    pumpUntil([] { return SafeBoxMoveJournal(DBHelper::libraryFolder()).entries().isEmpty(); });
}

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

// After a wrong password, Documents shown and the SafeBox's row selected
// again: the panel's field is empty, and the right password alone opens it.
TEST_F(SafeBoxWindowTest, aWrongPasswordIsGoneFromTheFieldWhenThePanelShowsAgain)
{
    document(QStringLiteral("one"));
    DataBaseEngine::dataBaseEngine().save();
    open();
    selectSafeBox();
    SafeBoxSetupViewController *panel = safeBox().safeBoxSetupVC();
    ASSERT_NE(panel, nullptr);
    QTest::keyClicks(panel->txtLoginPassword, QStringLiteral("wrong horse"));
    panel->btnLogin->click();
    pumpUntil([&] { return panel->loginProgressIndicator->isHidden(); });
    ASSERT_FALSE(panel->vLoginHint->isHidden()) << "the password was refused";

    selectNode(controller->librarySideBar()->dataSource()->documentsNode());
    selectSafeBox();
    ASSERT_EQ(safeBox().safeBoxSetupVC(), panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->txtLoginPassword->text(), QString());
    EXPECT_FALSE(panel->btnLogin->isEnabled());
    logIn();
}

// The texts `window` shows in the clear that hold `typed`: labels, fields
// other than password fields, the type-to-find overlay.
QStringList textsShowing(QWidget *window, const QString &typed)
{
    QStringList shown;
    for (const QLabel *label : window->findChildren<QLabel *>())
        shown.append(label->text());
    for (const QLineEdit *field : window->findChildren<QLineEdit *>())
        if (field->echoMode() == QLineEdit::Normal)
            shown.append(field->text());
    for (const SearchTitleOverlay *overlay : window->findChildren<SearchTitleOverlay *>())
        if (overlay->isVisible())
            shown.append(overlay->text());
    shown.removeIf([&](const QString &text) { return !text.contains(typed); });
    return shown;
}

// A click in the document area beside the locked SafeBox's panel, then keys:
// nothing under the panel takes them, so no type-to-find overlay shows them
// and the list under the panel is not filtered.
TEST_F(SafeBoxWindowTest, keysTypedBesideTheLockedPanelAreNeitherShownNorFilterTheList)
{
    for (const char *title : {"secretword notes", "other"})
        document(QString::fromLatin1(title));
    DataBaseEngine::dataBaseEngine().save();
    openPlaced();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    selectSafeBox();
    SafeBoxSetupViewController *panel = safeBox().safeBoxSetupVC();
    ASSERT_NE(panel, nullptr);
    QWCollectionView *view = controller->collectionView();
    const QPoint beside(10, 10);
    ASSERT_FALSE(panel->geometry().contains(view->mapTo(panel->parentWidget(), beside)));

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->viewport()->mapFrom(view, beside));
    QWidget *keyboard = QApplication::focusWidget();
    QTest::keyClicks(keyboard ? keyboard : controller->window(), QStringLiteral("secretword"));
    EXPECT_NE(keyboard, view) << "the document area under the panel took the keyboard";
    EXPECT_EQ(controller->documentViewDataSource()->searchTitleKeyDownCharStr(), QString());
    EXPECT_EQ(textsShowing(controller->window(), QStringLiteral("secretword")), QStringList());
    EXPECT_TRUE(controller->documentSections().sections().isEmpty());
}

// Every file below `folder` (the program's log included) that holds one of
// `needles`, with the first one it holds.
QStringList filesHolding(const QString &folder, const QList<QByteArray> &needles)
{
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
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
// library or of the program's own folders, its log included.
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

// The program's log as the program writes it, in the test's HOME, with an
// older file beside it that an earlier run left.
class SafeBoxLoggedWindowTest : public SafeBoxWindowTest {
protected:
    void SetUp() override
    {
        SafeBoxWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // What the test prints stays on the terminal.
        LoggerSetOptions(nullptr, LoggerGetOptions(nullptr) & ~LoggerOptionCaptureOutput);
        QString error;
        ASSERT_TRUE(LoggerSetUpForApplication(&error)) << error.toStdString();
    }
    void TearDown() override
    {
        SafeBoxWindowTest::TearDown();
        LoggerStop(nullptr);
        platform::setLogSink({});
    }
    static QString olderLog() { return LogFilePath() + QStringLiteral(".1"); }
    static void writeOlderLog(const QStringList &lines)
    {
        QByteArray records;
        for (const QString &line : lines)
            records += makeLogEntryRecord(LogRecordStamp::now(1), QStringLiteral("IndexManager"), 0, LogLocation(),
                LogEntryMessage::fromText(line));
        ASSERT_TRUE(diskimagefixture::writeFile(olderLog(), records));
    }
    static QByteArray logged(const QString &path)
    {
        LoggerFlushQueue(nullptr, false);
        return diskimagefixture::readFile(path);
    }
};

// A damaged PDF whose import could read no text of it, and said so in the
// log with its path, is moved into the SafeBox: once the move has
// completed, no line of the log nor of the older log names it, the lines of
// other documents stay; nor does any file of the program's after the lock,
// the quit and the next start.
TEST_F(SafeBoxLoggedWindowTest, aDocumentWhoseImportLoggedALineLeavesNoLineInTheLogOnceMoved)
{
    const QString path = secretPath(QStringLiteral("pdf"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    ASSERT_TRUE(diskimagefixture::writeFile(path, "%PDF-1.7 cut short"));
    EXPECT_FALSE(helperTextSource()->text(path, nullptr).ok());
    const QString otherLine = QStringLiteral("No text read from /elsewhere/plain letter.pdf: the PDF cannot be opened");
    platform::log(QStringLiteral("IndexManager"), platform::LogError, otherLine);
    writeOlderLog({QStringLiteral("create SKDocumentRef lost, ") + path, QStringLiteral("kept from before")});
    ASSERT_TRUE(logged(LogFilePath()).contains(path.toUtf8())) << "the import named the document";

    moveSecretIn({}, QStringLiteral("pdf"));
    ASSERT_TRUE(platform::dispatch::waitForWorkers(std::chrono::minutes(1)));
    for (const QString &log : {LogFilePath(), olderLog()})
        for (const QByteArray &trace : kSecretTraces)
            EXPECT_FALSE(logged(log).contains(trace)) << log.toStdString() << " names " << trace.constData();
    EXPECT_TRUE(logged(LogFilePath()).contains(otherLine.toUtf8()));
    EXPECT_TRUE(logged(olderLog()).contains("kept from before"));

    lockQuitAndStartAgain();
    LoggerFlushQueue(nullptr, false);
    EXPECT_EQ(filesHolding(testsupport::homePath(), kSecretTraces), QStringList());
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

// The window taken down while a move runs (its work told to stop, as the
// quit does): the move still ends whole, its document gone from the library
// with its original.
TEST_F(SafeBoxWindowTest, aMoveWhoseWindowIsTakenDownStillTakesItsDocumentOutWhole)
{
    secretInLibrary({});
    const platform::objectstore::ObjectID record = secret_->objectID();
    const QString thumbnail = DBHelper::CombinThumbAbsolutePath(secret_.get());
    beginHeldMove();
    safeBox().stopWork();
    close();
    release_.set_value();
    expectMovedOutWhole(record, thumbnail);
}

// A quit while a move's original is about to go waits for the move, which
// takes the document out of the library before the program saves, detaches
// the SafeBox and takes the window down.
TEST_F(SafeBoxWindowTest, aQuitDuringAMoveWaitsForItAndItsDocumentLeavesWhole)
{
    AppDelegate delegate;
    delegate.setExitHandler([](int) {});
    secretInLibrary({});
    const platform::objectstore::ObjectID record = secret_->objectID();
    const QString thumbnail = DBHelper::CombinThumbAbsolutePath(secret_.get());
    beginHeldMove();
    ASSERT_FALSE(delegate.safeBoxDisk().isEmpty()) << "the SafeBox the quit detaches";

    delegate.requestTerminate();
    EXPECT_FALSE(delegate.hasTerminated()) << "the quit waits for the move";
    EXPECT_TRUE(platform::diskimage::isAttachedAt(image(), safeBox().safeBoxAttactPath()));
    release_.set_value();
    pumpUntil([&] { return delegate.hasTerminated(); });
    close();
    expectMovedOutWhole(record, thumbnail);
    AppDelegate::waitForSafeBoxDetach();
}

// A quit during a move of many documents into the SafeBox lets the move go
// on, its window counting the documents copied of all, until the quit's
// cap; then the move stops after the document in hand, as its Cancel does.
// Each document is then in one place, whole: gone from the library with its
// file, or in it with its file and marked for the next start to name.
TEST_F(SafeBoxWindowTest, aQuitDuringAMoveOfManyCountsItsDocumentsAndStopsItAtTheCap)
{
    constexpr int kDocuments = 16;
    constexpr int kSeen = 3;
    AppDelegate delegate;
    delegate.setExitHandler([](int) {});
    std::vector<std::shared_ptr<DBFileInfo>> documents;
    for (int index = 0; index < kDocuments; ++index)
        documents.push_back(indexedDocument(testsupport::writeFile(
            QStringLiteral("ledgers/figures %1.txt").arg(index), QByteArray("figures\n").repeated(1 + index))));
    ASSERT_TRUE(context().save());
    open();
    selectSafeBox();
    logIn();
    QList<QWItemDataPtr> items;
    std::vector<std::pair<platform::objectstore::ObjectID, QString>> files;
    for (const auto &document : documents) {
        items.append(itemForRecord(document.get()));
        files.emplace_back(document->objectID(), document->path());
    }
    safeBox().copyToSafeBox(items);
    CopyFileToSafeBoxWindowController *sheet = nullptr;
    pumpUntil([&] { return (sheet = controller->window()->findChild<CopyFileToSafeBoxWindowController *>()); });
    const auto gate = std::make_shared<CountGate>();
    // Whatever ends the test, the move goes on to its end.
    const auto opened = qScopeGuard([gate] { gate->allow(INT_MAX); });
    sheet->setAfterCopyNoted([gate](int item) { gate->pass(item); });
    sheet->btnMove->click();
    delegate.quitWait().setUnseen(std::chrono::milliseconds(0));
    delegate.quitWait().setCap(std::chrono::hours(1));
    delegate.requestTerminate();
    std::vector<int> counted;
    QString waitingFor;
    const auto lookAtTheWait = [&] {
        if (const QuitWaitWindow *wait = delegate.quitWait().shownWindow(); wait && wait->isVisible()) {
            waitingFor = wait->waitingFor();
            EXPECT_EQ(wait->progressBar()->maximum(), kDocuments);
            if (counted.empty() || counted.back() != wait->progressBar()->value())
                counted.push_back(wait->progressBar()->value());
        }
    };
    for (int allowed = 1; allowed <= kSeen; ++allowed) {
        gate->allow(allowed);
        // Held after the copy it may not pass, which is not yet counted.
        pumpUntil([&] {
            lookAtTheWait();
            return !counted.empty() && counted.back() == allowed;
        });
    }
    EXPECT_FALSE(delegate.hasTerminated()) << "the quit waits for the move until its cap";
    delegate.quitWait().setCap(std::chrono::milliseconds(0));
    pumpUntil([&] {
        lookAtTheWait();
        return waitingFor.contains(QLatin1String("stopped after the document in hand"));
    });
    gate->allow(INT_MAX);
    pumpUntil([&] { return delegate.hasTerminated(); });
    close();
    ASSERT_TRUE(platform::dispatch::waitForWorkers(std::chrono::minutes(1)));
    platform::dispatch::drainMainQueue();
    EXPECT_TRUE(std::is_sorted(counted.begin(), counted.end())) << "the count only grows";
    int stayed = 0;
    for (const auto &[record, path] : files) {
        const bool recorded = context().existingObjectWithID(record) != nullptr;
        EXPECT_EQ(recorded, QFileInfo::exists(path)) << path.toStdString();
        stayed += recorded ? 1 : 0;
    }
    EXPECT_GE(stayed, 1) << "the move stopped before its end";
    EXPECT_LE(stayed, kDocuments - kSeen) << "what was copied left the library";
    int marked = 0;
    for (const SafeBoxMoveJournal::Entry &entry : SafeBoxMoveJournal(DBHelper::libraryFolder()).entries())
        marked += entry.stayed ? 1 : 0;
    EXPECT_EQ(marked, stayed) << "each document that stayed is named at the next start";
    AppDelegate::waitForSafeBoxDetach();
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
