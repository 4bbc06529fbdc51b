/*
 * Tests the single-instance channel. The first start becomes the primary, and each later start
 * hands its file paths to that primary through a socket in a private per-user folder. The fixture
 * gives each test a fresh owner-only folder under /tmp and points XDG_RUNTIME_DIR at it. The
 * variable is put back in TearDown, before the base fixture tears down. The tests cover where the
 * channel folder and socket go, handing paths over, starting again after a close or over an empty
 * old lock, and reading the JSON message that carries the paths.
 */
#include "AppFixture.h"

#include "app/InstanceChannel.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempHome.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <optional>

namespace {

class InstanceChannelTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // Each test's own runtime folder, as the session gives one per user,
        // on a short path as a session's is, however long the temporary
        // folder's path.
        ASSERT_TRUE(runtimeFolder.isValid());
        runtime = runtimeFolder.path();
        // The runtime folder itself gets owner-only read, write and search, so it grants no group
        // or other access.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The variable is set only after the folder exists and has its permissions, so any
        // channelFolder() call in a test sees a ready folder.
        runtimeVariable.emplace("XDG_RUNTIME_DIR", runtime);
    }
    void TearDown() override
    {
        // The variable is put back before the base TearDown, which undoes the setup in reverse
        // order.
        runtimeVariable.reset();
        AppTest::TearDown();
    }
    // A pattern under /tmp keeps the path short enough for the socket path, which must fit in 107
    // bytes. QTemporaryDir replaces the XXXXXX with a unique suffix.
    QTemporaryDir runtimeFolder {QStringLiteral("/tmp/plrun-XXXXXX")};
    QString runtime;
    // The variable is held in an optional so it can be set in SetUp, after the folder is made, and
    // put back in TearDown, rather than when the fixture is built.
    std::optional<testsupport::ScopedEnvironment> runtimeVariable;
};

TEST_F(InstanceChannelTest, TheChannelFolderIsPrivate)
{
    const QString folder = InstanceChannel::channelFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(runtime));
    // The mask keeps only the group-read, other-read and other-execute bits, so zero means none of
    // them is set.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
}

TEST_F(InstanceChannelTest, ASecondStartHandsItsPathsToTheFirst)
{
    const QString file = testsupport::writeFile(QStringLiteral("doc.pdf"), "%PDF");
    InstanceChannel first;
    // No channel is listening yet, so the first start becomes the primary.
    ASSERT_EQ(first.startOrHandOver({}), InstanceChannel::Role::Primary);
    // The spy is attached only after the primary has started, so it records only the messages that
    // later starts send.
    QSignalSpy received(&first, &InstanceChannel::pathsReceived);

    InstanceChannel second;
    QString error;
    // The error text is printed only when the handover does not happen.
    ASSERT_EQ(second.startOrHandOver({file}, &error), InstanceChannel::Role::HandedOver) << error.toStdString();
    // wait() runs the event loop, which the primary needs in order to accept the connection and
    // read the message.
    ASSERT_TRUE(received.wait(5000));
    // first() is the first emission, and its first argument is the list of paths.
    EXPECT_EQ(received.first().first().toStringList(), QStringList {file});

    InstanceChannel third;
    ASSERT_EQ(third.startOrHandOver({}), InstanceChannel::Role::HandedOver);
    ASSERT_TRUE(received.wait(5000));
    // last() is the third start's emission. It carries an empty list because that start was given
    // no paths.
    EXPECT_TRUE(received.last().first().toStringList().isEmpty()) << "no paths: show the window again";
}

TEST_F(InstanceChannelTest, AClosedChannelLetsTheNextStartRun)
{
    {
        InstanceChannel first;
        ASSERT_EQ(first.startOrHandOver({}), InstanceChannel::Role::Primary);
        // close() releases the channel while the object still exists, so the next start in the
        // same scope becomes the primary instead of handing over.
        first.close();
        InstanceChannel next;
        EXPECT_EQ(next.startOrHandOver({}), InstanceChannel::Role::Primary);
    }
}

