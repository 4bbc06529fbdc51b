#include "app/AppDelegate.h"

#include "app/AppDialogsHost.h"

#include "app/AppMenuController.h"
#include "app/AppSettings.h"
#include "app/AppStart.h"
#include "app/EndOfRun.h"
#include "app/InstanceChannel.h"
#include "app/LibraryCheck.h"
#include "app/MainWindowController.h"
#include "app/QWApp.h"
#include "app/QuitKey.h"
#include "app/SUUpdater.h"
#include "app/UploadedFileName.h"
#include "contentindex/QWIndexManager.h"
#include "controls/ThemePalette.h"
#include "database/DataBaseEngine.h"
#include "dialogs/DialogsSettings.h"
#include "dialogs/NotFoundDataBaseWindowController.h"
#include "dialogs/PreferencesWindowController.h"
#include "documents/NodeDocuments.h"
#include "import/ImportRequest.h"
#include "import/ImportState.h"
#include "import/QWFileImportQueue.h"
#include "import/QWLibraryFileManager.h"
#include "logger/Logger.h"
#include "metadata/FileMetaBackup.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/HeapGrowth.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Tied.h"
#include "safebox/MainWindowSafeBox.h"
#include "safebox/SafeBoxCreator.h"
#include "safebox/SafeBoxMove.h"
#include "safebox/SafeBoxMoveJournal.h"
#include "safebox/SafeBoxXPCClient.h"
#include "scanner/QWScannerWindowController.h"
#include "support/AnalyticsHelper.h"
#include "support/DocumentPrograms.h"
#include "support/LibraryFolder.h"
#include "support/QWQueryMailClient.h"
#include "support/SendMailClient.h"
#include "support/SupportSettings.h"
#include "theme/QWThemeManager.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>

using platform::localized;

namespace {

const QString kLogTag = QStringLiteral("App");
// How often a quit that waits for an import, a move into the SafeBox or a
// change of the library in steps looks again.
constexpr int kImportPollMs = 50;

AppDelegate *sharedInstance = nullptr;

// True when there is no problem; otherwise the problem becomes the error.
bool noProblem(const QString &problem, QString *error)
{
    if (problem.isEmpty())
        return true;
    if (error)
        *error = problem;
    return false;
}

// What a killed run left half done: library copies without records,
// documents moved into the SafeBox that are still partly in the library, and
// metadata backups it still owed.
void finishInterruptedWork()
{
    QString error;
    if (QWLibraryFileManager::defaultManager().importJournal().removeUnsavedCopies(&error) < 0)
        LogMessage(kLogTag, 0, QStringLiteral("%@"), error);
    SafeBoxMoveJournal::finishInterruptedMoves();
    FileMetaBackup::resumePendingBackups();
}

void raise(QWidget *window)
{
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

// A window of the program on the desktop, the active one first: shown, not
// minimised, not a menu or a tip.
QWidget *visibleWindow()
{
    const auto onDesktop = [](QWidget *window) {
        return window && window->isVisible() && !window->isMinimized()
            && (window->windowType() == Qt::Window || window->windowType() == Qt::Dialog);
    };
    if (onDesktop(QApplication::activeWindow()))
        return QApplication::activeWindow();
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto found = std::find_if(windows.cbegin(), windows.cend(), onDesktop);
    return found == windows.cend() ? nullptr : *found;
}

// The welcome window and the one that asks for a missing library come
// before the main window, which is otherwise the first to load the theme and
// dress the program in it.
void wearStoredTheme()
{
    QWThemeManager::themeManager().updateThemeByName(AppSettings::themeName());
    QApplication::setPalette(themepalette::paletteOfCurrentTheme());
}

} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{
    sharedInstance = this;
    loadCoustomFont();
    exitHandler_ = [](int status) { QCoreApplication::exit(status); };
    alertPresenter_
        = [](const QString &message) { QMessageBox::critical(nullptr, QStringLiteral("Paperloft 2"), message); };
    // Through the desktop's opener as every program started for a document,
    // so that nothing it prints reaches the log.
    fileRevealer_ = [](const QString &path) {
        documentprograms::openWithDesktop(QUrl::fromLocalFile(QFileInfo(path).absolutePath()), {});
    };
    libraryChooser_ = [](bool cannotOpen) {
        std::unique_ptr<NotFoundDataBaseWindowController> window(cannotOpen
                ? NotFoundDataBaseWindowController::initDontAccess(AppDialogsHost::shared())
                : new NotFoundDataBaseWindowController(AppDialogsHost::shared()));
        window->exec();
    };
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { applicationWillTerminate(); });
}

