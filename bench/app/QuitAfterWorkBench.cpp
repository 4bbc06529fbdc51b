// The quit after a session of work, measured in new processes of the
// program. bench_app quits a start that did nothing: no helper, worker or
// SafeBox a session leaves behind is there to be ended, so a slow end of any
// of them never shows there.
//   bench_quit_after_work [ROUNDS [PLATFORM]]
//       runs the rounds and prints the figures; the program runs offscreen,
//       or on the platform named (xcb: the X server of $DISPLAY, as a
//       user's desktop has it)
//   bench_quit_after_work --session HOME WORK PAUSE
//       (internal) the program over HOME's library; with WORK 1 it imports
//       the inbox's PDFs, adds two index folders, merges the documents,
//       looks at one with Quick Look, opens the SafeBox, copies documents
//       into it and looks at one there, and leaves one of them open in
//       another program, as a viewer would; PAUSE milliseconds later it
//       quits through the Quit command (Ctrl+Q) and prints the moment it
//       asked
//   bench_quit_after_work --keep HOME
//       makes the home of one round under HOME and keeps it, to run the
//       session over it by hand (under strace or a profiler)
#include "common/BenchLoad.h"
#include "common/BenchProgram.h"

#include "app/AppDelegate.h"
#include "app/AppMenuController.h"
#include "app/ApplicationMain.h"
#include "app/DocumentCommands.h"
#include "app/LibrarySideBarHookup.h"
#include "app/MainWindowController.h"
#include "collectionview/QWCollectionView.h"
#include "database/DBRecords.h"
#include "dialogs/MergePDFWindowController.h"
#include "import/ImportRequest.h"
#include "import/QWFileImportQueue.h"
#include "quicklook/QWPreviewPanel.h"
#include "quicklook/QuickLookHandler.h"
#include "safebox/CopyFileToSafeBoxWindowController.h"
#include "safebox/MainWindowSafeBox.h"
#include "safebox/SafeBoxCreator.h"
#include "safebox/SafeBoxKeys.h"
#include "safebox/SafeBoxSetupViewController.h"
#include "safebox/SafeBoxXPCClient.h"
#include "sidebar/SideBarDataSource.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace benchprogram;

namespace {

constexpr int kDocuments = 20;
constexpr int kWatchedDocuments = 5;
constexpr int kRounds = 7;
constexpr int kStepLimitMs = 120000;
// The user's pause before the quit: none, and long enough for what the
// session started (the indexing of the new documents) to have settled.
constexpr int kPausesMs[] = {0, 5000};
// A quit not over by then is taken as hung.
constexpr int kQuitHangMs = 15000;
const char *const kPassword = "correct horse battery";
// Standard output of the child before the log took it over.
int reportDescriptor = -1;

QString inboxOf(const QString &home)
{
    return home + QStringLiteral("/Inbox");
}

// The folders the session adds as index folders, each with its PDFs.
QStringList watchedFoldersOf(const QString &home)
{
    return {home + QStringLiteral("/watch1"), home + QStringLiteral("/watch2")};
}

// One page of text, as a scan or a letter brings.
void writePdf(const QString &path, const QString &text)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.drawText(QPointF(200, 200), text);
}

// A round's home: a library with no documents yet, the inbox of PDFs the
// session imports and a SafeBox to open.
void makeHome(const QString &home)
{
    makeLibrary(home, 0);
    QDir().mkpath(inboxOf(home));
    for (int i = 0; i < kDocuments; ++i)
        writePdf(
            inboxOf(home) + QStringLiteral("/Letter %1.pdf").arg(i + 1), QStringLiteral("Letter number %1").arg(i));
    for (const QString &folder : watchedFoldersOf(home)) {
        QDir().mkpath(folder);
        for (int i = 0; i < kWatchedDocuments; ++i)
            writePdf(folder + QStringLiteral("/Note %1.pdf").arg(i + 1), QStringLiteral("Note number %1").arg(i));
    }
    setHome(home);
    const QString image = libraryOf(home) + QStringLiteral("/safebox.db");
    const QVariantMap parameter = SafeBoxXPCClient::initWithSafeBoxPath(image,
        {{safeboxkey::password, QString::fromLatin1(kPassword)},
            {safeboxkey::size,
                104857600}})->parameter();
    QString error;
    if (!SafeBoxCreator(image, parameter).creator(&error))
        qFatal("cannot make the SafeBox: %s", qPrintable(error));
}

