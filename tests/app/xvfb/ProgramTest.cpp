/*
 * Starts the built program as its own process under an X server, with the test's temporary home,
 * and drives it from outside with xdotool by window title and key press. Each test builds a
 * Program, waits for a window with findWindow, types keys into it with typeInto, then waits on
 * finished() and checks the exit code. It also reads back the log, the settings plist or the
 * library folder under that home. Settings a test wants must be written before its Program is
 * constructed, because the constructor edits the settings file and then starts the process. Every
 * test is skipped when DISPLAY is empty.
 */
#include "testsupport/TempHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Upper bound in milliseconds for every wait on a process or a window, 30 seconds.
constexpr int kWaitMs = 30000;

QString home()
{
    return testsupport::homePath();
}

QString libraryFolder()
{
    // The library folder a first start in this home is expected to create; the first test checks
    // for library.db inside it.
    return home() + QStringLiteral("/Documents/Paperloft 2 Library");
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as an empty array, so the callers' contains checks fail
    // instead of raising an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString settingsText()
{
    return QString::fromUtf8(readFile(home() + QStringLiteral("/.config/com.quenwick.paperloft2.plist")));
}

// These runs are about the start behind the welcome window: it is answered
// as a user who turned it off would have it, keeping the rest of the file.
void turnWelcomeWindowOff()
{
    // Relative to the home, the form testsupport::writeFile takes; the read below prefixes the
    // home itself.
    const QString path = QStringLiteral(".config/com.quenwick.paperloft2.plist");
    QByteArray text = readFile(home() + QLatin1Char('/') + path);
    // A key already present is left with whatever value it has, so a test that wrote its own
    // settings keeps them.
    if (text.contains("Bool_IsShowWelcomWindow"))
        return;
    // With no file yet, an empty plist dictionary is the starting point, so the replace below has
    // a closing tag to insert before.
    if (text.isEmpty())
        text = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict></dict></plist>";
    // QByteArray::replace changes every occurrence, so the key goes in before each closing dict
    // tag the text holds.
    text.replace("</dict>", "<key>Bool_IsShowWelcomWindow</key><false/></dict>");
    testsupport::writeFile(path, text);
}

QByteArray logBytes()
{
    return readFile(home() + QStringLiteral("/.local/share/com.quenwick.paperloft2/Logs/Paperloft 2.log"));
}

// What the crash handler wrote of a crash, to show where it happened.
QString crashRecord()
{
    return QString::fromUtf8(
        readFile(home() + QStringLiteral("/.local/share/com.quenwick.paperloft2/CrashRecord.txt")));
}

// Maps every entry under the folder, hidden ones and subfolders included, to its size in bytes. A
// folder that does not exist yields an empty map.
QMap<QString, qint64> snapshot(const QString &folder)
{
    QMap<QString, qint64> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        files.insert(info.filePath(), info.size());
    }
    return files;
}

// Runs xdotool; its output, or nothing when it failed.
std::optional<QString> xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    // A timeout and a nonzero exit code both give nullopt, so callers cannot tell them apart.
    if (!process.waitForFinished(kWaitMs) || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The first window titled `title` once it is shown.
std::optional<QString> findWindow(const QString &title)
{
    QProcess process;
    // With --sync, xdotool keeps searching until a match appears, so only kWaitMs bounds this
    // wait. The ^ and $ anchors make the title match whole, so the main window's title does not
    // also match the welcome window's longer title.
    process.start(QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
            QStringLiteral("^%1$").arg(title)});
    // On a timeout, the still-searching xdotool is killed and reaped before returning, so no
    // search outlives the call.
    if (!process.waitForFinished(kWaitMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    // A search can list several window ids, one per line; only the first is kept.
    const QString first = QString::fromUtf8(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    return first.isEmpty() ? std::nullopt : std::optional<QString>(first);
}

// Whether a window titled `title` is shown now.
bool windowShown(const QString &title)
{
    const auto found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
        QStringLiteral("^%1$").arg(title)});
    // A failed search and empty output both count as not shown.
    return found && !found->isEmpty();
}

// Brings the window to the front and types the keys into it.
bool typeInto(const QString &window, const QString &keys)
{
    // Activation waits until the window is active before any key is sent, so the keys land in it.
    // The && sends no keys if activation failed, and --clearmodifiers lifts any modifiers held at
    // the time.
    return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window})
        && xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

