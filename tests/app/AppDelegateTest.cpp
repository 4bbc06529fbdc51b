#include "AppFixture.h"

#include "app/AppDefaults.h"
#include "app/AppDelegate.h"
#include "app/AppMenuController.h"
#include "app/AppSettings.h"
#include "app/DocumentCommands.h"
#include "app/EndOfRun.h"
#include "app/InstanceChannel.h"
#include "app/LibraryCheck.h"
#include "app/LibrarySideBarHookup.h"
#include "app/MainWindowController.h"
#include "app/SideBarAlert.h"
#include "app/SubSideBarHookup.h"
#include "app/UploadedFileName.h"
#include "app/WindowCommandHooks.h"
#include "browserdata/QWItemData.h"
#include "browserdata/QWSectionData.h"
#include "collectionview/QWCollectionView.h"
#include "controls/MAAttachedWindow.h"
#include "controls/ThemePalette.h"
#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "database/DocumentEdits.h"
#include "database/QWCoreDataAction.h"
#include "database/TagChangeRoad.h"
#include "database/TrashChangeJournal.h"
#include "dialogs/DialogsSettings.h"
#include "dialogs/EmptyTrashWindowController.h"
#include "dialogs/TrashEmptying.h"
#include "dialogs/WelcomeWindowController.h"
#include "import/ImportRequest.h"
#include "import/ImportState.h"
#include "import/QWFileImportQueue.h"
#include "logger/LogBufferFile.h"
#include "logger/LogRecord.h"
#include "logger/LogScrub.h"
#include "logger/Logger.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LineJournal.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "safebox/CopyFileToSafeBoxWindowController.h"
#include "safebox/SafeBoxXPCClient.h"
#include "scanner/QWScannerWindowController.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SubSideBarDataSource.h"
#include "sidebar/SubSideBarMerge.h"
#include "support/SupportSettings.h"
#include "testsupport/Capabilities.h"
#include "testsupport/TempHome.h"
#include "theme/QWThemeManager.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class AppDelegateTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        AppDefaults::registerApplicationDefaults();
        DialogsSettings::setIsShowWelcomWindow(false);
        delegate = std::make_unique<AppDelegate>();
        delegate->setAlertPresenter([this](const QString &message) { shownMessages.append(message); });
        delegate->setExitHandler([this](int status) { exitStatuses.append(status); });
        delegate->setFileRevealer([this](const QString &path) { revealed.append(path); });
        // The window that asks for a missing library, closed without a choice
        // unless a test chooses.
        delegate->setLibraryChooser([this](bool cannotOpen) {
            libraryAsks.append(cannotOpen);
            if (chooseLibrary)
                chooseLibrary();
        });
    }
    void TearDown() override
    {
        delegate.reset();
        AppTest::TearDown();
    }
    QString home() const { return testsupport::homePath(); }
    static int mainWindowCount()
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return int(std::count_if(
            windows.cbegin(), windows.cend(), [](QWidget *each) { return qobject_cast<MainWindow *>(each); }));
    }
    void useLibrary(const QString &path) { SupportSettings::setLibraryPath(path); }

    std::unique_ptr<AppDelegate> delegate;
    QStringList shownMessages;
    QList<int> exitStatuses;
    QStringList revealed;
    QList<bool> libraryAsks;
    std::function<void()> chooseLibrary;
};

TEST_F(AppDelegateTest, AFirstRunMakesTheLibraryAndShowsTheWindow)
{
    ASSERT_TRUE(delegate->initApp());
    const QString library = home() + QStringLiteral("/Documents/Paperloft 2 Library");
    EXPECT_TRUE(QFileInfo(library + QStringLiteral("/library.db")).isFile());
    EXPECT_TRUE(QFileInfo(library + QStringLiteral("/flagconfig.plist")).isFile());
    ASSERT_NE(delegate->mainWindowController(), nullptr);
    EXPECT_TRUE(delegate->mainWindowController()->window()->isVisible());
    EXPECT_FALSE(AppSettings::programIsFirstRun());
    EXPECT_TRUE(exitStatuses.isEmpty());
}

TEST_F(AppDelegateTest, ALaterRunMakesAMissingLibraryAgain)
{
    AppSettings::setProgramIsFirstRun(false);
    useLibrary(home() + QStringLiteral("/Elsewhere Library"));
    ASSERT_TRUE(delegate->initApp());
    EXPECT_TRUE(QFileInfo(home() + QStringLiteral("/Elsewhere Library/library.db")).isFile());
    // The user was asked first, and left the choice as it was.
    EXPECT_EQ(libraryAsks, QList<bool> {false});
}

// A later run whose library is gone asks for one before anything opens: the
// library chosen there is the one opened; with none chosen, a library whose
// parent folder is gone too ends the start with status 1. A first run never
// asks.
TEST_F(AppDelegateTest, AMissingLibraryIsAskedForBeforeTheDatabaseOpens)
{
    const QString chosen = home() + QStringLiteral("/Chosen Library");
    AppSettings::setProgramIsFirstRun(false);
    useLibrary(home() + QStringLiteral("/Moved Away"));
    chooseLibrary = [&] { useLibrary(chosen); };
    ASSERT_TRUE(delegate->initApp());
    EXPECT_EQ(libraryAsks, QList<bool> {false});
    EXPECT_TRUE(QFileInfo(chosen + QStringLiteral("/library.db")).isFile());
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/Moved Away")));
}

TEST_F(AppDelegateTest, AMissingLibraryWhoseParentIsGoneEndsTheStartWhenNoneIsChosen)
{
    AppSettings::setProgramIsFirstRun(false);
    useLibrary(home() + QStringLiteral("/Unplugged Disk/Library"));
    EXPECT_FALSE(delegate->initApp());
    EXPECT_EQ(libraryAsks, QList<bool> {false});
    EXPECT_EQ(exitStatuses, QList<int> {1});
}

// The window asking for a missing library wears the stored theme, though the
// main window that otherwise loads it is not built yet.
TEST_F(AppDelegateTest, TheMissingLibraryWindowWearsTheStoredTheme)
{
    const QPalette before = QApplication::palette();
    QApplication::setPalette(QApplication::style()->standardPalette());
    QWThemeManager::themeManager().updateThemeByName(QStringLiteral("light"));
    AppSettings::setThemeName(QStringLiteral("dark"));
    AppSettings::setProgramIsFirstRun(false);
    useLibrary(home() + QStringLiteral("/Moved Away"));
    std::optional<QColor> asked;
    chooseLibrary = [&] { asked = QApplication::palette().color(QPalette::Window); };
    ASSERT_TRUE(delegate->initApp());
    ASSERT_TRUE(asked);
    EXPECT_EQ(*asked, themepalette::paletteOfCurrentTheme().color(QPalette::Window));
    EXPECT_TRUE(themepalette::currentThemeIsDark());
    QApplication::setPalette(before);
}

// Counts the main windows shown, however briefly, while it lives.
struct MainWindowShows : QObject {
    MainWindowShows() { qApp->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<MainWindow *>(watched))
            ++count;
        return false;
    }
    int count = 0;
};

struct BadLibrary {
    const char *name;
    std::function<QString(const QString &home)> make;
    const char *reason;
};

