#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadCheck.h"
#include "platform/foundation/UserDefaults.h"
#include "testsupport/TempHome.h"

#if defined(PAPERLOFT_TEST_WIDGETS) || defined(PAPERLOFT_TEST_XCB)
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The settings are written to the HOME they were first read from, shortly
// after a change and when the object goes; they go, written, while that HOME
// still exists, so that no later write makes it again.
void closeSettings()
{
    platform::UserDefaults::resetStandardUserDefaults();
}

// Installs a fresh temporary HOME, with its own settings, around every test.
class TempHomeListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override
    {
        home_ = std::make_unique<testsupport::TempHome>();
        // Work a test left running may have read the settings again after
        // they were closed, from the HOME that test had: read them anew.
        closeSettings();
    }
    void OnTestEnd(const testing::TestInfo &) override
    {
        closeSettings();
        home_.reset();
    }
    std::unique_ptr<testsupport::TempHome> home_;
};

#ifdef PAPERLOFT_TEST_XCB
// Window tests need a real X server; without one (a plain ctest run outside
// scripts/test) the program lists its tests but runs none, and exits with the
// code the xvfb helper of cmake/Paperloft.cmake declares as "skipped".
constexpr int skippedWithoutDisplay = 77;

// Chooses the platform: the X server named by DISPLAY, else offscreen so that
// listing and skipping the tests still works.
bool useXcbPlatform()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return false;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}
#endif

// A call made on the wrong thread ends the test program, whichever test
// made it: the user's build only logs it.
void failOnWrongThread()
{
    platform::setWrongThreadHandler([](const char *where, const char *what) {
        std::fprintf(stderr, "%s: %s\n", where, what);
        std::abort();
    });
}

} // namespace

int main(int argc, char **argv)
{
    failOnWrongThread();
    // All temporary homes of this run live under one root, removed at exit;
    // its name says which program left it should it stay. Names are short:
    // a test's runtime folder holds local sockets, whose paths the system
    // caps at 107 bytes.
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/plt-%1-XXXXXX").arg(program));
    qputenv("PAPERLOFT_TEST_ROOT", QFile::encodeName(root.path()));
    // Static objects made before the first test must not see the real home either.
    testsupport::TempHome startupHome;
#ifdef PAPERLOFT_TEST_XCB
    const bool hasDisplay = useXcbPlatform();
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif

    TestApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
#ifdef PAPERLOFT_TEST_XCB
    if (!hasDisplay && !GTEST_FLAG_GET(list_tests)) {
        fprintf(stderr, "no X display: these window tests run under scripts/test\n");
        return skippedWithoutDisplay;
    }
#endif
    testing::UnitTest::GetInstance()->listeners().Append(new TempHomeListener);
    const int result = RUN_ALL_TESTS();
    // A test's background work must not outlive the static objects it uses.
    platform::dispatch::waitForWorkers(std::chrono::seconds(10));
    closeSettings();
    return result;
}
