#pragma once

#include "app/AppMenuController.h"
#include "app/InstanceChannel.h"
#include "app/QuitWaitWindow.h"
#include "dialogs/WelcomeWindowController.h"
#include "inspector/TagPopoverWindow.h"
#include "support/CrashController.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class MainWindowController;

class QWApp;
class QTimer;
class QWScannerWindowController;

// Runs the program's start once the event loop is up, opens the library and
// its database, shows the main window, decides whether a request to quit
// may go ahead, saves and relaunches at the end, and turns files handed to
// the program into an import request.
class AppDelegate : public QObject, public CrashControllerDelegate {
    Q_OBJECT
public:
    enum class TerminateReply { TerminateNow, TerminateCancel };
    // Who asked to quit: the user (the menu, the quit key, a window), who
    // can be asked; or the session (a log-out, a signal), which cannot.
    enum class QuitFrom { User, Session };
    // The buttons of the sheet shown when quitting during an import.
    enum AlertReturn { AlertDefaultReturn = 1 /* Continue */, AlertAlternateReturn = 0 /* Quit */ };

    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;
    // The delegate of the running program; null before it is made.
    static AppDelegate *sharedDelegate();
    // Registers, for this process only, every font file ending in ".ttf"
    // under the resources' "font" folder and its sub-folders; a file that
    // cannot be read is passed over. The families registered.
    static QStringList loadCoustomFont();

    // How a message that stops the start is shown; a modal box by default.
    void setAlertPresenter(std::function<void(const QString &message)> presenter);
    // Asks the user for the library when the stored one cannot be found
    // (`cannotOpen`: it is there but cannot be used); the library-not-found
    // window by default. Whatever it leaves in the settings is opened next.
    void setLibraryChooser(std::function<void(bool cannotOpen)> chooser);
    // Ends the event loop with a status; QCoreApplication::exit by default.
    void setExitHandler(std::function<void(int status)> handler);
    // Shows where an uploaded file was put; the file manager by default.
    void setFileRevealer(std::function<void(const QString &path)> revealer);
    // Files handed to the running program are read from here; the channel is
    // closed before a relaunch.
    void setInstanceChannel(InstanceChannel *channel);

    void applicationDidFinishLaunching();
    // The rest of the start; false when the library could not be opened, in
    // which case the program has been asked to end with status 1, or when a
    // quit came while the start asked for the library (status 0).
    bool initApp();
    bool initDataBase(QString *error);
    bool initApplicationFolder(const QString &folder, QString *error);
    void showMainApplicationWindow();

    // Files given on the command line or by another start.
    void applicationOpenFiles(const QStringList &paths);
    // The program started again with no files, as a click on its launcher:
    // with no window shown, the main window comes back. Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void menuShowMainWindow();
    void menuCheckForUpdate();

    // The one request to quit, from the menu, the window, the session or a
    // signal; a quit from the session stays one until the run ends.
    void requestTerminate(QuitFrom from = QuitFrom::User);
    TerminateReply applicationShouldTerminate();
    void alertDidEnd(int returnCode);
    // Saves and relaunches; runs once, whatever ended the run.
    void applicationWillTerminate();
    // Returns once the SafeBox detach begun by the quit has ended; the
    // program's end waits here, whatever has become of this delegate.
    static void waitForSafeBoxDetach();
    // True once applicationWillTerminate has run.
    bool hasTerminated() const { return terminated_; }

    // A file uploaded by a paired device: moved beside itself to the base
    // name its information gives, never over another file. The new path,
    // empty when it was left where it was.
    QString onClientUploadedFile(const QString &file, const QVariantMap &fileInfo);
    QVariant onClientRequestByParameter(const QVariantMap &) { return {}; }