// Each library that cannot be opened stops the start with a message naming
// the folder and why, ends with status 1, shows no window (the one built
// while the library was checked is gone before the message) and touches
// nothing.
TEST_F(AppDelegateTest, ALibraryThatCannotBeOpenedStopsTheStartAndTouchesNothing)
{
    const std::vector<BadLibrary> cases {
        {"missing parent", [](const QString &h) { return h + QStringLiteral("/No Such Folder/Library"); },
            "does not exist"},
        {"a file in its place",
            [](const QString &) { return testsupport::writeFile(QStringLiteral("Plain File"), "text"); },
            "not a folder"},
        {"another program's database",
            [](const QString &h) {
                testsupport::writeFile(QStringLiteral("Foreign/library.db"), "SQLite format 3");
                return h + QStringLiteral("/Foreign");
            },
            "not a Paperloft 2 library, which is left as it is. Choose another library"},
        {"a damaged database",
            [](const QString &h) {
                testsupport::writeFile(QStringLiteral("Damaged/library.db"), QByteArray(8192, 'x'));
                testsupport::writeFile(QStringLiteral("Damaged/version.plist"),
                    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>name</key>"
                    "<string>Paperloft 2.0</string></dict></plist>");
                testsupport::writeFile(QStringLiteral("Damaged/flagconfig.plist"), "<plist/>");
                return h + QStringLiteral("/Damaged");
            },
            "cannot be opened, as it is damaged or was not made by Paperloft 2; it is left as it is. Restore the "
            "library folder from a backup"},
        {"a damaged database in a folder without the flag file",
            [](const QString &h) {
                testsupport::writeFile(QStringLiteral("Bare/library.db"), QByteArray(8192, 'x'));
                testsupport::writeFile(QStringLiteral("Bare/version.plist"),
                    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>name</key>"
                    "<string>Paperloft 2.0</string></dict></plist>");
                return h + QStringLiteral("/Bare");
            },
            "cannot be opened, as it is damaged or was not made by Paperloft 2; it is left as it is. Restore the "
            "library folder from a backup"},
    };
    for (const BadLibrary &bad : cases) {
        SCOPED_TRACE(bad.name);
        shownMessages.clear();
        exitStatuses.clear();
        MainWindowShows shows;
        const QString folder = bad.make(home());
        useLibrary(folder);
        const auto before = snapshot(home() + QStringLiteral("/Documents"));
        const auto folderBefore = snapshot(folder);
        EXPECT_FALSE(delegate->initApp());
        ASSERT_EQ(shownMessages.size(), 1);
        EXPECT_TRUE(shownMessages.first().contains(folder)) << shownMessages.first().toStdString();
        EXPECT_TRUE(shownMessages.first().contains(QLatin1String(bad.reason))) << shownMessages.first().toStdString();
        EXPECT_EQ(exitStatuses, QList<int> {1});
        EXPECT_EQ(delegate->mainWindowController(), nullptr);
        EXPECT_EQ(shows.count, 0);
        EXPECT_EQ(mainWindowCount(), 0);
        EXPECT_EQ(snapshot(folder), folderBefore);
        EXPECT_EQ(snapshot(home() + QStringLiteral("/Documents")), before);
        EXPECT_TRUE(AppSettings::programIsFirstRun());
        resetShared();
        AppDefaults::registerApplicationDefaults();
    }
}