AppDelegate::~AppDelegate()
{
    if (sharedInstance == this)
        sharedInstance = nullptr;
}

AppDelegate *AppDelegate::sharedDelegate()
{
    return sharedInstance;
}

void AppDelegate::setAlertPresenter(std::function<void(const QString &)> presenter)
{
    alertPresenter_ = std::move(presenter);
}

void AppDelegate::setExitHandler(std::function<void(int)> handler)
{
    exitHandler_ = std::move(handler);
}

void AppDelegate::setFileRevealer(std::function<void(const QString &)> revealer)
{
    fileRevealer_ = std::move(revealer);
}

void AppDelegate::setLibraryChooser(std::function<void(bool cannotOpen)> chooser)
{
    libraryChooser_ = std::move(chooser);
}

bool AppDelegate::askForMissingLibrary()
{
    const QString folder = LibraryFolderPath();
    const bool missing = !QFileInfo::exists(folder);
    if (!missing && LibraryCheck::problemWithLibraryFolder(folder).isEmpty())
        return true;
    wearStoredTheme();
    // The menus come with the main window, after the library: until then
    // the quit key has an item of its own.
    QAction quit;
    quit.setShortcut(QuitKey::sequence());
    connect(&quit, &QAction::triggered, this, [this] { requestTerminate(); });
    const QuitKey key(&quit, nullptr);
    choosingLibrary_ = true;
    libraryChooser_(!missing);
    choosingLibrary_ = false;
    return !std::exchange(quitWhileChoosing_, false);
}

// Each window of the question closes as Cancel would, the chooser and its
// alerts with the window, and each one's wait returns; the start sees the
// quit once the question returns, before anything is made.
void AppDelegate::quitBeforeLibrary()
{
    LogMessage(kLogTag, 1, QStringLiteral("Quit requested while the library was asked for"));
    quitWhileChoosing_ = true;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        if (window->isVisible() && window->isModal())
            window->close();
}

void AppDelegate::setInstanceChannel(InstanceChannel *channel)
{
    instanceChannel_ = channel;
    if (channel)
        connect(channel, &InstanceChannel::pathsReceived, this, [this](const QStringList &paths) {
            if (!paths.isEmpty()) {
                applicationOpenFiles(paths);
                return;
            }
            // The desktop the program was first made for brings a running
            // program forward by itself before it asks what a reopen does.
            QWidget *shown = visibleWindow();
            if (shown)
                raise(shown);
            applicationShouldHandleReopen(shown != nullptr);
        });
}

void AppDelegate::applicationDidFinishLaunching()
{
    AnalyticsHelper::fireEventEventValue(QStringLiteral("applaunch"), 1);
    for (const QString &identifier :
        {QStringLiteral("com.microsoft.Outlook"), QStringLiteral("com.postbox-inc.postbox"),
            QStringLiteral("com.sparrowmailapp.sparrow"), SendMailClient::kThunderbirdID, SendMailClient::kEvolutionID})
        platform::dispatch::async(
            platform::dispatch::globalQueue(), [identifier] { QWQueryMailClient().startQuery(identifier); });
    SUUpdater::sharedUpdater().checkForUpdatesInBackground();
    if (DialogsSettings::isShowWelcomWindow()) {
        // It comes before the main window and wears the theme as it will.
        wearStoredTheme();
        showWelcomeWindowBeforeStart();
    } else {
        initApp();
    }
}