    MainWindowController *mainWindowController() const { return mainWindowController_.get(); }
    // The welcome window the start waits on; null when none is open.
    WelcomeWindowController *welcomeWindow() const { return welcomeWindow_; }
    AppMenuController *appMenuController() const { return appMenuController_; }
    bool bForceExit() const { return bForceExit_; }
    bool bNeedRelaunch() const { return bNeedRelaunch_; }
    void setBNeedRelaunch(bool relaunch) { bNeedRelaunch_ = relaunch; }
    QString safeBoxDisk() const { return safeBoxDisk_; }
    void setSafeBoxDisk(const QString &disk) { safeBoxDisk_ = disk; }
    QVariantMap tmpSBDicInfo() const { return tmpSBDicInfo_; }
    void setTmpSBDicInfo(const QVariantMap &info) { tmpSBDicInfo_ = info; }
    QVariantList serverList() const { return {}; }
    // The tag pop-overs open now; the library side bar holds back a reload
    // while there is one.
    QList<QPointer<QObject>> &tagPopovers() const { return tagpopover::openPopovers(); }
    // The wait of the import-tag pop-over while it runs, which the
    // pop-over's editor ends when it is done; null otherwise.
    QEventLoop *shareModalSession() const { return tagpopover::shareModalSession(); }
    void setShareModalSession(QEventLoop *session) { tagpopover::shareModalSession() = session; }
    // The sheet shown while an import runs; null when none is open.
    QMessageBox *importAlert() const { return importAlert_; }
    // What a quit that waits shows while it waits.
    QuitWait &quitWait() { return quitWait_; }

    bool crashControllerShouldReport(const QString &crashText) override;

signals:
    // The start stopped: the library could not be opened.
    void startFailed(const QString &message);
    // Every request that reached the end of the run.
    void terminating();

private:
    bool readDocumentsBeforeCheck();
    // The start goes on from the welcome window's OK (AppDelegateWelcome.cpp).
    void showWelcomeWindowBeforeStart();
    // Builds the main window and its menus, hidden, unless it exists.
    void prepareMainWindow();
    void startCrashReporter();
    // A later run whose library is gone or unusable asks for one first;
    // false when a quit came while it asked.
    bool askForMissingLibrary();
    // A quit while the start asks for the library closes the question's
    // windows; the start then ends with nothing made.
    void quitBeforeLibrary();
    bool closeTypingWindowsBeforeQuit();
    void finishStartAtFirstShow();
    void showImportAlert();
    bool askScannersBeforeQuit();
    bool waitForSafeBoxMoves();
    bool waitForLibraryChanges();
    // Keeps the quit's wait told of its progress while the quit waits.
    void followQuitWait();
    bool tellQuitWait();
    // Once the quit's wait has lasted its cap, runs `stop` unless `running`
    // has ended by then.
    void stopPastCap(std::function<bool()> running, std::function<void()> stop);
    // Runs `then` once `ended` holds, asked every few tens of milliseconds
    // while `context` stands.
    void whenEnded(QObject *context, std::function<bool()> ended, std::function<void()> then);
    void detachSafeBoxBeforeQuit();
    void detachStaleSafeBox();
    void saveImportAndQuit();
    void quitOnceImportsEnd();
    void terminate();

    std::unique_ptr<MainWindowController> mainWindowController_;
    // Built but not yet shown: the library it needs may still be refused.
    std::unique_ptr<MainWindowController> preparedWindowController_;
    QPointer<AppMenuController> appMenuController_;
    QPointer<InstanceChannel> instanceChannel_;
    QWApp *application_ = nullptr;
    QStringList pendingPaths_;
    QPointer<QMessageBox> importAlert_;
    QPointer<WelcomeWindowController> welcomeWindow_;
    std::function<void(const QString &)> alertPresenter_;
    std::function<void(const QString &)> fileRevealer_;
    std::function<void(int)> exitHandler_;
    std::function<void(bool)> libraryChooser_;
    bool bForceExit_ = false;
    bool bNeedRelaunch_ = false;
    bool terminated_ = false;
    bool waitingForImport_ = false;
    bool waitingForSafeBoxMove_ = false;
    bool waitingForScanner_ = false;
    bool waitingForLibraryChange_ = false;
    bool detachingAtQuit_ = false;
    bool choosingLibrary_ = false;
    bool quitWhileChoosing_ = false;
    bool quitFromSession_ = false;
    QuitWait quitWait_;
    QPointer<QTimer> quitWaitTicker_;
    // The quit's cap has stopped the work it waits for.
    bool stoppedAtCap_ = false;
    // The scanner window whose answer the quit waits for.
    QPointer<QWScannerWindowController> askingScanner_;
    bool startFailed_ = false;
    QString safeBoxDisk_;
    QVariantMap tmpSBDicInfo_;
};
