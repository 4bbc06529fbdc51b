#pragma once

#include "support/SendMailClient.h"

#include <QString>
#include <QStringList>

// Asked what to do with the report of a crash of the previous run.
class CrashControllerDelegate {
public:
    virtual ~CrashControllerDelegate() = default;
    // Tells the user about the crash (with a beep and an alert); true when
    // they chose to report it, false to continue.
    virtual bool crashControllerShouldReport(const QString &crashText)
    {
        Q_UNUSED(crashText);
        return false;
    }
};

// Catches fatal signals and uncaught exceptions. At the crash it only writes
// a crash record (nothing else is safe inside a signal handler) and, when a
// relaunch command is set, starts the program again, at most once in a row.
// At the next start the record becomes a report the user may mail.
class CrashController {
public:
    // The one instance; the first call installs the handlers.
    static CrashController &sharedInstance();
    ~CrashController(); // restores the default handling
    CrashController(const CrashController &) = delete;
    CrashController &operator=(const CrashController &) = delete;

    void setDelegate(CrashControllerDelegate *delegate) { delegate_ = delegate; }
    // The command started after a crash; none by default. Set it before a
    // crash can happen.
    void setRelaunchCommand(const QString &program, const QStringList &arguments);

    // The calling thread's stack as symbol texts, innermost first, at most 128.
    static QStringList callstackAsArray();

    // The crash text left by the previous run ("Signal SIGSEGV" or
    // "Exception <name> <reason>", then one line per stack frame); the record
    // is removed. Empty when the previous run did not crash.
    static QString pendingCrashReport();
    // Handles the record of the previous run, when there is one: true then.
    bool reportPendingCrash();
    // Counts the crash, logs it, asks the delegate and mails the report when
    // the user wants it.
    void handleError(const QString &crashText);
    // The crash-report mail: the log file attached when it exists.
    static MailMessage crashReportMessage();

    // Called once the program has started well, so that a later crash may
    // relaunch it again.
    static void launchSucceeded();

    static QString crashRecordPath();
    static QString relaunchMarkerPath();

private:
    CrashController();

    CrashControllerDelegate *delegate_ = nullptr;
};