bool AppDelegate::initApp()
{
    // Reading a large library's whole file overlaps loading the theme and
    // building the window; the program's start has begun it already.
    if (!AppSettings::programIsFirstRun() && !askForMissingLibrary()) {
        // The library stays as the user left it, moved or not: nothing is
        // made in its place, nor is anything of this run kept.
        startFailed_ = true;
        exitHandler_(0);
        return false;
    }
    DataBaseEngine::dataBaseEngine().checkDataBaseAhead();
    const bool readingAhead = readDocumentsBeforeCheck();
    const bool firstRun = AppSettings::programIsFirstRun();
    const QString themeName = AppSettings::themeName();
    QWThemeManager::themeManager().updateThemeByName(themeName);
    if (themeName == QLatin1String("light") || themeName == QLatin1String("dark"))
        AnalyticsHelper::fireEventEventValue(QStringLiteral("theme"), themeName == QLatin1String("light") ? 2 : 1);
    bForceExit_ = false;
    // The window is built while the check still reads the library; it is
    // shown only over a library that opened.
    prepareMainWindow();

    QString error;
    if (!initDataBase(&error)) {
        preparedWindowController_.reset();
        const QString message = LibraryCheck::failureMessage(LibraryFolderPath(), error);
        LogMessage(kLogTag, 0, QStringLiteral("%@"), message);
        AppStart::tellUser(message);
        // Nothing of this run is saved: there is no window, and the stored
        // state must wait for a run that opens the library.
        startFailed_ = true;
        emit startFailed(message);
        if (alertPresenter_)
            alertPresenter_(message);
        exitHandler_(1);
        return false;
    }
    finishInterruptedWork();
    // Once what the last run left is finished: a document its Empty Trash
    // emptied is no document without a file.
    if (MainWindowController *window
        = mainWindowController_ ? mainWindowController_.get() : preparedWindowController_.get())
        window->checkTrashAtStart();
    // Counted as the first run only once it has opened its library.
    if (firstRun) {
        AnalyticsHelper::fireEventEventValue(QStringLiteral("newuser"), 1);
        AppSettings::setProgramIsFirstRun(false);
    }
    // The window selects a node as soon as its side bar has loaded; the
    // records of the usual one are read meanwhile.
    if (!readingAhead)
        NodeDocuments::readDocumentsAhead();
    startCrashReporter();
    showMainApplicationWindow();
    finishStartAtFirstShow();
    return true;
}

// A library that is there has its documents read while its check runs and
// the window is built; initDataBase() still refuses it if the check does.
bool AppDelegate::readDocumentsBeforeCheck()
{
    if (!LibraryCheck::problemWithLibraryFolder(LibraryFolderPath()).isEmpty()
        || !DataBaseEngine::dataBaseEngine().openDataBaseBeforeCheck())
        return false;
    NodeDocuments::readDocumentsAhead();
    return true;
}

// The start ends when the window shows its first documents: the heaps grow
// in their default steps again, and the content indexing begins. The
// indexing writes to the library as it goes; started only then, it never
// makes the records read ahead for them stale, which would have them read
// again on the main thread.
void AppDelegate::finishStartAtFirstShow()
{
    connect(
        mainWindowController_.get(), &MainWindowController::nodeDocumentsShown, this,
        [] {
            platform::heap::growInDefaultSteps();
            QWIndexManager::indexManager().buildNeedIndexItem();
        },
        Qt::SingleShotConnection);
}

bool AppDelegate::initDataBase(QString *error)
{
    const QString folder = LibraryFolderPath();
    // A new account may have no documents folder yet; the default library
    // lives there, so it is made. A folder the user chose is never made up.
    if (folder == QDir::cleanPath(SupportSettings::defaultLibraryPath()))
        QDir().mkpath(QFileInfo(folder).absolutePath());
    if (!noProblem(LibraryCheck::problemWithLibraryFolder(folder), error))
        return false;
    DataBaseEngine &engine = DataBaseEngine::dataBaseEngine();
    // A store already there is opened before anything is added beside it:
    // one that is refused leaves its folder as it was.
    if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("library.db"))))
        return engine.initDataBase(error) && initApplicationFolder(folder, error);
    return initApplicationFolder(folder, error) && engine.initDataBase(error);
}

bool AppDelegate::initApplicationFolder(const QString &folder, QString *error)
{
    if (!QWLibraryFileManager::initApplicationFolder(folder))
        return noProblem(QStringLiteral("the folder could not be created"), error);
    detachStaleSafeBox();
    return true;
}

// A run that ended without its quit (killed, crashed) left its SafeBox
// attached: nothing of it stays open into this run.
void AppDelegate::detachStaleSafeBox()
{
    const QString image = QWLibraryFileManager::defaultManager().safeBoxFile();
    if (QFileInfo::exists(image) && QFileInfo::exists(SafeBoxCreator::mountPointForImage(image)))
        SafeBoxXPCClient::initWithSafeBoxPath(image, {})->logoutCheck();
}

