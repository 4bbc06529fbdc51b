#include "ControlsFixture.h"

#include "controls/FileManagerReveal.h"
#include "testsupport/TempHome.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace {

// With no file manager on the session bus and a desktop that opens nothing
// (the offscreen platform opens no address), the caller hears of it.
TEST(FileManagerReveal, NoFileManagerAndNoDesktopIsReported)
{
    if (const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")))
        GTEST_SKIP() << "this session has a file manager, which would show the file";
    const QString file = testsupport::writeFile(QStringLiteral("shown.pdf"), "%PDF");
    bool failed = false;
    ASSERT_TRUE(revealInFileManager(QStringList {file}, [&failed] { failed = true; }));
    EXPECT_TRUE(QTest::qWaitFor([&failed] { return failed; }, 10000));
}

} // namespace