// Root may write anywhere, so as root the check is made by a child that has
// given its privileges up (it only asks the file system: other threads' locks
// are not safe to take after a fork).
TEST_F(AppDelegateTest, AReadOnlyLibraryFolderIsRefused)
{
    const QString folder = home() + QStringLiteral("/ReadOnly");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);
    // The child must reach the folder to be refused by it, not by the way there.
    for (const QString &onTheWay : {home(), QFileInfo(home()).absolutePath()})
        ASSERT_EQ(chmod(QFile::encodeName(onTheWay).constData(), 0711), 0);
    useLibrary(folder);
    SKIP_UNLESS_CAPABLE(testsupport::missingUnprivilegedAccess({}, {folder}));
    if (geteuid() == 0) {
        const pid_t child = fork();
        if (child == 0) {
            const bool dropped = setgid(testsupport::kUnprivilegedId) == 0 && setuid(testsupport::kUnprivilegedId) == 0;
            const bool refused
                = dropped && LibraryCheck::problemWithLibraryFolder(folder).contains(QLatin1String("read-only"));
            _exit(refused ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
        EXPECT_FALSE(delegate->initApp());
        ASSERT_EQ(shownMessages.size(), 1);
        EXPECT_TRUE(shownMessages.first().contains(QLatin1String("read-only")));
    }
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(AppDelegateTest, FilesHandedInBeforeTheWindowWaitForIt)
{
    const QString file = testsupport::writeFile(QStringLiteral("In/a.pdf"), "%PDF-1.4");
    QVariantList requests;
    platform::NotificationCenter::defaultCenter().addObserver(this, ImportRequest::kNotificationName,
        [&](const platform::Notification &note) { requests.append(note.object); });
    delegate->applicationOpenFiles({file});
    EXPECT_TRUE(requests.isEmpty());
    ASSERT_TRUE(delegate->initApp());
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_EQ(requests.size(), 1);
    ImportRequest handedIn;
    handedIn.paths = {file};
    EXPECT_EQ(requests.first().toMap(), handedIn.toMap());
}

// The messages of the log file's entries that hold `text`.
QStringList loggedLinesHolding(const QString &log, const QString &text)
{
    QStringList lines;
    for (const QByteArray &record : readLogFileRecords(log))
        for (const LogRecordPart &part : readLogRecordParts(record).value_or(std::vector<LogRecordPart>()))
            if (part.key == LogPartMessage && QString::fromUtf8(part.bytes).contains(text))
                lines.append(QString::fromUtf8(part.bytes));
    return lines;
}

// Each file handed to the program has a line of its own in the log: a
// document later moved into the SafeBox takes its own line out, and the
// line of a file handed with it stays.
TEST_F(AppDelegateTest, EachHandedFileIsLoggedOnALineOfItsOwn)
{
    const QString log = home() + QStringLiteral("/handed.log");
    const std::shared_ptr<Logger> logger = LoggerInit();
    LoggerSetBufferFile(logger.get(), log);
    LoggerSetDefaultLogger(logger);
    const QString moved = testsupport::writeFile(QStringLiteral("In/Broken Contract.pdf"), "%PDF-1.4");
    const QString kept = testsupport::writeFile(QStringLiteral("In/Letter.pdf"), "%PDF-1.4");
    ASSERT_TRUE(delegate->initApp());
    delegate->applicationOpenFiles({moved, kept});
    LoggerStop(logger.get());
    LoggerSetDefaultLogger(LoggerInit());

    QStringList left = loggedLinesHolding(log, QStringLiteral("handed to"));
    ASSERT_EQ(left.size(), 2) << left.join(u'\n').toStdString();
    const LogRecordNames movedNames({moved});
    left.removeIf([&](const QString &line) { return movedNames.names(line); });
    EXPECT_EQ(left, QStringList {QStringLiteral("File handed to Paperloft 2: ") + kept});
}

// An import that saves what it holds once asked, as the real ones do.
std::shared_ptr<platform::BlockOperation> importUntilAskedToSave(std::atomic<bool> &started, std::atomic<bool> &saved)
{
    return std::make_shared<platform::BlockOperation>([&started, &saved] {
        started = true;
        while (ImportState::current() != ImportState::SaveNow)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        saved = true;
    });
}

struct QuitCase {
    const char *name;
    bool importing;
    // The sheet's answers, in order.
    std::vector<int> answers;
    bool quits;
};

TEST_F(AppDelegateTest, QuittingDuringAnImportAsksAndSavesFirst)
{
    const std::vector<QuitCase> cases {
        {"no import", false, {}, true},
        {"continue", true, {AppDelegate::AlertDefaultReturn}, false},
        {"continue, then quit", true, {AppDelegate::AlertDefaultReturn, AppDelegate::AlertAlternateReturn}, true},
        {"quit", true, {AppDelegate::AlertAlternateReturn}, true},
    };
    for (const QuitCase &quit : cases) {
        SCOPED_TRACE(quit.name);
        resetShared();
        AppDefaults::registerApplicationDefaults();
        ImportState::resetForTesting();
        delegate = std::make_unique<AppDelegate>();
        delegate->setAlertPresenter([](const QString &) {});
        delegate->setExitHandler([this](int status) { exitStatuses.append(status); });
        exitStatuses.clear();
        delegate->showMainApplicationWindow();
        std::atomic<bool> started = false;
        std::atomic<bool> saved = false;
        QWFileImportQueue &queue = delegate->mainWindowController()->fileImportQueue();
        if (quit.importing) {
            // A waiting import is simply not started; this one is running.
            queue.addOperation(importUntilAskedToSave(started, saved));
            while (!started)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        QSignalSpy terminating(delegate.get(), &AppDelegate::terminating);
        for (const int answer : quit.answers) {
            delegate->requestTerminate();
            ASSERT_NE(delegate->importAlert(), nullptr) << "the sheet asks while the import runs";
            EXPECT_TRUE(terminating.isEmpty());
            delegate->alertDidEnd(answer);
            EXPECT_EQ(delegate->bForceExit(), answer == AppDelegate::AlertAlternateReturn);
        }
        if (!quit.importing)
            delegate->requestTerminate();
        if (quit.quits) {
            EXPECT_TRUE(terminating.count() == 1 || terminating.wait(10000));
            EXPECT_EQ(exitStatuses, QList<int> {0});
            EXPECT_FALSE(queue.isImporing()) << "the import ended before the program did";
            EXPECT_EQ(saved.load(), quit.importing);
        } else {
            EXPECT_TRUE(terminating.isEmpty());
            EXPECT_TRUE(queue.isImporing());
            ImportState::set(ImportState::SaveNow);
            queue.waitUntilAllOperationsAreFinished();
        }
        delegate.reset();
    }
}

// The import ends by itself while the quit's question is up: the question
// goes without an answer and the quit goes on.
TEST_F(AppDelegateTest, AnImportEndingUnderTheQuitsQuestionTakesTheQuestionAwayAndQuits)
{
    ImportState::resetForTesting();
    delegate->showMainApplicationWindow();
    std::atomic<bool> started = false;
    std::atomic<bool> saved = false;
    QWFileImportQueue &queue = delegate->mainWindowController()->fileImportQueue();
    queue.addOperation(importUntilAskedToSave(started, saved));
    while (!started)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QSignalSpy terminating(delegate.get(), &AppDelegate::terminating);
    delegate->requestTerminate();
    const QPointer<QMessageBox> question = delegate->importAlert();
    ASSERT_NE(question, nullptr);
    ImportState::set(ImportState::SaveNow);
    EXPECT_TRUE(terminating.wait(10000)) << "the quit went on once the import had ended";
    EXPECT_EQ(exitStatuses, QList<int> {0});
    EXPECT_EQ(delegate->importAlert(), nullptr);
    EXPECT_TRUE(!question || !question->isVisible()) << "the question went away";
}

// Documents stored in the open library, each carrying one of the tags in
// turn (none when none are given).
std::vector<std::shared_ptr<DBFileInfo>> storedDocuments(int count, const std::vector<std::shared_ptr<DBTag>> &tags)
{
    const ContextPtr context = QWContextHelper::defaultContext();
    std::vector<std::shared_ptr<DBFileInfo>> made;
    for (int index = 0; index < count; ++index) {
        auto document = recordCast<DBFileInfo>(context->insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        document->setTitle(QStringLiteral("d%1").arg(index));
        document->setPath(QStringLiteral("/Documents/d%1.pdf").arg(index));
        if (!tags.empty())
            document->addTagsObject(tags[size_t(index) % tags.size()].get());
        made.push_back(std::move(document));
    }
    EXPECT_TRUE(context->save());
    return made;
}

QStringList tagNames(const DBFileInfo &document)
{
    QStringList names;
    for (const DBTag *tag : document.tags())
        names.append(tag->name());
    names.sort();
    return names;
}

// When the quit comes in a change of the library made in slices.
enum class QuitMoment { AtTheFirstStep, Midway, AfterTheLastStep };

struct LibraryChangeQuitCase {
    const char *name;
    QuitMoment moment;
};

const std::vector<LibraryChangeQuitCase> kLibraryChangeQuits {
    {"at the first step", QuitMoment::AtTheFirstStep},
    {"midway", QuitMoment::Midway},
    {"after the last step", QuitMoment::AfterTheLastStep},
};

class LibraryChangeQuitTest : public AppDelegateTest {
protected:
    // The start's alert, once it has come; null when none came.
    static QMessageBox *startAlert(const MainWindowController &window)
    {
        QMessageBox *told = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                told = window.window()->findChild<QMessageBox *>();
                return told && told->isVisible();
            },
            10000));
        return told && told->isVisible() ? told : nullptr;
    }
    // A fresh program over a fresh library for each moment.
    MainWindowController &startAgain()
    {
        delegate.reset();
        resetShared();
        AppDefaults::registerApplicationDefaults();
        DialogsSettings::setIsShowWelcomWindow(false);
        delegate = std::make_unique<AppDelegate>();
        exitStatuses.clear();
        delegate->setExitHandler([this](int status) { exitStatuses.append(status); });
        EXPECT_TRUE(delegate->initApp());
        return *delegate->mainWindowController();
    }
    // Quits once the change has come to the moment (`reached` tells how
    // many documents it has changed): a change still under way holds the
    // quit until it ends whole, and the program then ends normally.
    void quitAt(QuitMoment moment, size_t documents, const std::function<size_t()> &reached)
    {
        if (moment == QuitMoment::Midway) {
            ASSERT_TRUE(turnByTurnUntil([&] { return reached() >= documents / 2; }));
        }
        if (moment == QuitMoment::AfterTheLastStep) {
            ASSERT_TRUE(turnByTurnUntil([&] { return !delegate->mainWindowController()->isChangingLibrary(); }));
        }
        ASSERT_EQ(delegate->mainWindowController()->isChangingLibrary(), moment != QuitMoment::AfterTheLastStep);
        ASSERT_LT(reached(), moment == QuitMoment::AfterTheLastStep ? documents + 1 : documents);
        delegate->requestTerminate();
        EXPECT_EQ(delegate->hasTerminated(), moment == QuitMoment::AfterTheLastStep);
        EXPECT_TRUE(QTest::qWaitFor([&] { return delegate->hasTerminated(); }, 60000));
        EXPECT_EQ(exitStatuses, QList<int> {0});
        EXPECT_FALSE(delegate->mainWindowController()->isChangingLibrary());
    }
    // Runs the main loop a turn at a time, as each turn makes one step of a
    // change, until `reached` holds.
    static bool turnByTurnUntil(const std::function<bool()> &reached)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!reached()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QCoreApplication::processEvents();
        }
        return true;
    }
    static QString libraryJournal(const QString &path) { return platform::LineJournal::read(path).join(u'\n'); }
};