void AppDelegate::startCrashReporter()
{
    const QString identifier = AppSettings::crashReporterIdentifier();
    const QString company = AppSettings::crashReporterCompanyName();
    LogMessage(
        kLogTag, 1, QStringLiteral("Crash reports: application %@ of %@, kept on this machine"), identifier, company);
    CrashController &controller = CrashController::sharedInstance();
    controller.setDelegate(this);
    controller.setRelaunchCommand(QCoreApplication::applicationFilePath(), {});
    controller.reportPendingCrash();
    CrashController::launchSucceeded();
}

bool AppDelegate::crashControllerShouldReport(const QString &crashText)
{
    Q_UNUSED(crashText);
    QApplication::beep();
    return QMessageBox::question(nullptr, localized(QStringLiteral("Paperloft 2 quit unexpectedly")),
               localized(QStringLiteral("Paperloft 2 ended unexpectedly the last time it ran. Would you like to "
                                        "send a report of it by mail?")),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void AppDelegate::prepareMainWindow()
{
    if (mainWindowController_ || preparedWindowController_)
        return;
    appMenuController_ = new AppMenuController;
    preparedWindowController_ = std::make_unique<MainWindowController>(appMenuController_);
    MainWindow *window = preparedWindowController_->window();
    connect(window, &MainWindow::closed, this, [this] {
        if (appMenuController_)
            appMenuController_->setBShowWindowItem(true);
    });
    connect(appMenuController_->itemQuit(), &QAction::triggered, this, [this] { requestTerminate(); });
    new QuitKey(appMenuController_->itemQuit(), this);
    connect(appMenuController_->itemUpdate(), &QAction::triggered, this, [this] { menuCheckForUpdate(); });
    connect(appMenuController_->itemShowMainWindow(), &QAction::triggered, this, [this] { menuShowMainWindow(); });
}

void AppDelegate::showMainApplicationWindow()
{
    if (!mainWindowController_) {
        prepareMainWindow();
        mainWindowController_ = std::move(preparedWindowController_);
        if (QWApp *application = QWApp::sharedApplication())
            application->setMainWindow(mainWindowController_->window());
    }
    raise(mainWindowController_->window());
    if (!pendingPaths_.isEmpty())
        applicationOpenFiles(std::exchange(pendingPaths_, {}));
}

void AppDelegate::applicationOpenFiles(const QStringList &paths)
{
    if (!mainWindowController_) {
        // The window comes once the library is open; the files wait for it.
        pendingPaths_.append(paths);
        return;
    }
    raise(mainWindowController_->window());
    // A line of its own for each file, so that a document later moved into
    // the SafeBox takes only its own line out of the log.
    for (const QString &path : paths)
        LogMessage(kLogTag, 1, QStringLiteral("File handed to Paperloft 2: %@"), path);
    ImportRequest request;
    request.paths = paths;
    request.post();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows)
        menuShowMainWindow();
    return true;
}

void AppDelegate::menuShowMainWindow()
{
    if (!mainWindowController_) {
        // A second start while the welcome window waits brings it forward.
        if (welcomeWindow_)
            raise(welcomeWindow_);
        return;
    }
    raise(mainWindowController_->window());
    if (appMenuController_)
        appMenuController_->setBShowWindowItem(false);
}

void AppDelegate::menuCheckForUpdate()
{
    SUUpdater::sharedUpdater().checkForUpdates(this);
}

void AppDelegate::requestTerminate(QuitFrom from)
{
    quitFromSession_ = quitFromSession_ || from == QuitFrom::Session;
    if (choosingLibrary_) {
        quitBeforeLibrary();
        return;
    }
    // A log-out while a scanner window asks cannot wait for the answer.
    if (from == QuitFrom::Session && askingScanner_)
        askingScanner_->saveBeforeQuit({});
    if (terminated_ || waitingForImport_ || waitingForSafeBoxMove_ || waitingForScanner_ || waitingForLibraryChange_)
        return;
    LogMessage(kLogTag, 1, QStringLiteral("Quit requested"));
    if (applicationShouldTerminate() == TerminateReply::TerminateNow)
        terminate();
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    // Asked before anything of the quit begins: a Cancel there leaves the
    // program as it was.
    if (closeTypingWindowsBeforeQuit() || askScannersBeforeQuit() || waitForSafeBoxMoves() || waitForLibraryChanges())
        return TerminateReply::TerminateCancel;
    if (!safeBoxDisk_.isEmpty() && !detachingAtQuit_)
        detachSafeBoxBeforeQuit();
    if (mainWindowController_ && mainWindowController_->fileImportQueue().isImporing() && !bForceExit_) {
        // Nobody answers a log-out: the import goes on as far as its time
        // allows, then saves what it copied.
        if (quitFromSession_) {
            if (importAlert_)
                importAlert_->close();
            importAlert_ = nullptr;
            quitOnceImportsEnd();
        } else {
            showImportAlert();
        }
        return TerminateReply::TerminateCancel;
    }
    return TerminateReply::TerminateNow;
}

// The Preferences close as their own close does: what was typed is stored,
// or, when a name is another label's, refused and said, and the window and
// the program stay. A quit from the session cannot be answered: the second
// close keeps what the fields read once the refused names are put back.
// True when a window stays open.
bool AppDelegate::closeTypingWindowsBeforeQuit()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        auto *preferences = qobject_cast<PreferencesWindowController *>(window);
        if (!preferences || !preferences->isVisible() || preferences->close())
            continue;
        if (!quitFromSession_ || !preferences->close())
            return true;
    }
    return false;
}

