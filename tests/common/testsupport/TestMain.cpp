#include "testsupport/TempHome.h"

#ifdef PAPERLOFT_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Installs a fresh temporary HOME around every test.
class TempHomeListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override { home_ = std::make_unique<testsupport::TempHome>(); }
    void OnTestEnd(const testing::TestInfo &) override { home_.reset(); }
    std::unique_ptr<testsupport::TempHome> home_;
};

} // namespace

int main(int argc, char **argv)
{
    // All temporary homes of this run live under one root, removed at exit.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/paperloft-tests-XXXXXX"));
    qputenv("PAPERLOFT_TEST_ROOT", QFile::encodeName(root.path()));
    // Static objects made before the first test must not see the real home either.
    testsupport::TempHome startupHome;
    qputenv("QT_QPA_PLATFORM", "offscreen");

    TestApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new TempHomeListener);
    return RUN_ALL_TESTS();
}