// A quit at each moment of a change of tags in steps (the inspector's, over
// many documents) lets it end whole before the window goes: every document
// carries the new tag, the change is told it ended, and nothing is left for
// the next start to take back.
TEST_F(LibraryChangeQuitTest, AChangeOfTagsInStepsEndsWholeBeforeTheQuit)
{
    constexpr int kDocuments = 600;
    for (const LibraryChangeQuitCase &quit : kLibraryChangeQuits) {
        SCOPED_TRACE(quit.name);
        MainWindowController &window = startAgain();
        const auto documents = storedDocuments(kDocuments, {});
        window.documentEdits().setStepBudget(std::chrono::nanoseconds(0));
        std::optional<DocumentEditResult> result;
        window.documentEdits().applyInSteps(DocumentEdits::SteppedDocuments(documents.begin(), documents.end()),
            documentchange::TagDifference {{}, {QStringLiteral("purple")}},
            [&result](const DocumentEditResult &ended) { result = ended; });
        const auto tagged = [&documents] {
            return size_t(std::count_if(documents.begin(), documents.end(),
                [](const auto &document) { return tagNames(*document) == QStringList {QStringLiteral("purple")}; }));
        };
        quitAt(quit.moment, documents.size(), tagged);
        ASSERT_TRUE(result.has_value()) << "the change was told it ended";
        EXPECT_TRUE(result->saved()) << result->saveError.toStdString();
        EXPECT_EQ(tagged(), documents.size());
        EXPECT_EQ(libraryJournal(TagChangeRoad::takeBackJournalPath(DBHelper::libraryFolder())), QString());
        EXPECT_EQ(window.documentEdits().takeBackUnfinishedTagChanges().documents, 0u);
    }
}