// Pages scanned but not yet in the library are asked about as closing their
// window asks, one window at a time; the quit goes on with the next answer.
// Pages saved are then being imported, and the quit waits for that import
// rather than ask whether to stop it. A quit from the session, which nobody
// answers, saves them as the answer Save does.
bool AppDelegate::askScannersBeforeQuit()
{
    const QList<QWScannerWindowController *> scanners = QWScannerWindowController::withUnsavedPages();
    if (scanners.isEmpty())
        return false;
    waitingForScanner_ = true;
    askingScanner_ = scanners.first();
    using QuitAnswer = QWScannerWindowController::QuitAnswer;
    const qsizetype pages = askingScanner_->pages().size();
    const auto answered = platform::tied(this, [this, pages](QuitAnswer answer) {
        waitingForScanner_ = false;
        askingScanner_ = nullptr;
        if (answer == QuitAnswer::Cancel)
            return;
        if (answer == QuitAnswer::Discard && quitFromSession_)
            LogMessage(kLogTag, 0,
                QStringLiteral("The session ended the program before a scanner window's %@ pages could be saved "
                               "into the library: they are lost"),
                QString::number(pages));
        if (answer == QuitAnswer::Save && mainWindowController_)
            quitOnceImportsEnd();
        else
            QMetaObject::invokeMethod(
                this, [this] { requestTerminate(); }, Qt::QueuedConnection);
    });
    if (quitFromSession_)
        askingScanner_->saveBeforeQuit(answered);
    else
        askingScanner_->askBeforeQuit(answered);
    return true;
}

// A move into the SafeBox under way goes on, its progress shown, until the
// quit's cap; then it stops after the item in hand, as its Cancel stops it,
// and the documents that stayed are marked for the next start to name. It
// still takes away the originals of what it copied, and takes those
// documents out of the library, before the SafeBox is detached and the
// window goes; the quit then asks again. Whatever ends the run sooner, the
// move's journal has the next start finish it.
bool AppDelegate::waitForSafeBoxMoves()
{
    if (!SafeBoxMove::isAnyRunning())
        return false;
    waitingForSafeBoxMove_ = true;
    followQuitWait();
    stopPastCap([] { return SafeBoxMove::isAnyRunning(); },
        [this] {
            LogMessage(kLogTag, 1, QStringLiteral("The quit stops the move into the SafeBox before its next document"));
            SafeBoxMove::stopAll();
            stoppedAtCap_ = true;
        });
    SafeBoxMove::whenNoneRunning(this, [this] {
        waitingForSafeBoxMove_ = false;
        requestTerminate();
    });
    return true;
}

// A change of tags in steps or a tag merge under way goes on to its end in
// bigger slices, its progress shown and the window answering, before the
// window goes; the quit then asks again. What a log-out's time does not
// leave for is finished at once.
bool AppDelegate::waitForLibraryChanges()
{
    if (!mainWindowController_ || !mainWindowController_->isChangingLibrary())
        return false;
    waitingForLibraryChange_ = true;
    mainWindowController_->setQuitPace(true);
    followQuitWait();
    const auto changing = [this] { return mainWindowController_ && mainWindowController_->isChangingLibrary(); };
    stopPastCap(changing, [this] {
        LogMessage(kLogTag, 1, QStringLiteral("The quit finishes the changes of the library at once"));
        mainWindowController_->finishLibraryChanges();
    });
    whenEnded(
        this, [changing] { return !changing(); },
        [this] {
            waitingForLibraryChange_ = false;
            // A quit the next question stops leaves the window at its pace.
            if (mainWindowController_)
                mainWindowController_->setQuitPace(false);
            requestTerminate();
        });
    return true;
}