// A step of the session: what starts it, and when it is over.
struct Step {
    const char *name;
    std::function<void()> begin;
    std::function<bool()> done;
};

// Runs the steps one after the other on the event loop, never blocking it,
// and reports how long each took; `then` follows the last.
class StepRunner : public QObject {
public:
    StepRunner(std::vector<Step> steps, std::function<void()> then)
        : steps_(std::move(steps))
        , then_(std::move(then))
    {
        connect(&poll_, &QTimer::timeout, this, [this] { turn(); });
        poll_.start(10);
    }

private:
    void turn()
    {
        if (next_ == steps_.size()) {
            poll_.stop();
            then_();
            return;
        }
        Step &step = steps_[next_];
        if (!begun_) {
            begun_ = true;
            clock_.start();
            step.begin();
            return;
        }
        if (clock_.elapsed() > kStepLimitMs) {
            dprintf(reportDescriptor, "step %s did not end\n", step.name);
            std::_Exit(4);
        }
        if (!step.done())
            return;
        dprintf(reportDescriptor, "step %s %lld ms\n", step.name, clock_.elapsed());
        ++next_;
        begun_ = false;
    }

    std::vector<Step> steps_;
    std::function<void()> then_;
    size_t next_ = 0;
    bool begun_ = false;
    QElapsedTimer clock_;
    QTimer poll_;
};

qsizetype libraryDocuments()
{
    return DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo")).size();
}

// Imports the inbox as a drop or the Import command hands it in.
Step importStep(MainWindowController &window, const QString &home)
{
    return {"import 20 PDFs",
        [home] {
            ImportRequest request;
            for (const QString &name : QDir(inboxOf(home)).entryList(QDir::Files))
                request.paths.append(inboxOf(home) + QLatin1Char('/') + name);
            request.post();
        },
        [&window] { return libraryDocuments() >= kDocuments && !window.fileImportQueue().isImporing(); }};
}

// Both watched folders added as index folders, until their documents are
// in the library.
Step indexFoldersStep(MainWindowController &window, const QString &home)
{
    return {"2 index folders added",
        [&window, home] {
            for (const QString &folder : watchedFoldersOf(home))
                window.documentCommands()->addIndexFolder(folder);
        },
        [] { return libraryDocuments() >= kDocuments + 2 * kWatchedDocuments; }};
}

// Merges every document shown, as the Merge PDF command does, and closes
// the sheet on its result.
Step mergeStep(MainWindowController &window)
{
    return {"merge them",
        [&window] {
            window.collectionView()->selectAll();
            window.documentCommands()->menuMergePDF();
        },
        [&window] {
            auto *sheet = window.window()->findChild<MergePDFWindowController *>();
            if (!sheet || sheet->page() != 1)
                return false;
            sheet->btnFinishedClick();
            return true;
        }};
}

// Quick Look on the first document until its preview shows, then closed.
Step quickLookStep(MainWindowController &window, const char *name)
{
    return {name,
        [&window] {
            window.collectionView()->selectItemIndexWithSectionIndexSet({0, 0});
            window.findChild<QuickLookHandler *>()->quickLook();
        },
        [&window] {
            QWPreviewPanel *panel = window.findChild<QuickLookHandler *>()->panel();
            if (!panel || panel->shownImage().isNull())
                return false;
            panel->close();
            return true;
        }};
}

