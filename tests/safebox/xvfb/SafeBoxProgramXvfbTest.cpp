#include "SecretScan.h"

#include "fixture/MountFixture.h"
#include "platform/diskimage/DiskImage.h"
#include "safebox/SafeBoxCreator.h"
#include "safebox/SafeBoxKeys.h"
#include "safebox/SafeBoxXPCClient.h"
#include "testsupport/TempHome.h"
#include "testsupport/XInput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

constexpr int kWaitMs = 30000;
const QString kPassword = QStringLiteral("Tr0ub4dor & 3 horses");
const QString kDocumentName = QStringLiteral("Quarterly Figures Of Mallory.pdf");
const QByteArray kDocumentText = "%PDF-1.4\n% the quarterly figures of mallory, in confidence\n";

QString home()
{
    return testsupport::homePath();
}

QString image()
{
    return home() + QStringLiteral("/Documents/Paperloft 2 Library/safebox.db");
}

QString mountPoint()
{
    return SafeBoxCreator::mountPointForImage(image());
}

QString crashRecord()
{
    return QString::fromUtf8(
        diskimagefixture::readFile(home() + QStringLiteral("/.local/share/com.quenwick.paperloft2/CrashRecord.txt")));
}

// The settings a user leaves who turned the welcome window off and was last
// on the SafeBox row (the fifth of the side bar as a start lays it out:
// LIBRARY, Documents, Tags, Collections, SafeBox), so the program starts on
// the SafeBox's panel with the keyboard in its password field.
void startOnTheSafeBoxRow()
{
    testsupport::writeFile(QStringLiteral(".config/com.quenwick.paperloft2.plist"),
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
        "<key>Bool_IsShowWelcomWindow</key><false/>"
        "<key>Data_LastSelectedLibraryInfo</key><dict><key>Name</key><string>LIBRARY</string>"
        "<key>DataIndexValue</key><integer>4</integer></dict>"
        "</dict></plist>");
}

bool xdotool(const QStringList &arguments)
{
    return xinput::xdotool(arguments, {}, kWaitMs);
}

// The first window titled `title` once it is shown.
std::optional<QString> findWindow(const QString &title)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
            QStringLiteral("^%1$").arg(title)});
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, kWaitMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    const QString first = QString::fromUtf8(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    return first.isEmpty() ? std::nullopt : std::optional<QString>(first);
}

bool activate(const QString &window)
{
    return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
}

bool pressKeys(const QString &window, const QString &keys)
{
    return activate(window) && xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

// Types the password as a person would. xdotool reads it from its standard
// input, so that it is in no command line, the typing tool's included.
bool typePassword(const QString &window)
{
    return activate(window) && xinput::type(kPassword, kWaitMs)
        && xdotool({QStringLiteral("key"), QStringLiteral("Return")});
}

bool isOpen()
{
    return platform::diskimage::isAttachedAt(image(), mountPoint());
}

// The real program with the test's own home and runtime folder.
class Program {
public:
    Program()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(PAPERLOFT2_PATH));
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    bool finished()
    {
        return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, kWaitMs);
    }
    QProcess process;
};

// A library made by a first run of the program, with a SafeBox in it that
// the program is started over.
class SafeBoxProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the X server of the window tests";
        if (const QString missing = diskimagefixture::missingMountSupport(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        sweeper_ = std::make_unique<diskimagefixture::MountSweeper>();
        startOnTheSafeBoxRow();
        {
            Program first;
            const auto window = findWindow(QStringLiteral("Paperloft 2"));
            ASSERT_TRUE(window) << "the main window never showed";
            ASSERT_TRUE(pressKeys(*window, QStringLiteral("ctrl+q")));
            ASSERT_TRUE(first.finished());
            ASSERT_EQ(first.process.exitCode(), 0) << crashRecord().toStdString();
        }
        ASSERT_TRUE(QFileInfo(image()).dir().exists()) << "the first run made the library";
        SafeBoxCreator creator(image(),
            SafeBoxXPCClient::initWithSafeBoxPath(
                image(), {{safeboxkey::password, kPassword}, {safeboxkey::size, 104857600}})
                ->parameter());
        QString error;
        ASSERT_TRUE(creator.creator(&error)) << error.toStdString();
    }
    void TearDown() override { sweeper_.reset(); }

    // Starts the program and logs in through its SafeBox panel.
    void startAndLogIn(Program &program)
    {
        const auto window = findWindow(QStringLiteral("Paperloft 2"));
        ASSERT_TRUE(window) << "the main window never showed";
        window_ = *window;
        ASSERT_TRUE(typePassword(window_));
        ASSERT_TRUE(QTest::qWaitFor(isOpen, kWaitMs)) << "the login never opened the SafeBox";
        ASSERT_NE(program.process.state(), QProcess::NotRunning);
    }

    QString window_;
    std::unique_ptr<diskimagefixture::MountSweeper> sweeper_;
};