void AppDelegate::followQuitWait()
{
    quitWait_.begin();
    if (quitWaitTicker_ || !tellQuitWait())
        return;
    quitWaitTicker_ = new QTimer(this);
    connect(quitWaitTicker_, &QTimer::timeout, this, [this] {
        if (tellQuitWait())
            return;
        quitWait_.end();
        stoppedAtCap_ = false;
        quitWaitTicker_->deleteLater();
        quitWaitTicker_ = nullptr;
    });
    quitWaitTicker_->start(kImportPollMs);
}

// The wait's window names the work the quit waits for; false once it waits
// for none.
bool AppDelegate::tellQuitWait()
{
    if (waitingForLibraryChange_ && mainWindowController_) {
        // A change just ended keeps its last count until the quit goes on.
        const MainWindowController::LibraryChangeProgress change = mainWindowController_->libraryChangeProgress();
        if (change.total > 0)
            quitWait_.tell(change.what, change.done, change.total);
        return true;
    }
    // Once stopped, what is left is the item in hand and the save.
    if (waitingForImport_) {
        const ImportState::Progress import = ImportState::progress();
        quitWait_.tell(stoppedAtCap_ ? localized(QStringLiteral("the import, stopped before its next file"))
                                     : localized(QStringLiteral("the import")),
            import.done, import.total);
        return true;
    }
    if (waitingForSafeBoxMove_) {
        const SafeBoxMove::Progress move = SafeBoxMove::progress();
        quitWait_.tell(stoppedAtCap_
                ? localized(QStringLiteral("the move into the SafeBox, stopped after the document in hand"))
                : localized(QStringLiteral("the move into the SafeBox")),
            move.done, move.total);
        return true;
    }
    return false;
}

void AppDelegate::stopPastCap(std::function<bool()> running, std::function<void()> stop)
{
    whenEnded(
        this,
        [this, running = std::move(running), stop = std::move(stop)] {
            if (!running())
                return true;
            if (!quitWait_.isPastCap())
                return false;
            stop();
            return true;
        },
        [] {});
}

void AppDelegate::whenEnded(QObject *context, std::function<bool()> ended, std::function<void()> then)
{
    auto *poll = new QTimer(context);
    connect(poll, &QTimer::timeout, context, [poll, ended = std::move(ended), then = std::move(then)] {
        if (!ended())
            return;
        poll->stop();
        poll->deleteLater();
        then();
    });
    poll->start(kImportPollMs);
}

// The detach runs on the SafeBox's own queue while the quit saves and takes
// the program down; the program's end waits for it (waitForSafeBoxDetach),
// so that nothing stays mounted. Waited for before the save, its time, a run
// of a tool that is slow on a busy machine, only added to the quit's. A copy
// under way stops after the item in hand. The detach is forced: a program
// holding a file inside cannot keep the SafeBox open past the quit.
void AppDelegate::detachSafeBoxBeforeQuit()
{
    if (mainWindowController_ && mainWindowController_->safeBox())
        mainWindowController_->safeBox()->stopWork();
    detachingAtQuit_ = true;
    const QString disk = safeBoxDisk_;
    QPointer<AppDelegate> self(this);
    // Its failure is logged even when the reply comes after this delegate.
    SafeBoxXPCClient::init()->detachWithCompletedBlock(
        disk,
        [self, disk](bool success, const QString &error) {
            if (!success)
                LogMessage(kLogTag, 0, QStringLiteral("SafeBox detach at quit: %@"), error);
            if (!self)
                return;
            self->detachingAtQuit_ = false;
            if (self->safeBoxDisk_ == disk) {
                self->safeBoxDisk_.clear();
                self->tmpSBDicInfo_.clear();
            }
        },
        true);
}

void AppDelegate::waitForSafeBoxDetach()
{
    SafeBoxXPCClient::commandQueue()->sync([] {});
}

