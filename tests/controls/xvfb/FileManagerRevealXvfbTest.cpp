#include "controls/FileManagerReveal.h"
#include "testsupport/FakeOpener.h"
#include "testsupport/FolderProgram.h"
#include "testsupport/TempHome.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// On a real desktop platform the toolkit's own opening of an address says
// only that the opener started; an opener that then finds nothing to open
// the folder with is still a failure the user hears of.
TEST(FileManagerRevealXvfb, AnOpenerThatFailsAfterStartingIsReported)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    if (const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")))
        GTEST_SKIP() << "this session has a file manager, which would show the file";
    const testsupport::FolderProgram folders(true);
    const QString file = testsupport::writeFile(QStringLiteral("papers/shown.pdf"), "%PDF");
    const testsupport::FakeOpener opener(3);
    bool failed = false;
    ASSERT_TRUE(revealInFileManager(QStringList {file}, [&failed] { failed = true; }));
    EXPECT_TRUE(QTest::qWaitFor([&failed] { return failed; }, 10000));
    EXPECT_TRUE(opener.ran());
}

} // namespace