// A change of tags or authors in steps cut off by a kill is taken back at
// the next start, which tells the user in words what it took back and for
// how many documents.
TEST_F(LibraryChangeQuitTest, TheStartTellsOfAChangeItTookBack)
{
    struct Case {
        const char *name;
        DocumentChange change;
        const char *told;
        std::function<QStringList(const DBFileInfo &)> names;
    };
    const std::vector<Case> cases {
        {"tags", documentchange::TagDifference {{}, {QStringLiteral("purple")}},
            "change of tags was finished, so it has been taken back for 64 documents: the tags it added are gone",
            tagNames},
        {"authors", documentchange::AuthorDifference {{}, {QStringLiteral("Ann")}},
            "change of authors was finished, so it has been taken back for 64 documents: the authors it added are "
            "gone",
            [](const DBFileInfo &document) {
                QStringList names;
                for (const DBAuthor *author : document.authors())
                    names.append(author->name());
                return names;
            }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        startAgain();
        const auto documents = storedDocuments(100, {});
        {
            // The kill: the change's first step is saved, and nothing more.
            DocumentEdits killed;
            killed.setStepBudget(std::chrono::nanoseconds(0));
            killed.applyInSteps(DocumentEdits::SteppedDocuments(documents.begin(), documents.end()), test.change);
            ASSERT_TRUE(killed.isApplyingSteps());
        }
        DataBaseEngine::dataBaseEngine().writeToDiskAndWait();
        QMessageBox *told = startAlert(startAgain());
        ASSERT_NE(told, nullptr);
        EXPECT_TRUE(told->text().contains(QLatin1String(test.told))) << told->text().toStdString();
        for (const auto &record : DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo")))
            EXPECT_EQ(test.names(*recordCast<DBFileInfo>(record)), QStringList());
    }
}

// Work a user starts over many documents, besides the changes of tags.
enum class ManyDocumentsWork { EmptyTrash, MoveToTrash, PutBack };

struct ManyDocumentsWorkCase {
    const char *name;
    ManyDocumentsWork work;
};

const std::vector<ManyDocumentsWorkCase> kManyDocumentsWork {
    {"Empty Trash", ManyDocumentsWork::EmptyTrash},
    {"Move to Trash", ManyDocumentsWork::MoveToTrash},
    {"Put Back", ManyDocumentsWork::PutBack},
};

class ManyDocumentsWorkTest : public LibraryChangeQuitTest {
protected:
    void TearDown() override
    {
        TrashEmptying::paceForTesting() = nullptr;
        LibraryChangeQuitTest::TearDown();
    }

    static QString fileOf(const DBFileInfo &document) { return DBHelper::CombinFileAbsolutePath(&document); }

    // Documents of the open library with files of their own, named after
    // `prefix`, in the Trash unless the work moves them there.
    static std::vector<std::shared_ptr<DBFileInfo>> documentsFor(
        ManyDocumentsWork work, int count, const QString &prefix)
    {
        std::vector<std::shared_ptr<DBFileInfo>> documents = storedDocuments(count, {});
        for (size_t index = 0; index < documents.size(); ++index) {
            DBFileInfo &document = *documents[index];
            document.setPath(QStringLiteral("/Documents/%1-%2.pdf").arg(prefix).arg(index));
            document.setIsTrash(work != ManyDocumentsWork::MoveToTrash);
            QDir().mkpath(QFileInfo(fileOf(document)).path());
            QFile file(fileOf(document));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("%PDF-1.4\n") > 0);
        }
        EXPECT_TRUE(QWContextHelper::defaultContext()->save());
        return documents;
    }

    // Begins the work as the window's commands do.
    static void begin(
        MainWindowController &window, ManyDocumentsWork work, const std::vector<std::shared_ptr<DBFileInfo>> &documents)
    {
        if (work == ManyDocumentsWork::EmptyTrash) {
            WindowCommandHooks::hooks().emptyTrash([] {});
            auto *sheet = window.window()->findChild<EmptyTrashWindowController *>();
            ASSERT_NE(sheet, nullptr);
            sheet->btnOKClick();
            return;
        }
        window.documentEdits().setStepBudget(std::chrono::nanoseconds(0));
        window.documentEdits().applyInSteps(DocumentEdits::SteppedDocuments(documents.begin(), documents.end()),
            documentchange::Trash {work == ManyDocumentsWork::MoveToTrash});
    }

    // The documents the work has come to.
    static size_t reached(ManyDocumentsWork work, const std::vector<std::shared_ptr<DBFileInfo>> &documents)
    {
        return size_t(std::count_if(documents.begin(), documents.end(), [work](const auto &document) {
            if (work == ManyDocumentsWork::EmptyTrash)
                return !QFileInfo::exists(fileOf(*document));
            return document->isTrash() == (work == ManyDocumentsWork::MoveToTrash);
        }));
    }

    // Each document is where the work, finished or stopped between two
    // documents, leaves it: emptied without its file or in the library's
    // Trash with it; moved to the Trash or put back, all of them.
    static void expectWhole(ManyDocumentsWork work, const std::vector<std::shared_ptr<DBFileInfo>> &documents)
    {
        for (const auto &document : documents) {
            SCOPED_TRACE(document->title().toStdString());
            if (work != ManyDocumentsWork::EmptyTrash) {
                EXPECT_EQ(document->isTrash(), work == ManyDocumentsWork::MoveToTrash);
                continue;
            }
            EXPECT_TRUE(document->isTrash());
            EXPECT_NE(document->isNeedDelete(), QFileInfo::exists(fileOf(*document)));
        }
        const QString library = DBHelper::libraryFolder();
        EXPECT_EQ(libraryJournal(TrashEmptying::journalPath(library)), QString());
        EXPECT_EQ(libraryJournal(TrashChangeJournal::path(library)), QString());
    }
};

// A quit at each moment of an Empty Trash, a Move to Trash or a Put Back over
// many documents lets it end whole before the window goes, and leaves
// nothing for the next start.
TEST_F(ManyDocumentsWorkTest, EachEndsWholeBeforeTheQuit)
{
    constexpr int kDocuments = 300;
    // The worker paced, so that the quit comes among its files.
    TrashEmptying::paceForTesting()
        = [](const std::atomic<bool> &) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    for (const ManyDocumentsWorkCase &work : kManyDocumentsWork) {
        for (const LibraryChangeQuitCase &quit : kLibraryChangeQuits) {
            SCOPED_TRACE(std::string(work.name) + ", " + quit.name);
            MainWindowController &window = startAgain();
            const auto documents = documentsFor(
                work.work, kDocuments, QStringLiteral("%1-%2").arg(int(work.work)).arg(int(quit.moment)));
            begin(window, work.work, documents);
            quitAt(quit.moment, documents.size(), [&] { return reached(work.work, documents); });
            expectWhole(work.work, documents);
            if (work.work != ManyDocumentsWork::EmptyTrash || quit.moment == QuitMoment::AfterTheLastStep) {
                EXPECT_EQ(reached(work.work, documents), documents.size());
            }
        }
    }
}

struct StartAfterKillCase {
    const char *name;
    ManyDocumentsWork work;
    // What the start says of it.
    QStringList told;
};

// Work over many documents cut off by a kill is finished at the next start,
// which says what it did for how many documents.
TEST_F(ManyDocumentsWorkTest, TheStartFinishesWorkAKillCutOffAndSaysSo)
{
    constexpr int kDocuments = 100;
    constexpr int kMovedBeforeTheKill = 40;
    // The Empty Trash first, as its documents left in the Trash would count
    // in a later one.
    const std::vector<StartAfterKillCase> kills {
        {"Empty Trash", ManyDocumentsWork::EmptyTrash,
            {QStringLiteral("The last run ended before the Trash was emptied."),
                QStringLiteral("40 documents whose files had gone to the desktop's Trash are emptied from the "
                               "library's Trash now."),
                QStringLiteral("60 documents stay in the library's Trash with their files")}},
        {"Move to Trash", ManyDocumentsWork::MoveToTrash,
            {QStringLiteral("The last run ended before 100 documents were all moved to the Trash; the move is "
                            "finished now")}},
        {"Put Back", ManyDocumentsWork::PutBack,
            {QStringLiteral("The last run ended before 100 documents were all put back from the Trash; they are "
                            "all put back now.")}},
    };
    for (const StartAfterKillCase &kill : kills) {
        SCOPED_TRACE(kill.name);
        startAgain();
        const auto documents = documentsFor(kill.work, kDocuments, QString::number(int(kill.work)));
        // The records go with the run the start ends: what the test asks of
        // them later is read now.
        std::vector<std::pair<platform::objectstore::ObjectID, QString>> filesOf;
        for (const auto &document : documents)
            filesOf.emplace_back(document->objectID(), fileOf(*document));
        if (kill.work == ManyDocumentsWork::EmptyTrash) {
            // The kill: the worker stopped after some files, none marked.
            const std::vector<TrashEmptying::Entry> entries
                = std::async(std::launch::async, [] { return TrashEmptying::trashedDocuments(); }).get();
            std::atomic<bool> cancel {false};
            TrashEmptying::empty(entries, cancel, [&cancel](int position, const QString &) {
                if (position == kMovedBeforeTheKill)
                    cancel = true;
            });
        } else {
            // The kill: the change's first step is saved, and nothing more.
            DocumentEdits killed;
            killed.setStepBudget(std::chrono::nanoseconds(0));
            killed.applyInSteps(DocumentEdits::SteppedDocuments(documents.begin(), documents.end()),
                documentchange::Trash {kill.work == ManyDocumentsWork::MoveToTrash});
            ASSERT_TRUE(killed.isApplyingSteps());
        }
        DataBaseEngine::dataBaseEngine().writeToDiskAndWait();
        QMessageBox *told = startAlert(startAgain());
        ASSERT_NE(told, nullptr);
        for (const QString &words : kill.told)
            EXPECT_TRUE(told->text().contains(words)) << told->text().toStdString();
        std::vector<std::shared_ptr<DBFileInfo>> stored;
        for (const auto &[identifier, file] : filesOf) {
            // An emptied document may be purged already, and its file is gone.
            if (auto record
                = recordCast<DBFileInfo>(QWContextHelper::defaultContext()->existingObjectWithID(identifier)))
                stored.push_back(std::move(record));
            else
                EXPECT_FALSE(QFileInfo::exists(file));
        }
        expectWhole(kill.work, stored);
        told->close();
    }
}

// What the user does with a document of the library's Trash.
enum class TrashAct { Start, PutBackByTheMenu, PutBackByADrop, EmptyTrash };

struct TrashFileCase {
    const char *name;
    TrashAct act;
    // Whether the document's file is still there when the user acts; gone
    // otherwise, deleted outside the program.
    bool withFile;
};

class TrashWithoutFileTest : public ManyDocumentsWorkTest {
protected:
    void TearDown() override
    {
        WindowCommandHooks::hooks() = {};
        ManyDocumentsWorkTest::TearDown();
    }

    // A document of the open library's Trash with a file of its own.
    static platform::objectstore::ObjectID trashedWithFile(const QString &title)
    {
        const auto documents = documentsFor(ManyDocumentsWork::PutBack, 1, title);
        documents.front()->setTitle(title);
        EXPECT_TRUE(QWContextHelper::defaultContext()->save());
        return documents.front()->objectID();
    }
    static std::shared_ptr<DBFileInfo> record(const platform::objectstore::ObjectID &identifier)
    {
        return recordCast<DBFileInfo>(QWContextHelper::defaultContext()->existingObjectWithID(identifier));
    }
    static void removeFileOf(const platform::objectstore::ObjectID &identifier)
    {
        EXPECT_TRUE(QFile::remove(fileOf(*record(identifier))));
    }
    // Shows the Trash and selects the document of that title there.
    static void selectInTheTrash(MainWindowController &window, const QString &title)
    {
        window.showLibraryNode(window.librarySideBar()->dataSource()->trashNode());
        QList<QWSectionIndexSet> pairs;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto &sections = window.documentSections().sections();
                for (qsizetype s = 0; s < sections.size(); ++s)
                    for (qsizetype i = 0; i < sections.at(s)->itemCount(); ++i)
                        if (sections.at(s)->datas().at(i).value<QWItemDataPtr>()->data()->title() == title)
                            pairs.append(QWSectionIndexSet(s, i));
                return !pairs.isEmpty();
            },
            10000));
        window.collectionView()->selectItemIndexWithSectionIndexSets(pairs);
    }
    // The item the Trash shows for the document, null when it shows none.
    static QWItemDataPtr shownItem(MainWindowController &window, const platform::objectstore::ObjectID &identifier)
    {
        for (const QWSectionDataPtr &section : window.documentSections().sections())
            for (const QVariant &data : section->datas())
                if (const QWItemDataPtr item = data.value<QWItemDataPtr>(); item->data()->objectID() == identifier)
                    return item;
        return nullptr;
    }
    void act(MainWindowController &window, TrashAct act, const platform::objectstore::ObjectID &identifier)
    {
        window.documentCommands()->showAlert = [this](const QString &message) { alerts.append(message); };
        if (act == TrashAct::PutBackByTheMenu) {
            selectInTheTrash(window, record(identifier)->title());
            window.documentCommands()->onPutBackClick();
        } else if (act == TrashAct::PutBackByADrop) {
            emit window.librarySideBar()->dataSource()->puckback({identifier.uriString()});
        } else if (act == TrashAct::EmptyTrash) {
            begin(window, ManyDocumentsWork::EmptyTrash, {});
            ASSERT_TRUE(QTest::qWaitFor([&] { return record(identifier)->isNeedDelete(); }, 10000));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.documentEdits().isApplyingSteps(); }, 10000));
    }

    QStringList alerts;
};