TEST_F(SafeBoxProgramTest, AQuitWhileOpenUnmountsAndThePasswordShowsNowhere)
{
    // A process of the test's own shows a stand-in secret, so the watch is
    // seen to find what it looks for. It forks nothing (a child would show
    // the secret too) and lives until its input is closed, after the quit.
    const QByteArray canary = "canary-" + QByteArray::number(QCoreApplication::applicationPid());
    secretscan::ProcessWatch watch(secretscan::formsOf(kPassword) << canary);
    QProcess shown;
    shown.start(QStringLiteral("cat"), {QStringLiteral("-"), QString::fromLatin1(canary)});
    ASSERT_TRUE(shown.waitForStarted());
    Program program;
    startAndLogIn(program);
    ASSERT_TRUE(diskimagefixture::writeFile(mountPoint() + u'/' + kDocumentName, kDocumentText));

    ASSERT_TRUE(pressKeys(window_, QStringLiteral("ctrl+q")));
    ASSERT_TRUE(program.finished());
    EXPECT_EQ(program.process.exitCode(), 0) << crashRecord().toStdString();
    EXPECT_TRUE(platform::diskimage::attachedMountPoints(image()).isEmpty()) << "the quit left the SafeBox mounted";
    EXPECT_FALSE(QFileInfo::exists(mountPoint())) << "nor its mount folder";

    shown.closeWriteChannel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.state() == QProcess::NotRunning; }, kWaitMs));
    const QStringList found = watch.stop();
    ASSERT_FALSE(found.isEmpty()) << "the watch never saw the stand-in";
    EXPECT_EQ(found.size(), 1) << "processes that showed the password: " << found.join(u'\n').toStdString();
    EXPECT_TRUE(found.first().endsWith(QStringLiteral("cmdline: cat"))) << found.first().toStdString();
    EXPECT_EQ(secretscan::filesHolding(home(), secretscan::formsOf(kPassword)), QStringList())
        << "files that hold the password";
    EXPECT_EQ(secretscan::filesHolding(image(),
                  {kDocumentName.toUtf8(), QByteArrayLiteral("Quarterly"), QByteArrayLiteral("quarterly figures")}),
        QStringList())
        << "the image gives its document away";
}

TEST_F(SafeBoxProgramTest, AKilledRunLeavesItsMountToTheNextStartWhichUnmountsIt)
{
    {
        Program killed;
        startAndLogIn(killed);
        ASSERT_GT(diskimagefixture::serverOf(mountPoint()), 0);
        killed.process.kill();
        ASSERT_TRUE(killed.finished());
    }
    // The image's server is a process of its own and outlives the program.
    ASSERT_TRUE(isOpen()) << "nothing was left to clean up";

    Program next;
    const auto window = findWindow(QStringLiteral("Paperloft 2"));
    ASSERT_TRUE(window) << "the main window never showed";
    EXPECT_TRUE(QTest::qWaitFor([] { return platform::diskimage::attachedMountPoints(image()).isEmpty(); }, kWaitMs))
        << "the next start left the SafeBox mounted";
    EXPECT_EQ(diskimagefixture::serverOf(mountPoint()), 0);
    ASSERT_TRUE(pressKeys(*window, QStringLiteral("ctrl+q")));
    ASSERT_TRUE(next.finished());
    EXPECT_EQ(next.process.exitCode(), 0) << crashRecord().toStdString();
}

} // namespace