// The real program with the test's own home and runtime folder.
class Program {
public:
    // When showWelcomeWindow is false, the settings are edited before the start so that the main
    // window comes up directly. The runtime folder is made owner-only because the XDG base
    // directory rules require that of XDG_RUNTIME_DIR.
    explicit Program(const QStringList &arguments = {}, bool showWelcomeWindow = false)
    {
        const QString runtime = home() + QStringLiteral("/run");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!showWelcomeWindow)
            turnWelcomeWindowOff();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // Forces real X windows, which xdotool can find and type into.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(environment);
        // The program's path is a macro given at build time.
        process.start(QStringLiteral(PAPERLOFT2_PATH), arguments);
        process.waitForStarted(kWaitMs);
    }
    ~Program()
    {
        // A process still running, for example after a failed assertion, is killed and reaped so
        // it does not outlive the test and its home.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // True only if the process exits within kWaitMs. QProcess also returns false when the process
    // had already finished before the call, so each test calls this once per Program.
    bool finished() { return process.waitForFinished(kWaitMs); }
    QProcess process;
};

class ProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the X server of the window tests";
    }
};

TEST_F(ProgramTest, StartsOverANewLibraryAndQuitsThroughTheWindow)
{
    Program program;
    const auto window = findWindow(QStringLiteral("Paperloft 2"));
    ASSERT_TRUE(window) << "the main window never showed";
    ASSERT_TRUE(typeInto(*window, QStringLiteral("ctrl+q")));
    ASSERT_TRUE(program.finished());
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    // On a nonzero exit, the crash record is printed to show where the run stopped.
    EXPECT_EQ(program.process.exitCode(), 0) << crashRecord().toStdString();
    EXPECT_TRUE(logBytes().contains("Run Date: ")) << "the run's first log line";
    EXPECT_TRUE(logBytes().contains("Paperloft 2 ends"));
    // The settings saved on quit must hold the main window frame, stored as a string that begins
    // with two opening braces.
    EXPECT_TRUE(settingsText().contains(QStringLiteral("<key>MainWindowFrame</key>")));
    EXPECT_TRUE(settingsText().contains(QStringLiteral("<string>{{")));
    EXPECT_TRUE(QFileInfo(libraryFolder() + QStringLiteral("/library.db")).isFile());

    // A later run over the same library opens it again, at the stored frame.
    Program again;
    const auto reopened = findWindow(QStringLiteral("Paperloft 2"));
    ASSERT_TRUE(reopened);
    ASSERT_TRUE(typeInto(*reopened, QStringLiteral("ctrl+q")));
    ASSERT_TRUE(again.finished());
    EXPECT_EQ(again.process.exitCode(), 0) << crashRecord().toStdString();
}

TEST_F(ProgramTest, AFirstStartShowsTheWelcomeWindowAndOKOpensTheMainWindow)
{
    // The settings are left untouched, so the fresh home shows the welcome window.
    Program program({}, true);
    const auto welcome = findWindow(QStringLiteral("Welcome to Paperloft 2"));
    ASSERT_TRUE(welcome) << "the welcome window never showed";
    // Return presses the welcome window's default button.
    ASSERT_TRUE(typeInto(*welcome, QStringLiteral("Return")));
    const auto window = findWindow(QStringLiteral("Paperloft 2"));
    ASSERT_TRUE(window) << "OK never opened the main window";
    ASSERT_TRUE(typeInto(*window, QStringLiteral("ctrl+q")));
    ASSERT_TRUE(program.finished());
    EXPECT_EQ(program.process.exitCode(), 0) << crashRecord().toStdString();
}

// A library path the program must refuse: a name for the trace and a function that prepares the
// case and returns its folder.
struct RefusedLibrary {
    const char *name;
    std::function<QString()> make;
};

