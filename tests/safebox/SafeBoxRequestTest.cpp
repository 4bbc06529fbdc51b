/*
 * Tests the request layer beneath the panels. SafeBoxContentGenerate turns a typed password into a
 * 32-hex-digit request value and a 38-character key that wraps it. SafeBoxXPCClient replaces typed
 * passwords with request values before sending and calls back on the main thread. SafeBoxCreator
 * derives mount points and attaches images. The helpers each send one command through a client
 * they do not keep and pump the event loop until a Reply is filled. The session tests use the
 * fixture's image to check command order, refusals and their reasons, forced detaches, the
 * program's own readers, and that no secret reaches the log or the home folder.
 */
#include "SafeBoxTestSupport.h"

#include "platform/diskimage/DiskImage.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/OwnReads.h"
#include "safebox/SafeBoxContentGenerate.h"
#include "safebox/SafeBoxCreator.h"
#include "safebox/SafeBoxKeys.h"
#include "safebox/SafeBoxXPCClient.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempHome.h"

#include <QDirIterator>

#include <QRegularExpression>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace safeboxtest;

namespace {

// Matches exactly 32 lowercase hex digits, the form every request value takes in these tests.
bool isRequestValue(const QString &value)
{
    return QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(value).hasMatch();
}

// The outcome of one callback; arrived turns true only when the callback has run, and that is what
// the pump loops wait for.
struct Reply {
    bool arrived = false;
    bool onMainThread = false;
    bool success = false;
    QString mountPoint;
    QString disk;
    QString error;
};

// The lambda captures reply by reference, so reply must outlive the callback; each caller keeps it
// on its stack and pumps until arrived is set.
SafeBoxXPCClient::CompletedBlock recordInto(Reply &reply)
{
    return [&reply](bool success, const QString &error) {
        // Mount point and disk stay empty, because this kind of completion reports only success
        // and an error.
        reply = {true, platform::dispatch::isMainThread(), success, {}, {}, error};
    };
}

Reply attachThrough(const QString &image, const QString &password)
{
    Reply reply;
    // The password is passed as typed; the client itself replaces it with its request value.
    SafeBoxXPCClient::initWithSafeBoxPath(image, {{safeboxkey::password, password}})
        ->attachWithCompletedBlock(
            [&reply](bool success, const QString &mountPoint, const QString &disk, const QString &error) {
                reply = {true, platform::dispatch::isMainThread(), success, mountPoint, disk, error};
            });
    // The caller kept no reference: the pending reply holds the client.
    pumpUntil([&] { return reply.arrived; });
    return reply;
}

Reply detachThrough(const QString &disk)
{
    Reply reply;
    // Callers pass either the disk returned by an attach or a mount point as what to detach.
    SafeBoxXPCClient::init()->detachWithCompletedBlock(disk, recordInto(reply));
    pumpUntil([&] { return reply.arrived; });
    return reply;
}

TEST(SafeBoxContentGenerate, theRequestValueIsAFixedDigestAndTheKeyWrapsIt)
{
    const QString value = SafeBoxContentGenerate(QStringLiteral("secret")).generate();
    EXPECT_TRUE(isRequestValue(value));
    // The same password always gives the same value, and a change of case alone gives a different
    // one.
    EXPECT_EQ(value, SafeBoxContentGenerate(QStringLiteral("secret")).generate());
    EXPECT_NE(value, SafeBoxContentGenerate(QStringLiteral("Secret")).generate());
    const QString key = SafeBoxContentGenerate(QStringLiteral("secret")).generateD().value(safeboxkey::key).toString();
    ASSERT_EQ(key.size(), 38);
    // Characters 2 to 33 of the key are the request value, which is what requestValueOfKey
    // extracts; a bare value is not a key and yields an empty string.
    EXPECT_EQ(key.mid(2, 32), value);
    EXPECT_EQ(SafeBoxContentGenerate::requestValueOfKey(key), value);
    EXPECT_TRUE(SafeBoxContentGenerate::requestValueOfKey(value).isEmpty());
    // pathWithString maps a value to a different value of the same 32-hex-digit form.
    EXPECT_TRUE(isRequestValue(SafeBoxCreator::pathWithString(value)));
    EXPECT_NE(SafeBoxCreator::pathWithString(value), value);
}

TEST(SafeBoxXPCClient, typedPasswordsAreReplacedByTheirRequestValues)
{
    const QVariantMap given {{safeboxkey::password, QStringLiteral("old one")},
        {safeboxkey::newPassword, QStringLiteral("new one")}, {safeboxkey::name, QStringLiteral("SafeBox")}};
    // parameter() is the map that would be sent: passwords are replaced and other entries are left
    // as given.
    const QVariantMap sent = SafeBoxXPCClient::initWithSafeBoxPath(QStringLiteral("/x"), given)->parameter();
    EXPECT_EQ(
        sent.value(safeboxkey::password).toString(), SafeBoxContentGenerate(QStringLiteral("old one")).generate());
    EXPECT_TRUE(isRequestValue(sent.value(safeboxkey::newPassword).toString()));
    // Two clients with different paths give the same value for the same new password, so the
    // replacement depends only on the password.
    EXPECT_EQ(sent.value(safeboxkey::newPassword),
        SafeBoxXPCClient::initWithSafeBoxPath(QStringLiteral("/y"), given)->parameter().value(safeboxkey::newPassword));
    EXPECT_EQ(sent.value(safeboxkey::name).toString(), QStringLiteral("SafeBox"));
    // A request of an unknown type gets no reply at all.
    EXPECT_FALSE(SafeBoxXPCClient::replyToRequest({{safeboxkey::type, QStringLiteral("Other")}}).has_value());
}

TEST(SafeBoxCreator, theMountPointIsHiddenInTheRuntimeFolderAndTheSameEveryTime)
{
    const QString image = QStringLiteral("/data/Paperloft 2 Library/safebox.db");
    const QString mountPoint = SafeBoxCreator::mountPointForImage(image);
    EXPECT_EQ(mountPoint, SafeBoxCreator::mountPointForImage(image));
    // The mount point is a hidden entry directly under the canonical XDG runtime folder, derived
    // from the image path alone.
    EXPECT_TRUE(mountPoint.startsWith(
        QFileInfo(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"))).canonicalFilePath() + QStringLiteral("/.")));
    EXPECT_NE(mountPoint, SafeBoxCreator::mountPointForImage(QStringLiteral("/other/safebox.db")));
}

TEST(SafeBoxCreator, withNoPrivateFolderTheAttachIsRefusedNeverMountedAtTheRoot)
{
    // Where the program's temporary folder would be lies something else: it
    // is refused.
    const QString shared = testsupport::homePath() + QStringLiteral("/shared-tmp");
    // A plain file sits where the program's folder under TMPDIR would go, so no folder can be made
    // there.
    ASSERT_FALSE(testsupport::writeFile(QStringLiteral("shared-tmp/Paperloft 2"), "not a folder").isEmpty());
    // XDG_RUNTIME_DIR is cleared for the test's scope, so the runtime folder is unavailable too.
    const testsupport::ScopedEnvironment noRuntime("XDG_RUNTIME_DIR", {});
    const testsupport::ScopedEnvironment sharedTemporary("TMPDIR", shared);
    const QString image = testsupport::homePath() + QStringLiteral("/library/safebox.db");
    // With neither folder usable no mount point is given at all, and the attach below reports why.
    EXPECT_TRUE(SafeBoxCreator::mountPointForImage(image).isEmpty());
    QString mountPoint;
    QString disk;
    QString error;
    EXPECT_FALSE(
        SafeBoxCreator(image, {{safeboxkey::password, SafeBoxContentGenerate(QStringLiteral("pw")).generate()}})
            .attach(mountPoint, disk, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no private folder"))) << error.toStdString();
    EXPECT_TRUE(mountPoint.isEmpty());
}

using SafeBoxSession = SafeBoxFixture;

TEST_F(SafeBoxSession, attachWriteDetachAttachReadThroughTheClient)
{
    const Reply attached = attachThrough(image(), QString::fromLatin1(kPassword));
    ASSERT_TRUE(attached.success) << attached.error.toStdString();
    EXPECT_TRUE(attached.onMainThread);
    // Attaches always land at the point mountPointForImage derives, so a second attach finds the
    // same place.
    EXPECT_EQ(attached.mountPoint, SafeBoxCreator::mountPointForImage(image()));
    EXPECT_FALSE(attached.disk.isEmpty());
    // Data written through the mount point must survive the detach and a second attach.
    ASSERT_TRUE(writeFile(attached.mountPoint + QStringLiteral("/a.pdf"), "kept"));
    EXPECT_TRUE(detachThrough(attached.disk).success);
    const Reply again = attachThrough(image(), QString::fromLatin1(kPassword));
    ASSERT_TRUE(again.success);
    EXPECT_EQ(readFile(again.mountPoint + QStringLiteral("/a.pdf")), "kept");
}

TEST_F(SafeBoxSession, commandsSentBackToBackRunOneAfterTheOther)
{
    // The detach is sent before the attach has answered; it must find the
    // image attached, not run beside the attach.
    std::vector<QString> order;
    bool attached = false;
    Reply detached;
    // The client is held by neither call; each command is queued behind the one sent before it.
    SafeBoxXPCClient::initWithSafeBoxPath(image(), {{safeboxkey::password, QString::fromLatin1(kPassword)}})
        ->attachWithCompletedBlock([&](bool success, const QString &, const QString &, const QString &) {
            attached = success;
            order.push_back(safeboxkey::attach);
        });
    SafeBoxXPCClient::init()->detachWithCompletedBlock(
        SafeBoxCreator::mountPointForImage(image()), [&](bool success, const QString &error) {
            detached = {true, true, success, {}, {}, error};
            order.push_back(safeboxkey::detach);
        });
    pumpUntil([&] { return order.size() == 2; });
    // Had they run side by side, the detach could finish first or find nothing attached.
    EXPECT_EQ(order, (std::vector<QString> {safeboxkey::attach, safeboxkey::detach}));
    EXPECT_TRUE(attached);
    EXPECT_TRUE(detached.success) << detached.error.toStdString();
    EXPECT_TRUE(platform::diskimage::attachedMountPoints(image()).isEmpty());
}

TEST_F(SafeBoxSession, aWrongOrEmptyPasswordIsRefusedWithItsReason)
{
    // A default QString is the empty password; both passwords must be refused with an "attach
    // failed" reason and leave nothing attached.
    for (const QString &password : {QStringLiteral("wrong"), QString()}) {
        const Reply refused = attachThrough(image(), password);
        EXPECT_FALSE(refused.success);
        EXPECT_TRUE(refused.error.startsWith(QStringLiteral("attach failed"))) << refused.error.toStdString();
        EXPECT_TRUE(platform::diskimage::attachedMountPoints(image()).isEmpty());
    }
    // A wrong password is reported specifically as an authentication error.
    EXPECT_TRUE(attachThrough(image(), QStringLiteral("wrong")).error.contains(QStringLiteral("Authentication error")));
}

TEST_F(SafeBoxSession, aChangedPasswordRefusesTheOldOneAndTakesTheNew)
{
    Reply wrong;
    // A change needs the current password; after this refusal kPassword still works for the second
    // change.
    SafeBoxXPCClient::initWithSafeBoxPath(
        image(), {{safeboxkey::password, QStringLiteral("not it")}, {safeboxkey::newPassword, QStringLiteral("next")}})
        ->changeWithCompletedBlock(recordInto(wrong));
    pumpUntil([&] { return wrong.arrived; });
    EXPECT_FALSE(wrong.success);
    EXPECT_TRUE(wrong.error.contains(QStringLiteral("Authentication error"))) << wrong.error.toStdString();

    Reply changed;
    SafeBoxXPCClient::initWithSafeBoxPath(image(),
        {{safeboxkey::password, QString::fromLatin1(kPassword)}, {safeboxkey::newPassword, QStringLiteral("next")}})
        ->changeWithCompletedBlock(recordInto(changed));
    pumpUntil([&] { return changed.arrived; });
    ASSERT_TRUE(changed.success) << changed.error.toStdString();
    // After the change the old password no longer attaches and the new one does.
    EXPECT_FALSE(attachThrough(image(), QString::fromLatin1(kPassword)).success);
    EXPECT_TRUE(attachThrough(image(), QStringLiteral("next")).success);
}

// The session key travels under safeboxkey::p and the wanted size in bytes under safeboxkey::size.
Reply resizeThrough(const QString &image, const QString &sessionKey, quint64 size)
{
    Reply resized;
    SafeBoxXPCClient::initWithSafeBoxPath(
        image, {{safeboxkey::name, QStringLiteral("SafeBox")}, {safeboxkey::p, sessionKey}, {safeboxkey::size, size}})
        ->resizeWithCompletedBlock(recordInto(resized));
    pumpUntil([&] { return resized.arrived; });
    return resized;
}

QString sessionKeyOf(const QString &password)
{
    // The session key of a password is the key from generateD, the same value the login panel
    // records.
    return SafeBoxContentGenerate(password).generateD().value(safeboxkey::key).toString();
}

TEST_F(SafeBoxSession, resizeNeedsTheKeyOfTheOpenSessionAndKeepsTheNewCapacity)
{
    const QString key = sessionKeyOf(QString::fromLatin1(kPassword));
    // Before any attach there is no session, so even the right key is refused.
    EXPECT_FALSE(resizeThrough(image(), key, 536870912).success) << "no session is open";
    const Reply attached = attachThrough(image(), QString::fromLatin1(kPassword));
    ASSERT_TRUE(attached.success);
    // The session opened by the attach outlives the detach, and the resize then works on the
    // detached image.
    ASSERT_TRUE(detachThrough(attached.disk).success);
    // A key of another password and a string that is not a key are both refused with "resize
    // failed".
    for (const QString &other : {sessionKeyOf(QStringLiteral("a guess")), QStringLiteral("short")}) {
        const Reply refused = resizeThrough(image(), other, 536870912);
        EXPECT_FALSE(refused.success);
        EXPECT_TRUE(refused.error.startsWith(QStringLiteral("resize failed"))) << refused.error.toStdString();
    }
    // 104857600 bytes is 100 MiB, the fixture's size; the refused attempts left it unchanged.
    EXPECT_EQ(SafeBoxCreator::capacityOfImage(image()), 104857600u);
    const Reply resized = resizeThrough(image(), key, 536870912);
    EXPECT_TRUE(resized.success) << resized.error.toStdString();
    // 536870912 bytes is 512 MiB.
    EXPECT_EQ(SafeBoxCreator::capacityOfImage(image()), 536870912u);
    EXPECT_GT(SafeBoxCreator::bytesInUseOfImage(image()), 0u);
    // A successful resize uses up the session key, so a second resize with it is refused.
    EXPECT_FALSE(resizeThrough(image(), key, 104857600).success) << "the session ends with the resize";
}

TEST_F(SafeBoxSession, aBusySafeBoxIsReportedAsBusyAndDetachedOnlyWhenForced)
{
    const Reply attached = attachThrough(image(), QString::fromLatin1(kPassword));
    ASSERT_TRUE(attached.success);
    ASSERT_TRUE(writeFile(attached.mountPoint + QStringLiteral("/held.pdf"), "held"));
    // A descriptor held open on a file inside keeps the volume busy.
    const int held = ::open(QFile::encodeName(attached.mountPoint + QStringLiteral("/held.pdf")).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    const Reply busy = detachThrough(attached.disk);
    EXPECT_FALSE(busy.success);
    EXPECT_TRUE(busy.error.contains(QStringLiteral("the SafeBox is busy"))) << busy.error.toStdString();
    EXPECT_TRUE(platform::diskimage::isAttachedAt(image(), attached.mountPoint));

    Reply forced;
    // The third argument forces the detach despite the open file.
    SafeBoxXPCClient::init()->detachWithCompletedBlock(attached.disk, recordInto(forced), true);
    pumpUntil([&] { return forced.arrived; });
    EXPECT_TRUE(forced.success) << forced.error.toStdString();
    char byte = 0;
    // The descriptor outlives the forced detach, but reads through it fail.
    EXPECT_LT(pread(held, &byte, 1, 0), 0) << "nothing is readable through what was held";
    ::close(held);
    EXPECT_TRUE(platform::diskimage::attachedMountPoints(image()).isEmpty());
}

// What the program itself reads in the SafeBox (a thumbnail, a preview, the
// text for the index) is called off before the detach and never holds it.
TEST_F(SafeBoxSession, theProgramsOwnReadersAreStoppedBeforeTheDetachAndRefusedAfterIt)
{
    const Reply attached = attachThrough(image(), QString::fromLatin1(kPassword));
    ASSERT_TRUE(attached.success);
    const QString path = attached.mountPoint + QStringLiteral("/read.pdf");
    ASSERT_TRUE(writeFile(path, "read"));
    std::atomic_bool calledOff = false;
    std::atomic_bool reading = false;
    // The reader opens the file and registers one of the program's own reads with a callback that
    // asks it to stop; it closes its descriptor only once that callback has run.
    std::thread reader([&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        const platform::ownreads::Read read(path, [&] { calledOff = true; });
        reading = true;
        while (!calledOff)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::close(fd);
    });
    // The detach is sent only after the read is registered, so it must call the read off to
    // succeed.
    pumpUntil([&] { return reading.load(); });
    const Reply detached = detachThrough(attached.disk);
    reader.join();
    EXPECT_TRUE(detached.success) << detached.error.toStdString();
    EXPECT_TRUE(calledOff);
    // While the image is detached a new read of a path inside is not allowed; after a fresh attach
    // it is again.
    EXPECT_FALSE(platform::ownreads::Read(path).allowed()) << "nothing starts reading a locked SafeBox";
    const Reply again = attachThrough(image(), QString::fromLatin1(kPassword));
    ASSERT_TRUE(again.success);
    EXPECT_TRUE(platform::ownreads::Read(path).allowed());
}

TEST_F(SafeBoxSession, anAttachmentLeftByAnEarlierRunIsFoundAndDetached)
{
    // The fixture's attach() mounts the image without the client, as an earlier run would have
    // left it.
    const QString mountPoint = attach();
    ASSERT_TRUE(platform::diskimage::isAttachedAt(image(), mountPoint));
    // The check is not awaited; it finds the leftover attachment and detaches it.
    SafeBoxXPCClient::initWithSafeBoxPath(image(), {})->logoutCheck();
    // Commands run one at a time: the detach after the check answers once the check is done.
    EXPECT_FALSE(detachThrough(mountPoint).success);
    EXPECT_TRUE(platform::diskimage::attachedMountPoints(image()).isEmpty());
}

TEST_F(SafeBoxSession, noPasswordIsLeftInTheLogOrOnDiskAfterASession)
{
    QStringList logged;
    // Every log line from this point is collected, including those of a failed attach and of a
    // detach that may find the SafeBox busy.
    platform::setLogSink([&](const QString &, int, const QString &text) { logged.append(text); });
    const QString typed = QString::fromLatin1(kPassword);
    attachThrough(image(), QStringLiteral("a wrong guess"));
    const Reply attached = attachThrough(image(), typed);
    ASSERT_TRUE(attached.success);
    // A file opened for writing is held across the detach, so the detach may be refused and log
    // its reason; that path must log no secret either.
    const int open = ::open(
        QFile::encodeName(attached.mountPoint + QStringLiteral("/held.pdf")).constData(), O_WRONLY | O_CREAT, 0600);
    detachThrough(attached.disk);
    ::close(open);
    platform::setLogSink({});
    const QString requestValue = SafeBoxContentGenerate(typed).generate();
    const QStringList secrets {
        typed, QStringLiteral("a wrong guess"), requestValue, SafeBoxCreator::pathWithString(requestValue)};
    for (const QString &line : std::as_const(logged)) {
        for (const QString &secret : secrets)
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
    // Every file under the test's home, hidden ones included, is scanned for the secrets as raw
    // UTF-8 bytes.
    QDirIterator files(testsupport::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QByteArray content = readFile(files.next());
        for (const QString &secret : secrets)
            EXPECT_FALSE(content.contains(secret.toUtf8())) << files.filePath().toStdString();
    }
}

} // namespace