// A document of the library's Trash whose file is gone, with no journal to
// say so, is told by the start, shows as missing, is not put back by the
// menu nor by a drop on Documents, which say why, and is emptied as the
// others are; one with its file is put back. No record is deleted for a
// file that is gone.
TEST_F(TrashWithoutFileTest, ADocumentWhoseFileIsGoneIsToldAndStaysInTheTrash)
{
    const std::vector<TrashFileCase> cases {
        {"the start, with its file", TrashAct::Start, true},
        {"the start, without its file", TrashAct::Start, false},
        {"Put Back by the menu, with its file", TrashAct::PutBackByTheMenu, true},
        {"Put Back by the menu, without its file", TrashAct::PutBackByTheMenu, false},
        {"Put Back by a drop on Documents, with its file", TrashAct::PutBackByADrop, true},
        {"Put Back by a drop on Documents, without its file", TrashAct::PutBackByADrop, false},
        {"Empty Trash, with its file", TrashAct::EmptyTrash, true},
        {"Empty Trash, without its file", TrashAct::EmptyTrash, false},
    };
    int row = 0;
    for (const TrashFileCase &each : cases) {
        SCOPED_TRACE(each.name);
        // A library of its own for each case.
        const QString library = home() + QStringLiteral("/Library %1").arg(++row);
        ASSERT_TRUE(QDir().mkpath(library));
        useLibrary(library);
        startAgain();
        const QString title = QStringLiteral("Row %1").arg(row);
        const platform::objectstore::ObjectID document = trashedWithFile(title);
        // Gone before every start: the start names it whatever the case,
        // so the test knows the start has looked.
        const QString witness = QStringLiteral("Witness %1").arg(row);
        const platform::objectstore::ObjectID gone = trashedWithFile(witness);
        removeFileOf(gone);
        if (!each.withFile && each.act == TrashAct::Start)
            removeFileOf(document);
        DataBaseEngine::dataBaseEngine().writeToDiskAndWait();

        MainWindowController &window = startAgain();
        QMessageBox *told = startAlert(window);
        ASSERT_NE(told, nullptr);
        EXPECT_TRUE(told->text().contains(witness)) << told->text().toStdString();
        EXPECT_TRUE(record(gone)->isLost());
        if (each.act == TrashAct::Start) {
            EXPECT_EQ(told->text().contains(title), !each.withFile) << told->text().toStdString();
            EXPECT_EQ(record(document)->isLost(), !each.withFile);
        }
        told->close();
        if (!each.withFile && each.act != TrashAct::Start)
            removeFileOf(document);

        act(window, each.act, document);
        const std::shared_ptr<DBFileInfo> after = record(document);
        ASSERT_NE(after, nullptr) << "the record stays";
        if (each.act == TrashAct::EmptyTrash) {
            EXPECT_TRUE(after->isNeedDelete());
            EXPECT_FALSE(QFileInfo::exists(fileOf(*after)));
            continue;
        }
        EXPECT_FALSE(after->isNeedDelete());
        const bool putBack = each.act != TrashAct::Start && each.withFile;
        EXPECT_EQ(after->isTrash(), !putBack);
        EXPECT_EQ(after->isLost(), !each.withFile);
        if (each.act == TrashAct::Start)
            continue;
        EXPECT_EQ(alerts.join(u'\n').contains(title), !each.withFile) << alerts.join(u'\n').toStdString();
        alerts.clear();
        if (each.act == TrashAct::PutBackByTheMenu && !each.withFile) {
            const QWItemDataPtr item = shownItem(window, document);
            ASSERT_NE(item, nullptr) << "it stays in the Trash shown";
            EXPECT_TRUE(item->isFileMissing());
        }
    }
}

// A quit at each moment of a tag merge lets it end whole before the window
// goes: every document carries the new tag alone, the old tags are in the
// trash, and nothing is left for the next start to finish.
TEST_F(LibraryChangeQuitTest, ATagMergeEndsWholeBeforeTheQuit)
{
    constexpr int kDocuments = 700;
    for (const LibraryChangeQuitCase &quit : kLibraryChangeQuits) {
        SCOPED_TRACE(quit.name);
        // The library stays from one moment to the next: names of their own.
        const QString moment = QString::number(int(quit.moment));
        const QString colour = QStringLiteral("colour") + moment;
        MainWindowController &window = startAgain();
        DataBaseEngine &engine = DataBaseEngine::dataBaseEngine();
        const std::vector<std::shared_ptr<DBTag>> tags {engine.createTagByContext(QStringLiteral("red") + moment),
            engine.createTagByContext(QStringLiteral("blue") + moment)};
        const auto documents = storedDocuments(kDocuments, tags);
        SubSideBarDataSource &second = *window.subSideBar()->dataSource();
        ASSERT_TRUE(QTest::qWaitFor([&second] { return second.isDataLoaded(); }, 10000));
        second.switchByNodeType(QWNodeTypeTags);
        ASSERT_NE(
            second.mergeTags({tags[0]->objectID().uriString(), tags[1]->objectID().uriString()}, colour), nullptr);
        const auto merged = [&documents, &colour] {
            return size_t(std::count_if(documents.begin(), documents.end(),
                [&colour](const auto &document) { return tagNames(*document) == QStringList {colour}; }));
        };
        quitAt(quit.moment, documents.size(), merged);
        EXPECT_EQ(merged(), documents.size());
        EXPECT_TRUE(tags[0]->isTrash() && tags[1]->isTrash());
        EXPECT_EQ(libraryJournal(SubSideBarMerge::journalPath(DBHelper::libraryFolder())), QString());
    }
}

struct ModalQuitCase {
    const char *name;
    // Opens the window over the main window; may return only once it is
    // closed, as the Preferences do.
    std::function<void(MainWindow *window)> open;
};