void AppDelegate::showImportAlert()
{
    if (importAlert_)
        return;
    importAlert_ = new QMessageBox(QMessageBox::Warning, localized(QStringLiteral("ImportingDocuments")),
        localized(QStringLiteral("ImportingDocuments")), QMessageBox::NoButton, mainWindowController_->window());
    importAlert_->setInformativeText(localized(QStringLiteral("ImportingDocumentText")));
    QPushButton *continueButton
        = importAlert_->addButton(localized(QStringLiteral("Continue")), QMessageBox::RejectRole);
    importAlert_->addButton(localized(QStringLiteral("Quit")), QMessageBox::AcceptRole);
    importAlert_->setDefaultButton(continueButton);
    importAlert_->setWindowModality(Qt::WindowModal);
    importAlert_->setAttribute(Qt::WA_DeleteOnClose);
    connect(importAlert_, &QMessageBox::buttonClicked, this, [this, continueButton](QAbstractButton *button) {
        alertDidEnd(
            button == static_cast<QAbstractButton *>(continueButton) ? AlertDefaultReturn : AlertAlternateReturn);
    });
    importAlert_->open();
    // An import that ends while the question is up leaves nothing to ask:
    // the question goes and the quit goes on.
    whenEnded(
        importAlert_, [this] { return !mainWindowController_->fileImportQueue().isImporing(); },
        [this] {
            if (importAlert_)
                importAlert_->close();
            importAlert_ = nullptr;
            requestTerminate();
        });
}

void AppDelegate::alertDidEnd(int returnCode)
{
    if (importAlert_)
        importAlert_->close();
    // Closed sheets go away later; the next request asks with a new one.
    importAlert_ = nullptr;
    if (returnCode != AlertAlternateReturn)
        return;
    bForceExit_ = true;
    saveImportAndQuit();
}

// The import saves what it copied so far and stops; the program ends once
// it has, so that no copied file is left without its record. The main
// thread keeps running meanwhile: the save finishes on it.
void AppDelegate::saveImportAndQuit()
{
    QWFileImportQueue &queue = mainWindowController_->fileImportQueue();
    queue.cancelAll();
    queue.saveImported();
    quitOnceImportsEnd();
}

// The import goes on, its progress shown, until the quit's cap; then it
// stops before its next file and saves what it copied, as the user's stop
// and Save do, and what waited behind it is dropped. A copy whose record the
// end of the run still cuts off is the import journal's, which the next
// start removes.
void AppDelegate::quitOnceImportsEnd()
{
    QWFileImportQueue &queue = mainWindowController_->fileImportQueue();
    waitingForImport_ = true;
    followQuitWait();
    stopPastCap([&queue] { return queue.isImporing(); },
        [this, &queue] {
            LogMessage(kLogTag, 1, QStringLiteral("The quit stops the import before its next file"));
            queue.cancelAll();
            queue.saveImported();
            stoppedAtCap_ = true;
        });
    whenEnded(
        this, [&queue] { return !queue.isImporing(); },
        [this] {
            waitingForImport_ = false;
            requestTerminate();
        });
}

void AppDelegate::terminate()
{
    quitWait_.end();
    applicationWillTerminate();
    // Not quit(): that would ask the windows to close first, and the main
    // window answers a close with this very request.
    exitHandler_(0);
}

void AppDelegate::applicationWillTerminate()
{
    if (terminated_ || startFailed_)
        return;
    terminated_ = true;
    tmpSBDicInfo_.clear();
    emit terminating();
    endofrun::runInOrder(endofrun::atQuit({mainWindowController_.get(), instanceChannel_.data(), bNeedRelaunch_}));
}

QString AppDelegate::onClientUploadedFile(const QString &file, const QVariantMap &fileInfo)
{
    const QString name = fileInfo.value(QStringLiteral("Name")).toString();
    const QString target = UploadedFileName::freePathInFolder(QFileInfo(file).absolutePath(), name);
    if (target.isEmpty() || target == file) {
        LogMessage(kLogTag, 0, QStringLiteral("Uploaded file kept as %@: the name \"%@\" is not usable"), file, name);
        return QString();
    }
    if (!QFile::rename(file, target)) {
        LogMessage(kLogTag, 0, QStringLiteral("Uploaded file %@ could not be renamed to %@"), file, target);
        return QString();
    }
    QMetaObject::invokeMethod(
        this,
        [this, target] {
            if (fileRevealer_)
                fileRevealer_(target);
        },
        Qt::QueuedConnection);
    return target;
}
