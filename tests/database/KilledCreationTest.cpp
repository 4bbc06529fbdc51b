#include "DatabaseFixture.h"

#include "testsupport/KilledChild.h"

#include <cstdio>

using namespace dbtest;

namespace {

// A child process of this test program makes a new library and is killed
// at a moment drawn from a fixed seed, as a crash or a power loss would
// stop it in its first milliseconds. The next start must open the folder:
// the store is there whole or not at all.
class KilledCreationTest : public LibraryTest {
protected:
    static constexpr int kTrials = 12;
    static constexpr const char *kCreationBegins = "the child's library begins\n";

    static void createAsTheChild(const QString &folder)
    {
        DataBaseEngine::resetForTesting();
        SupportSettings::setLibraryPath(folder);
        std::fputs(kCreationBegins, stdout);
        std::fflush(stdout);
        QString error;
        ASSERT_TRUE(DataBaseEngine::dataBaseEngine().initDataBase(&error)) << error.toStdString();
    }
};

TEST_F(KilledCreationTest, TheNextStartOpensTheLibrary)
{
    const QString childLibrary = qEnvironmentVariable("PAPERLOFT_CREATION_CHILD_LIBRARY");
    if (!childLibrary.isEmpty()) {
        createAsTheChild(childLibrary);
        return;
    }
    testsupport::KilledChild child(QStringLiteral("KilledCreationTest.TheNextStartOpensTheLibrary"), kCreationBegins);
    for (int trial = 0; trial < kTrials; ++trial) {
        const QString folder = testsupport::homePath() + QStringLiteral("/Library %1").arg(trial);
        ASSERT_TRUE(QDir().mkpath(folder));
        const qint64 ran = child.runTrial({{QStringLiteral("PAPERLOFT_CREATION_CHILD_LIBRARY"), folder}});
        ASSERT_GE(ran, 0) << "the child did not begin";
        SCOPED_TRACE(
            QStringLiteral("trial %1, killed after %2 ms").arg(trial).arg(child.lastKillAfterMs()).toStdString());
        SupportSettings::setLibraryPath(folder);
        QString error;
        ASSERT_TRUE(engine().initDataBase(&error)) << error.toStdString();
        drain();
        EXPECT_NE(engine().createDBNode(), nullptr);
        EXPECT_TRUE(QWContextHelper::save(mainContext()));
        DataBaseEngine::resetForTesting();
    }
}

} // namespace
