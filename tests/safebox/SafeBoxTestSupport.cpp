/*
 * Shared helpers for SafeBox tests. pumpUntil drives the Qt event loop while a test waits. The
 * fixture's SetUp makes a 100 MiB image with a fixed password in a library folder under the
 * temporary home. attach opens that image with the same password and returns where it was mounted.
 */
#include "SafeBoxTestSupport.h"

#include "safebox/SafeBoxCreator.h"
#include "safebox/SafeBoxKeys.h"
#include "safebox/SafeBoxXPCClient.h"
#include "testsupport/TempHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

namespace safeboxtest {

void pumpUntil(const std::function<bool()> &done)
{
    // A 60000 ms deadline bounds each wait, while each pass of the loop processes events for up to
    // 50 ms.
    QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // done is asked once more, so a condition that became true at the deadline still passes. The
    // ASSERT returns only from pumpUntil, so the calling test carries on after a failure.
    ASSERT_TRUE(done()) << "gave up waiting";
}

void SafeBoxFixture::SetUp()
{
    // Without mount support the whole fixture skips before any image is made.
    if (const QString missing = diskimagefixture::missingMountSupport(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    QDir().mkpath(library());
    // 104857600 is 100 × 1048576 bytes, a 100 MiB image.
    SafeBoxCreator creator(image(),
        SafeBoxXPCClient::initWithSafeBoxPath(
            image(), {{safeboxkey::password, QString::fromLatin1(kPassword)}, {safeboxkey::size, 104857600}})
            ->parameter());
    QString error;
    ASSERT_TRUE(creator.creator(&error)) << error.toStdString();
}

QString SafeBoxFixture::library() const
{
    return testsupport::homePath() + QStringLiteral("/Paperloft 2 Library");
}

QString SafeBoxFixture::image() const
{
    return library() + QStringLiteral("/safebox.db");
}

QString SafeBoxFixture::attach()
{
    SafeBoxCreator creator(image(),
        SafeBoxXPCClient::initWithSafeBoxPath(image(), {{safeboxkey::password, QString::fromLatin1(kPassword)}})
            ->parameter());
    QString mountPoint;
    QString disk;
    QString error;
    // A failed attach is recorded but not fatal; the test goes on with whatever mountPoint holds.
    EXPECT_TRUE(creator.attach(mountPoint, disk, &error)) << error.toStdString();
    return mountPoint;
}

} // namespace safeboxtest