// A document of the SafeBox left open in another program, as a viewer keeps
// it: the SafeBox is busy at the quit. Its process id goes to the report, so
// that the bench ends it after the quit.
Step holdSafeBoxStep(MainWindowSafeBox &safeBox)
{
    auto started = std::make_shared<bool>(false);
    return {"a SafeBox document held open by another program",
        [&safeBox, started] {
            const QString mount = safeBox.safeBoxAttactPath();
            const QStringList files = QDir(mount).entryList(QDir::Files);
            qint64 pid = 0;
            *started = !files.isEmpty()
                && QProcess::startDetached(QStringLiteral("sh"),
                    {QStringLiteral("-c"), QStringLiteral("exec 3<\"$0\"; exec sleep 120"),
                        mount + QLatin1Char('/') + files.first()},
                    mount, &pid);
            dprintf(reportDescriptor, "holder %lld\n", pid);
        },
        [started] { return *started; }};
}

// The SafeBox node selected and logged into, until its files are listed.
std::vector<Step> safeBoxSteps(MainWindowController &window)
{
    MainWindowSafeBox &safeBox = *window.safeBox();
    SideBarDataSource &sideBar = *window.librarySideBar()->dataSource();
    return {{"SafeBox shown", [&sideBar] { sideBar.selectNode(sideBar.safeBoxNode()); },
                [&safeBox] { return safeBox.safeBoxSetupVC() && safeBox.safeBoxSetupVC()->isVisible(); }},
        {"SafeBox opened",
            [&safeBox] {
                SafeBoxSetupViewController *panel = safeBox.safeBoxSetupVC();
                panel->txtLoginPassword->setText(QString::fromLatin1(kPassword));
                panel->btnLogin_clicked();
            },
            [&safeBox] { return !safeBox.safeBoxAttactPath().isEmpty() && !safeBox.isListing(); }},
        {"5 documents copied into the SafeBox",
            [&safeBox] {
                QList<QWItemDataPtr> items;
                for (const auto &record :
                    DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"), {}, {}, 5))
                    items.append(std::make_shared<QWItemData>(recordCast<DBFileInfo>(record)));
                safeBox.copyToSafeBox(items);
            },
            [&window, &safeBox, &sideBar] {
                if (auto *sheet = window.window()->findChild<CopyFileToSafeBoxWindowController *>()) {
                    if (sheet->choiceView->isVisible())
                        sheet->btnCopy_clicked();
                    return false;
                }
                return sideBar.safeBoxNode()->rightNumber() >= 5 && !safeBox.isListing();
            }},
        quickLookStep(window, "Quick Look in the SafeBox"), holdSafeBoxStep(safeBox)};
}

// The child: the program's own start over $HOME's library; the session's
// steps once the window shows its restored state, then the Quit command.
Step pauseStep(int milliseconds)
{
    auto clock = std::make_shared<QElapsedTimer>();
    return {"pause", [clock] { clock->start(); }, [clock, milliseconds] { return clock->elapsed() >= milliseconds; }};
}

int sessionChild(int argc, char **argv, QString home, bool work, int pauseMs)
{
    reportDescriptor = dup(STDOUT_FILENO);
    return applicationMain(argc, argv, [home, work, pauseMs](AppDelegate &delegate) {
        MainWindowController *window = delegate.mainWindowController();
        if (!window)
            std::_Exit(3);
        auto quit = [&delegate] {
            dprintf(reportDescriptor, "quit %lld\n", monotonicNanoseconds());
            delegate.appMenuController()->itemQuit()->trigger();
        };
        auto run = [window, home, work, pauseMs, quit] {
            std::vector<Step> steps;
            if (work) {
                steps = {importStep(*window, home), indexFoldersStep(*window, home), mergeStep(*window),
                    quickLookStep(*window, "Quick Look")};
                for (Step &step : safeBoxSteps(*window))
                    steps.push_back(std::move(step));
            }
            steps.push_back(pauseStep(pauseMs));
            new StepRunner(std::move(steps), quit);
        };
        if (window->isRestored())
            run();
        else
            QObject::connect(window, &MainWindowController::restoredLastState, window, run);
    });
}

// One quit: from the Quit command to the process's end.
struct Quit {
    double ms = 0;
    bool hung = false;
    QByteArray steps;
};

// Ends the program that held a SafeBox document open, once the quit is over.
void endHolder(const QByteArray &report)
{
    const qsizetype at = report.indexOf("holder ");
    const qint64 pid = at < 0 ? 0 : report.mid(at + 7).split('\n').first().toLongLong();
    if (pid > 0)
        kill(pid_t(pid), SIGKILL);
}

Quit quitOnce(const QString &home, bool work, int pauseMs, const QString &platform)
{
    writeSettings(home);
    QProcess child;
    startProgram(child, home,
        {QStringLiteral("--session"), home, work ? QStringLiteral("1") : QStringLiteral("0"), QString::number(pauseMs)},
        platform);
    const ChildQuit quit = timeQuitOf(child, kStepLimitMs, kQuitHangMs);
    endHolder(quit.report);
    return {quit.ms, quit.hung, quit.report.left(quit.report.indexOf("quit "))};
}

// The quits of one kind of run: their times and how many hung.
struct Quits {
    std::vector<double> times;
    int hung = 0;

    void add(const Quit &quit)
    {
        hung += quit.hung ? 1 : 0;
        if (!quit.hung)
            times.push_back(quit.ms);
    }
    void print(const QString &what, int rounds)
    {
        std::sort(times.begin(), times.end());
        std::printf("quit (Ctrl+Q) to the process's end, %s: ", qPrintable(what));
        if (!times.empty())
            std::printf(
                "best %.0f ms, median %.0f ms, worst %.0f ms; ", times.front(), times[times.size() / 2], times.back());
        std::printf(
            "%d of %d not ended after %d s (load %s)\n", hung, rounds, kQuitHangMs / 1000, qPrintable(loadAverage()));
        std::fflush(stdout);
    }
};

// The rounds, each over a new home, for each pause before the quit: the
// quit after the session, and the quit of the same start with no work as
// the floor.
void measure(int rounds, const QString &platform)
{
    std::printf("on the %s platform\n", qPrintable(platform));
    for (const int pauseMs : kPausesMs) {
        Quits worked;
        Quits idle;
        for (int round = 0; round < rounds; ++round) {
            QTemporaryDir root;
            const QString home = root.filePath(QStringLiteral("home"));
            makeHome(home);
            const Quit floor = quitOnce(home, false, pauseMs, platform);
            idle.add(floor);
            const Quit quit = quitOnce(home, true, pauseMs, platform);
            worked.add(quit);
            if (round == 0 && pauseMs == kPausesMs[0])
                std::printf("the session's steps (first round):\n%s", quit.steps.constData());
            std::printf("round %d, %d ms pause: %.0f ms after the session, %.0f ms without it\n", round + 1, pauseMs,
                quit.ms, floor.ms);
            std::fflush(stdout);
        }
        idle.print(QStringLiteral("%1 ms after a start alone").arg(pauseMs), rounds);
        worked.print(QStringLiteral("%1 ms after imports, index folders, a merge, Quick Look and a SafeBox session")
                         .arg(pauseMs),
            rounds);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 4 && qstrcmp(argv[1], "--session") == 0)
        return sessionChild(1, argv, QString::fromLocal8Bit(argv[2]), qstrcmp(argv[3], "1") == 0, std::atoi(argv[4]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc > 2 && qstrcmp(argv[1], "--keep") == 0) {
        makeHome(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    measure(argc > 1 ? std::max(1, std::atoi(argv[1])) : kRounds,
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("offscreen"));
    return 0;
}