// Ctrl+Q typed in a window-modal window over the main window, which the
// toolkit keeps the main window's menu from hearing, ends the program all
// the same, through the one quit request.
TEST_F(AppDelegateTest, CtrlQTypedInAWindowModalWindowEndsTheProgram)
{
    const std::vector<ModalQuitCase> cases {
        {"a sheet", [](MainWindow *window) { showSideBarAlert(window, QStringLiteral("A question")); }},
        {"the SafeBox's Copy/Move window",
            [](MainWindow *window) {
                auto *sheet = new CopyFileToSafeBoxWindowController(QStringLiteral("/nowhere/SafeBox.img"));
                sheet->copyFilesWithSheedWindow(window, {QStringLiteral("/nowhere/a.pdf")}, {});
            }},
        {"the Preferences", [](MainWindow *) { WindowCommandHooks::hooks().preferences(); }},
    };
    for (const ModalQuitCase &quit : cases) {
        SCOPED_TRACE(quit.name);
        resetShared();
        AppDefaults::registerApplicationDefaults();
        delegate = std::make_unique<AppDelegate>();
        exitStatuses.clear();
        // As the program's exit ends every loop, the modal window's too.
        delegate->setExitHandler([this](int status) {
            exitStatuses.append(status);
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        ASSERT_TRUE(delegate->initApp());
        QSignalSpy terminating(delegate.get(), &AppDelegate::terminating);
        bool typed = false;
        QTimer::singleShot(0, [&typed] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                typed = true;
                QTest::keyClick(modal, Qt::Key_Q, Qt::ControlModifier);
            }
        });
        quit.open(delegate->mainWindowController()->window());
        EXPECT_TRUE(terminating.count() == 1 || terminating.wait(10000));
        EXPECT_TRUE(typed) << "the key went to a modal window";
        EXPECT_EQ(exitStatuses, QList<int> {0});
        delegate.reset();
    }
}

struct ScannerQuitCase {
    const char *name;
    // The answer each scanner window's question gets, in the order asked.
    std::vector<QWScannerWindowController::QuitAnswer> answers;
    bool quits;
};

// The quit asks each scanner window whose pages are not in the library, as
// closing that window asks: Cancel keeps the program running, Discard and a
// save that went through let the quit go on to the next window and the end.
TEST_F(AppDelegateTest, QuittingAsksEachScannerWindowWithUnsavedPages)
{
    using Answer = QWScannerWindowController::QuitAnswer;
    const std::vector<ScannerQuitCase> cases {
        {"cancel", {Answer::Cancel}, false},
        {"discard", {Answer::Discard}, true},
        {"save", {Answer::Save}, true},
        {"discard, then cancel", {Answer::Discard, Answer::Cancel}, false},
        {"save, then discard", {Answer::Save, Answer::Discard}, true},
    };
    const QMap<Answer, QMessageBox::StandardButton> buttons {{Answer::Cancel, QMessageBox::Cancel},
        {Answer::Discard, QMessageBox::Discard}, {Answer::Save, QMessageBox::Save}};
    constexpr int kWait = 60000;
    for (const ScannerQuitCase &quit : cases) {
        SCOPED_TRACE(quit.name);
        resetShared();
        AppDefaults::registerApplicationDefaults();
        delegate = std::make_unique<AppDelegate>();
        delegate->setExitHandler([this](int status) { exitStatuses.append(status); });
        exitStatuses.clear();
        ASSERT_TRUE(delegate->initApp());
        QList<QPointer<QWScannerWindowController>> scanners;
        QImage page(60, 80, QImage::Format_RGB32);
        page.fill(Qt::red);
        for (size_t each = 0; each < quit.answers.size(); ++each) {
            scanners.append(new QWScannerWindowController);
            scanners.last()->window()->show();
            scanners.last()->addDroppedImages({page});
        }
        QSignalSpy terminating(delegate.get(), &AppDelegate::terminating);
        delegate->requestTerminate();
        for (size_t each = 0; each < quit.answers.size(); ++each) {
            const QPointer<QWScannerWindowController> scanner = scanners[int(each)];
            QMessageBox *question = nullptr;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    question = scanner ? scanner->window()->findChild<QMessageBox *>() : nullptr;
                    return question && question->isVisible();
                },
                kWait))
                << "window " << each << " asks before the quit goes on";
            EXPECT_TRUE(terminating.isEmpty());
            EXPECT_TRUE(exitStatuses.isEmpty());
            question->button(buttons[quit.answers[each]])->click();
        }
        if (quit.quits) {
            EXPECT_TRUE(terminating.count() == 1 || terminating.wait(kWait));
            EXPECT_EQ(exitStatuses, QList<int> {0});
            EXPECT_FALSE(delegate->mainWindowController()->fileImportQueue().isImporing())
                << "the saved pages reached the library before the end";
        } else {
            QCoreApplication::processEvents();
            EXPECT_TRUE(terminating.isEmpty()) << "Cancel keeps the program running";
            EXPECT_TRUE(exitStatuses.isEmpty());
            EXPECT_TRUE(scanners.last() && scanners.last()->window()->isVisible());
        }
        for (const QPointer<QWScannerWindowController> &scanner : scanners)
            delete scanner.data();
        delegate.reset();
    }
}

TEST_F(AppDelegateTest, TheEndSavesTheFrameAndTheWindowState)
{
    ASSERT_TRUE(delegate->initApp());
    delegate->mainWindowController()->window()->setFrame(QRect(40, 60, 1100, 700));
    delegate->requestTerminate();
    EXPECT_EQ(exitStatuses, QList<int> {0});
    platform::UserDefaults::resetStandardUserDefaults();
    const QString stored = AppSettings::mainWindowFrame();
    EXPECT_TRUE(stored.endsWith(QLatin1String("{1100, 700}}"))) << stored.toStdString();
    EXPECT_TRUE(defaults().objectForKey(AppSettings::kLeftSideBarExpandKey).isValid());
}

// The quit's steps run in the order of their list: the library first, the
// settings after the window's state, the log after every step that logs,
// the relaunch last.
TEST_F(AppDelegateTest, TheQuitRunsItsStepsInTheirOrder)
{
    ASSERT_TRUE(delegate->initApp());
    QStringList ran;
    endofrun::stepObserver() = [&ran](const QString &name) { ran.append(name); };
    delegate->requestTerminate();
    endofrun::stepObserver() = nullptr;
    const QStringList expected {QStringLiteral("stop the watched folders"),
        QStringLiteral("finish the changes of the library under way"), QStringLiteral("write the library"),
        QStringLiteral("end the metadata backups"), QStringLiteral("keep the window's frame"),
        QStringLiteral("end the window's work"), QStringLiteral("write the settings"), QStringLiteral("flush the log"),
        QStringLiteral("start again")};
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(exitStatuses, QList<int> {0});
}

// The quit saves the library and the window's state while the open SafeBox
// detaches on its own queue, and the program's end waits for that detach.
TEST_F(AppDelegateTest, AQuitSavesWhileTheSafeBoxDetachesAndItsEndWaitsForTheDetach)
{
    ASSERT_TRUE(delegate->initApp());
    // Nothing is attached there: the detach, once it runs, answers at once.
    const QString disk = home() + QStringLiteral("/run/.safebox");
    delegate->setSafeBoxDisk(disk);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    SafeBoxXPCClient::commandQueue()->async([released] { released.wait(); });

    delegate->requestTerminate();
    EXPECT_TRUE(delegate->hasTerminated()) << "saved without waiting for the detach";
    EXPECT_EQ(exitStatuses, QList<int> {0});
    EXPECT_EQ(delegate->safeBoxDisk(), disk) << "the detach has not run yet";
    release.set_value();
    AppDelegate::waitForSafeBoxDetach();
    platform::dispatch::drainMainQueue();
    EXPECT_TRUE(delegate->safeBoxDisk().isEmpty()) << "the detach had answered when the wait returned";
}

struct UploadCase {
    const char *name;
    const char *peerName;
    const char *expectedName;
};

