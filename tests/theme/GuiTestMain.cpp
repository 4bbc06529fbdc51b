/*
 * Runs the theme tests under Google Test inside a QApplication on the offscreen platform. A
 * temporary root is named in PAPERLOFT_TEST_ROOT, one TempHome is held through startup, and a
 * listener gives each test its own TempHome from start to end.
 */
#include "testsupport/TempHome.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A fresh temporary HOME around every test, as the shared test main gives.
class TempHomeListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override { home_ = std::make_unique<testsupport::TempHome>(); }
    void OnTestEnd(const testing::TestInfo &) override { home_.reset(); }
    std::unique_ptr<testsupport::TempHome> home_;
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/paperloft-tests-XXXXXX"));
    qputenv("PAPERLOFT_TEST_ROOT", QFile::encodeName(root.path()));
    testsupport::TempHome startupHome;
    // Set before the QApplication is built, because Qt picks its platform when the application
    // starts.
    qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new TempHomeListener);
    return RUN_ALL_TESTS();
}
