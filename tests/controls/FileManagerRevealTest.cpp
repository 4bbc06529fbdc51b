#include "ControlsFixture.h"

#include "controls/FileManagerReveal.h"
#include "testsupport/FakeOpener.h"
#include "testsupport/FolderProgram.h"
#include "testsupport/TempHome.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

#include <optional>

namespace {

// With no file manager on the session bus, no desktop opener and a desktop
// that opens nothing (the offscreen platform opens no address), the caller
// hears of it.
TEST(FileManagerReveal, NoFileManagerAndNoDesktopIsReported)
{
    if (const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")))
        GTEST_SKIP() << "this session has a file manager, which would show the file";
    const QString file = testsupport::writeFile(QStringLiteral("shown.pdf"), "%PDF");
    const testsupport::FakeOpener noOpener(std::nullopt);
    bool failed = false;
    ASSERT_TRUE(revealInFileManager(QStringList {file}, [&failed] { failed = true; }));
    EXPECT_TRUE(QTest::qWaitFor([&failed] { return failed; }, 10000));
}

// Without a file manager, the desktop's opener is started on the file's
// folder and its exit status decides, whatever the toolkit would have said:
// an opener that fails is reported, one that opened the folder is not.
TEST(FileManagerReveal, TheOpenersExitStatusDecidesWhetherTheFailureIsReported)
{
    if (const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")))
        GTEST_SKIP() << "this session has a file manager, which would show the file";
    const struct {
        const char *name;
        int exitCode;
        bool reported;
    } cases[] = {
        {"the opener finds nothing to open with", 3, true},
        {"the opener opens the folder", 0, false},
    };
    const testsupport::FolderProgram folders(true);
    const QString file = testsupport::writeFile(QStringLiteral("papers/shown.pdf"), "%PDF");
    const QString folderUrl = QUrl::fromLocalFile(QFileInfo(file).absolutePath()).toString();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::FakeOpener opener(c.exitCode);
        bool failed = false;
        ASSERT_TRUE(revealInFileManager(QStringList {file}, [&failed] { failed = true; }));
        if (c.reported) {
            EXPECT_TRUE(QTest::qWaitFor([&failed] { return failed; }, 10000));
        } else {
            // Once the opener is reaped its status has been read; a report
            // would then be on its way.
            ASSERT_TRUE(QTest::qWaitFor([&opener] { return opener.reaped(); }, 10000));
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            EXPECT_FALSE(failed);
        }
        EXPECT_EQ(opener.record().value(1), folderUrl);
    }
}

// Every Reveal shows the busy pointer while the desktop is asked, which may
// take seconds, and takes it away with the answer; a failure, or a path that
// is gone, is told in words.
TEST(FileManagerReveal, TheBusyPointerShowsUntilTheAnswerAndAFailureIsTold)
{
    if (const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")))
        GTEST_SKIP() << "this session has a file manager, which would show the file";
    const testsupport::FolderProgram folders(true);
    const QString file = testsupport::writeFile(QStringLiteral("papers/shown.pdf"), "%PDF");
    const QString gone = testsupport::homePath() + QStringLiteral("/papers/gone.pdf");
    const struct {
        const char *name;
        QString path;
        int exitCode;
        QString told;
    } cases[] = {
        {"the opener finds nothing to open with", file, 3, revealFailedText({file})},
        {"the opener opens the folder", file, 0, QString()},
        {"the file is gone", gone, 0, revealMissingText({gone})},
    };
    EXPECT_TRUE(revealMissingText({gone}).contains(QStringLiteral("\"gone.pdf\"")));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::FakeOpener opener(c.exitCode);
        QStringList told;
        revealInFileManagerOrTell({c.path}, [&told](const QString &message) { told.append(message); });
        const bool asked = QFileInfo::exists(c.path);
        if (asked) {
            ASSERT_NE(QGuiApplication::overrideCursor(), nullptr) << "no busy pointer while the desktop is asked";
            EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
            ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::overrideCursor() == nullptr; }, 10000));
        }
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        if (asked && c.told.isEmpty()) {
            // Once the opener is reaped its status has been read.
            ASSERT_TRUE(QTest::qWaitFor([&opener] { return opener.reaped(); }, 10000));
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(told, c.told.isEmpty() ? QStringList() : QStringList {c.told});
    }
}

// A desktop that names no program for folders has nothing to show them
// with: that is told as soon as it is found, and the desktop's opener, which
// would say so only after trying every other way it knows, is not asked.
TEST(FileManagerReveal, NoProgramForFoldersIsToldWithoutAskingTheOpener)
{
    if (const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")))
        GTEST_SKIP() << "this session has a file manager, which would show the file";
    const testsupport::FolderProgram folders(false);
    const testsupport::FakeOpener opener(0);
    const QString file = testsupport::writeFile(QStringLiteral("papers/shown.pdf"), "%PDF");
    QStringList told;
    revealInFileManagerOrTell({file}, [&told](const QString &message) { told.append(message); });
    ASSERT_TRUE(QTest::qWaitFor([&told] { return !told.isEmpty(); }, 10000));
    EXPECT_EQ(told, QStringList {revealFailedText({file})});
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy pointer ends with the answer";
    EXPECT_FALSE(opener.ran());
}

} // namespace