// The socket's path must fit the system's 107 bytes: a folder whose path is
// too long for it is passed over.
TEST_F(InstanceChannelTest, TheSocketGoesWhereItsPathFits)
{
    // Appending 100 x's to the home path gives a folder whose socket path would not fit in 107
    // bytes.
    const QString longFolder = testsupport::homePath() + u'/' + QString(100, u'x');
    QDir().mkpath(longFolder);
    struct Case {
        const char *name;
        QString runtime;
        QString temporary;
        QString expected;
    };
    // channelBase takes a runtime folder and a temporary folder. It uses the runtime folder when
    // that folder exists and the socket path fits, otherwise the temporary folder, otherwise /tmp.
    // In "both long", neither folder fits, so the result is /tmp.
    const std::vector<Case> cases {
        {"the runtime folder", runtime, longFolder, runtime},
        {"no runtime folder", QString(), runtime, runtime},
        {"a runtime folder that is not there", runtime + QStringLiteral("/gone"), runtime, runtime},
        {"a long runtime folder", longFolder, runtime, runtime},
        {"both long", longFolder, longFolder, QStringLiteral("/tmp")},
    };
    for (const Case &example : cases) {
        SCOPED_TRACE(example.name);
        EXPECT_EQ(InstanceChannel::channelBase(example.runtime, example.temporary), example.expected);
    }
}

// A start that ended before writing its lock left the file empty: the next
// start runs as the first at once, and the one after it hands over to it.
TEST_F(InstanceChannelTest, AnEmptyLockLeftBehindIsReclaimed)
{
    const QString lockPath = QDir(InstanceChannel::channelFolder()).filePath(QStringLiteral("instance.lock"));
    {
        QFile lock(lockPath);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        // The empty lock's modification time is set a minute back, so it is an old file and not
        // one that a start could still be writing.
        ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60), QFileDevice::FileModificationTime));
    }
    InstanceChannel first;
    QString error;
    // The empty lock is taken over at once, and this start runs as the primary.
    ASSERT_EQ(first.startOrHandOver({}, &error), InstanceChannel::Role::Primary) << error.toStdString();
    InstanceChannel second;
    EXPECT_EQ(second.startOrHandOver({}, &error), InstanceChannel::Role::HandedOver) << error.toStdString();
}

// An expected nullopt means the whole message is rejected. An empty list means the message was
// read but held no path that could be taken.
struct MessageCase {
    const char *name;
    QByteArray message;
    std::optional<QStringList> expected;
};

TEST_F(InstanceChannelTest, OnlyAbsolutePathsAreTakenGoneOnesToo)
{
    const QString file = testsupport::writeFile(QStringLiteral("a.pdf"), "%PDF");
    const QString folder = testsupport::homePath();
    const QByteArray fileJson = file.toUtf8();
    // A relative path is dropped, but an absolute path is kept even when nothing exists there
    // ("missing"). A non-string entry is skipped while the others are kept ("not a text"). An
    // entry holding a NUL is dropped. Anything other than an object with a Paths array is
    // rejected.
    const std::vector<MessageCase> cases {
        {"a file", "{\"Paths\":[\"" + fileJson + "\"]}", QStringList {file}},
        {"no paths", "{\"Paths\":[]}", QStringList {}},
        {"a folder", "{\"Paths\":[\"" + folder.toUtf8() + "\"]}", QStringList {folder}},
        {"relative", "{\"Paths\":[\"a.pdf\"]}", QStringList {}},
        {"missing", "{\"Paths\":[\"/no/such/file.pdf\"]}", QStringList {QStringLiteral("/no/such/file.pdf")}},
        {"not a text", "{\"Paths\":[42, \"" + fileJson + "\"]}", QStringList {file}},
        {"a NUL", "{\"Paths\":[\"" + fileJson + "\\u0000x\"]}", QStringList {}},
        {"not JSON", "rm -rf /", std::nullopt},
        {"no list", "{\"Paths\":\"" + fileJson + "\"}", std::nullopt},
        {"an array", "[\"" + fileJson + "\"]", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const MessageCase &message : cases) {
        SCOPED_TRACE(message.name);
        EXPECT_EQ(InstanceChannel::pathsFromMessage(message.message), message.expected);
    }
    // Building a message with messageForPaths and reading it back returns the same list.
    EXPECT_EQ(InstanceChannel::pathsFromMessage(InstanceChannel::messageForPaths({file})), QStringList {file});
}

} // namespace