TEST_F(AppDelegateTest, AnUploadedFileKeepsOnlyTheBaseNameAndOverwritesNothing)
{
    const std::vector<UploadCase> cases {
        {"a plain name", "report.pdf", "report.pdf"},
        {"a path", "../../.config/evil.pdf", "evil.pdf"},
        {"a name taken", "taken.pdf", "taken 2.pdf"},
        {"dot dot", "..", nullptr},
        {"empty", "", nullptr},
        {"a NUL", "a\0b.pdf", nullptr},
        {"only slashes", "///", nullptr},
    };
    const QString folder = home() + QStringLiteral("/Uploads");
    testsupport::writeFile(QStringLiteral("Uploads/taken.pdf"), "keep me");
    for (const UploadCase &upload : cases) {
        SCOPED_TRACE(upload.name);
        const QString received = testsupport::writeFile(QStringLiteral("Uploads/received.tmp"), "uploaded");
        const QString peerName = upload.name == std::string("a NUL") ? QString::fromUtf8("a\0b.pdf", 7)
                                                                     : QString::fromUtf8(upload.peerName);
        const QString moved = delegate->onClientUploadedFile(received, {{QStringLiteral("Name"), peerName}});
        if (!upload.expectedName) {
            EXPECT_TRUE(moved.isEmpty());
            EXPECT_TRUE(QFileInfo::exists(received));
            continue;
        }
        EXPECT_EQ(moved, folder + QLatin1Char('/') + QString::fromUtf8(upload.expectedName));
        EXPECT_FALSE(QFileInfo::exists(received));
        QFile::remove(moved);
    }
    QFile kept(folder + QStringLiteral("/taken.pdf"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/.config/evil.pdf")));
}

} // namespace

namespace {

// A second start with no files is a reopen: a closed or minimised main
// window comes back and its Window item goes; a shown one is only brought
// forward.
TEST_F(AppDelegateTest, ASecondStartWithNoFilesReopensTheWindow)
{
    ASSERT_TRUE(delegate->initApp());
    InstanceChannel channel;
    ASSERT_EQ(channel.startOrHandOver({}), InstanceChannel::Role::Primary);
    delegate->setInstanceChannel(&channel);
    QWidget *window = delegate->mainWindowController()->window();
    AppMenuController *menus = delegate->appMenuController();
    ASSERT_NE(menus, nullptr);
    const struct {
        const char *name;
        void (QWidget::*before)();
        bool itemAfter;
    } cases[] = {
        {"closed", &QWidget::hide, false},
        {"minimised", &QWidget::showMinimized, false},
        {"shown", &QWidget::show, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        menus->setBShowWindowItem(true);
        (window->*c.before)();
        QSignalSpy asked(&channel, &InstanceChannel::pathsReceived);
        InstanceChannel second;
        ASSERT_EQ(second.startOrHandOver({}), InstanceChannel::Role::HandedOver);
        ASSERT_TRUE(asked.count() > 0 || asked.wait());
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isMinimized());
        EXPECT_EQ(menus->bShowWindowItem(), c.itemAfter);
    }
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(true));
    channel.close();
}

class WelcomeStartTest : public AppDelegateTest {
protected:
    void SetUp() override
    {
        AppDelegateTest::SetUp();
        DialogsSettings::setIsShowWelcomWindow(true);
    }
};

TEST_F(WelcomeStartTest, AFirstStartWaitsForTheWelcomeWindowsOK)
{
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(delegate->welcomeWindow());
    EXPECT_TRUE(delegate->welcomeWindow()->isVisible());
    EXPECT_EQ(delegate->mainWindowController(), nullptr);
    EXPECT_EQ(mainWindowCount(), 0);
    delegate->menuShowMainWindow();
    delegate->welcomeWindow()->btnOKClick();
    EXPECT_NE(delegate->mainWindowController(), nullptr);
    EXPECT_TRUE(exitStatuses.isEmpty());
}

// The welcome window at the start wears the stored theme, though the main
// window that otherwise loads it comes only after OK.
TEST_F(WelcomeStartTest, TheWelcomeWindowWearsTheStoredTheme)
{
    const QPalette before = QApplication::palette();
    QApplication::setPalette(QApplication::style()->standardPalette());
    QWThemeManager::themeManager().updateThemeByName(QStringLiteral("light"));
    AppSettings::setThemeName(QStringLiteral("dark"));
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(delegate->welcomeWindow());
    EXPECT_TRUE(themepalette::currentThemeIsDark());
    const QPalette shown = delegate->welcomeWindow()->palette();
    EXPECT_EQ(shown.color(QPalette::Window), themepalette::paletteOfCurrentTheme().color(QPalette::Window));
    EXPECT_LT(delegate->welcomeWindow()->webView()->palette().color(QPalette::Base).lightness(), 128);
    delegate->welcomeWindow()->btnOKClick();
    QApplication::setPalette(before);
}

// With no main window there are no menus: a welcome window closed without
// OK ends the program instead of leaving it running unseen, and saves
// nothing of a run that never started.
TEST_F(WelcomeStartTest, ClosingTheWelcomeWindowAtTheStartEndsTheProgram)
{
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(delegate->welcomeWindow());
    delegate->welcomeWindow()->close();
    EXPECT_EQ(delegate->mainWindowController(), nullptr);
    EXPECT_EQ(exitStatuses, QList<int> {0});
    delegate->applicationWillTerminate();
    EXPECT_TRUE(AppSettings::mainWindowFrame().isEmpty());
}

// The open tag pop-overs and the import-tag wait are the delegate's to
// answer; a wait that ended reads as none.
TEST_F(AppDelegateTest, TheDelegateAnswersTheOpenTagPopoversAndTheImportWait)
{
    EXPECT_TRUE(delegate->tagPopovers().isEmpty());
    QPointer<MAAttachedWindow> popover = tagpopover::attach(new TagEditorViewController(false), QPointF(100, 100));
    EXPECT_EQ(delegate->tagPopovers().size(), 1);
    popover->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover.isNull(); }, 5000));
    EXPECT_TRUE(delegate->tagPopovers().isEmpty());

    EXPECT_EQ(delegate->shareModalSession(), nullptr);
    auto session = std::make_unique<QEventLoop>();
    delegate->setShareModalSession(session.get());
    EXPECT_EQ(delegate->shareModalSession(), session.get());
    session.reset();
    EXPECT_EQ(delegate->shareModalSession(), nullptr);
}

// The import-tag editor ends the delegate's shared wait when it is done,
// whichever way it is done.
TEST_F(AppDelegateTest, TheImportTagEditorEndsTheDelegatesWait)
{
    const struct {
        const char *name;
        std::function<void(TagEditorViewController *)> end;
        int returnCode;
    } endings[] = {
        {"Import", [](TagEditorViewController *editor) { editor->btnImportClick(); }, TagEditorViewController::Import},
        {"Cancel", [](TagEditorViewController *editor) { editor->onBtnCancelClick(); },
            TagEditorViewController::Cancel},
        {"Return", [](TagEditorViewController *editor) { editor->onTokenEditorViewEnterDone(); },
            TagEditorViewController::Import},
    };
    for (const auto &ending : endings) {
        QEventLoop wait;
        delegate->setShareModalSession(&wait);
        auto *editor = new TagEditorViewController(true);
        tagpopover::attach(editor, QPointF(100, 100));
        QTimer::singleShot(0, editor, [editor, &ending] { ending.end(editor); });
        // Only a guard against an editor that never ends the wait.
        QTimer::singleShot(20000, &wait, [&wait] { wait.exit(-1); });
        EXPECT_EQ(wait.exec(), ending.returnCode) << ending.name;
        EXPECT_EQ(delegate->shareModalSession(), nullptr) << ending.name;
    }
}

} // namespace
