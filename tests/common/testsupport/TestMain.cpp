#include "testsupport/TempHome.h"

#if defined(PAPERLOFT_TEST_WIDGETS) || defined(PAPERLOFT_TEST_XCB)
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

// Installs a fresh temporary HOME around every test.
class TempHomeListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override { home_ = std::make_unique<testsupport::TempHome>(); }
    void OnTestEnd(const testing::TestInfo &) override { home_.reset(); }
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

} // namespace

int main(int argc, char **argv)
{
    // All temporary homes of this run live under one root, removed at exit.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/paperloft-tests-XXXXXX"));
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
    return RUN_ALL_TESTS();
}