TEST_F(ProgramTest, ALibraryThatCannotBeOpenedIsNamedAndNothingIsTouched)
{
    // The first case's folder has a parent that never exists. The second is a folder whose
    // library.db is 4096 bytes of 'x' beside well-formed version and flag files.
    const std::vector<RefusedLibrary> cases {
        {"missing parent", [] { return home() + QStringLiteral("/Gone/Library"); }},
        {"damaged database",
            [] {
                testsupport::writeFile(QStringLiteral("Damaged/library.db"), QByteArray(4096, 'x'));
                testsupport::writeFile(QStringLiteral("Damaged/version.plist"),
                    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>name</key>"
                    "<string>Paperloft 2.0</string></dict></plist>");
                testsupport::writeFile(QStringLiteral("Damaged/flagconfig.plist"), "<plist/>");
                return home() + QStringLiteral("/Damaged");
            }},
    };
    for (const RefusedLibrary &refused : cases) {
        SCOPED_TRACE(refused.name);
        const QString folder = refused.make();
        // The settings are overwritten on every round, so String_Library_Path names this case's
        // folder. This also drops the welcome-window key, which the Program constructor adds back.
        testsupport::writeFile(QStringLiteral(".config/com.quenwick.paperloft2.plist"),
            QStringLiteral("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>String_Library_Path</key>"
                           "<string>%1</string></dict></plist>")
                .arg(folder)
                .toUtf8());
        // Damaged is snapshotted before the start. In the first case it does not exist yet, so
        // both snapshots are empty maps and compare equal.
        const auto before = snapshot(home() + QStringLiteral("/Damaged"));
        Program program;
        // The refusal message carries the program's plain title, so this finds the message window.
        const auto alert = findWindow(QStringLiteral("Paperloft 2"));
        ASSERT_TRUE(alert) << "the message never showed";
        ASSERT_TRUE(typeInto(*alert, QStringLiteral("Return")));
        ASSERT_TRUE(program.finished());
        // A refused library ends with exit code 1, and the standard error must name the refused
        // folder.
        EXPECT_EQ(program.process.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(program.process.readAllStandardError());
        EXPECT_TRUE(said.contains(folder)) << said.toStdString();
        // Every file under Damaged keeps its size, and the missing parent is never created.
        EXPECT_EQ(snapshot(home() + QStringLiteral("/Damaged")), before);
        EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/Gone")));
    }
}

// Closing the window through the window manager puts it away; the program
// stays, so another start hands over to it and the window comes back.
TEST_F(ProgramTest, AClosedWindowLeavesTheProgramRunningAndAnotherStartBringsItBack)
{
    Program program;
    const auto window = findWindow(QStringLiteral("Paperloft 2"));
    ASSERT_TRUE(window);
    // alt+F4 closes the window through the window manager rather than through the program's quit
    // key.
    ASSERT_TRUE(typeInto(*window, QStringLiteral("alt+F4")));
    ASSERT_TRUE(QTest::qWaitFor([] { return !windowShown(QStringLiteral("Paperloft 2")); }, kWaitMs));
    Program second;
    // The second start must exit on its own within kWaitMs, which happens only when it hands over
    // to a first program still running.
    ASSERT_TRUE(second.finished()) << "the second start did not hand over: the first had quit";
    EXPECT_EQ(second.process.exitCode(), 0);
    const auto back = findWindow(QStringLiteral("Paperloft 2"));
    ASSERT_TRUE(back);
    EXPECT_EQ(program.process.state(), QProcess::Running);
    ASSERT_TRUE(typeInto(*back, QStringLiteral("ctrl+q")));
    ASSERT_TRUE(program.finished());
    EXPECT_EQ(program.process.exitCode(), 0) << crashRecord().toStdString();
}

TEST_F(ProgramTest, CtrlCommaOpensThePreferences)
{
    Program program;
    const auto window = findWindow(QStringLiteral("Paperloft 2"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(typeInto(*window, QStringLiteral("ctrl+comma")));
    // The preferences window is found by its title "General".
    const auto preferences = findWindow(QStringLiteral("General"));
    ASSERT_TRUE(preferences) << "no Preferences window";
    ASSERT_TRUE(typeInto(*preferences, QStringLiteral("Escape")));
    // The test waits until the preferences window is gone, so ctrl+q goes to the main window.
    ASSERT_TRUE(QTest::qWaitFor([] { return !windowShown(QStringLiteral("General")); }, kWaitMs));
    ASSERT_TRUE(typeInto(*window, QStringLiteral("ctrl+q")));
    ASSERT_TRUE(program.finished());
}

TEST_F(ProgramTest, ASecondStartHandsItsFilesToTheFirst)
{
    // The file is written under the home, and its returned path is both passed to the second start
    // and looked for in the log.
    const QString file = testsupport::writeFile(QStringLiteral("Inbox/report.pdf"), "%PDF-1.4\n");
    Program first;
    const auto window = findWindow(QStringLiteral("Paperloft 2"));
    ASSERT_TRUE(window);
    // The second start is given the file as its only argument while the first is running.
    Program second({file});
    ASSERT_TRUE(second.finished());
    EXPECT_EQ(second.process.exitCode(), 0);
    // The handed file is imported; a quit during the import would ask first.
    ASSERT_TRUE(QTest::qWaitFor([] { return logBytes().contains("An import was saved to the library"); }, kWaitMs));
    ASSERT_TRUE(typeInto(*window, QStringLiteral("ctrl+q")));
    ASSERT_TRUE(first.finished());
    // The first program's log names the handed file by its full path.
    EXPECT_TRUE(logBytes().contains(("File handed to Paperloft 2: " + file).toUtf8()));
}

} // namespace
