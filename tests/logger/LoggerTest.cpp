#include "logger/Logger.h"
#include "logger/LogBufferFile.h"
#include "logger/LogFile.h"

#include "LogReading.h"
#include "platform/foundation/Log.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint32_t FileOnly = LoggerOptionKeepUntilConnected | LoggerOptionTLS;

class LoggerTest : public testing::Test {
protected:
    void TearDown() override
    {
        for (const auto &logger : loggers_)
            LoggerStop(logger.get());
        LoggerStop(nullptr);
    }

    Logger *fileLogger(const QString &path, uint32_t options = FileOnly)
    {
        loggers_.push_back(LoggerInit());
        Logger *logger = loggers_.back().get();
        LoggerSetOptions(logger, options);
        LoggerSetBufferFile(logger, path);
        return logger;
    }

    QString logPath(const QString &name = QStringLiteral("test.log")) const
    {
        return QDir(testsupport::homePath()).filePath(name);
    }

    std::vector<std::shared_ptr<Logger>> loggers_;
};

TEST_F(LoggerTest, OptionsDefaultToNoBrowsingAndConsoleTurnsCaptureOff)
{
    auto logger = LoggerInit();
    EXPECT_EQ(LoggerGetOptions(logger.get()), 0x3Au);
    LoggerSetOptions(logger.get(), 0x21);
    EXPECT_EQ(LoggerGetOptions(logger.get()), 0x01u);
    LoggerStop(logger.get());
}

TEST_F(LoggerTest, BrowsingForViewersIsOnlyNotedAsUnavailable)
{
    const QString path = logPath();
    Logger *logger = fileLogger(path, FileOnly | LoggerOptionBrowseNetwork);
    LogTextTo(logger, QStringLiteral("t"), 1, QStringLiteral("text"));
    LoggerStop(logger);

    const auto records = readLogFile(path);
    const auto notice = std::find_if(records.begin(), records.end(),
        [](const ReadRecord &record) { return record.tag == QStringLiteral("Logger"); });
    ASSERT_NE(notice, records.end());
    EXPECT_TRUE(notice->text.contains(QStringLiteral("not available")));
}

TEST_F(LoggerTest, EachOpeningOfTheFileBeginsWithClientInformation)
{
    const QString path = logPath();
    Logger *logger = fileLogger(path);
    LogMessageTo(logger, QStringLiteral("first"), 1, QStringLiteral("one %d"), 1);
    LogTextTo(logger, QStringLiteral("first"), 0, QStringLiteral("two"));
    LoggerStop(logger);
    LogBinaryTo(logger, QStringLiteral("second"), 1, QByteArray("\x00\x01", 2));
    LogMarkTo(logger, QStringLiteral("mark"));
    LoggerStop(logger);

    const auto records = readLogFile(path);
    EXPECT_EQ(typesOf(records),
        (std::vector<uint32_t> {LogRecordClientInfo, LogRecordEntry, LogRecordEntry, LogRecordClientInfo,
            LogRecordEntry, LogRecordMarker}));
    EXPECT_EQ(records[1].text, QStringLiteral("one 1"));
    EXPECT_EQ(records[1].level, 1);
    EXPECT_EQ(records[2].level, 0);
    EXPECT_EQ(records[4].data, QByteArray("\x00\x01", 2));
    EXPECT_EQ(records[5].text, QStringLiteral("mark"));
    EXPECT_EQ(records[5].sequence, 4u);
}

TEST_F(LoggerTest, ANewFileWhileRunningIsBegunWithClientInformation)
{
    const QString first = logPath(QStringLiteral("first.log"));
    const QString second = logPath(QStringLiteral("second.log"));
    Logger *logger = fileLogger(first);
    LogTextTo(logger, QStringLiteral("t"), 1, QStringLiteral("into the first"));
    LoggerFlushQueue(logger, false);
    LoggerSetBufferFile(logger, second);
    LogTextTo(logger, QStringLiteral("t"), 1, QStringLiteral("into the second"));
    LoggerStop(logger);

    const auto firstRecords = readLogFile(first);
    const auto secondRecords = readLogFile(second);
    ASSERT_EQ(typesOf(firstRecords), (std::vector<uint32_t> {LogRecordClientInfo, LogRecordEntry}));
    ASSERT_EQ(typesOf(secondRecords), (std::vector<uint32_t> {LogRecordClientInfo, LogRecordEntry}));
    EXPECT_EQ(secondRecords[1].text, QStringLiteral("into the second"));
}

TEST_F(LoggerTest, EveryRecordQueuedBeforeStopReachesTheFile)
{
    const QString path = logPath();
    Logger *logger = fileLogger(path);
    constexpr int threads = 4;
    constexpr int perThread = 500;
    std::vector<std::thread> writers;
    for (int thread = 0; thread < threads; ++thread) {
        writers.emplace_back([logger, thread] {
            for (int index = 0; index < perThread; ++index)
                LogMessageTo(logger, QStringLiteral("load"), 1, QStringLiteral("%d-%d"), thread, index);
        });
    }
    for (auto &writer : writers)
        writer.join();
    LoggerStop(logger);

    std::vector<uint32_t> sequences = entrySequences(readLogFile(path), QStringLiteral("load"));
    std::sort(sequences.begin(), sequences.end());
    ASSERT_EQ(sequences.size(), size_t(threads * perThread));
    for (size_t index = 0; index < sequences.size(); ++index)
        EXPECT_EQ(sequences[index], index + 1);
}

TEST_F(LoggerTest, LargeRecordsAndImagesAreWrittenWhole)
{
    const QString path = logPath();
    Logger *logger = fileLogger(path);
    const QByteArray large(5000, 'L');
    LogBinaryTo(logger, QStringLiteral("big"), 1, large);
    LoggerSetDefaultLogger(loggers_.back());
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    LogCGImage(QStringLiteral("picture"), 1, image);
    LoggerStop(logger);

    const auto records = readLogFile(path);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].data, large);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(records[2].data, "PNG"));
    EXPECT_EQ(decoded.size(), QSize(3, 2));
}

TEST_F(LoggerTest, ARecordCutShortByACrashIsRemovedBeforeAppending)
{
    const QByteArray whole = makeLogMarkerRecord(LogRecordStamp::now(7), QStringLiteral("before"));
    const QString path = testsupport::writeFile(QStringLiteral("cut.log"), whole + whole.left(11));
    Logger *logger = fileLogger(path);
    LogTextTo(logger, QStringLiteral("after"), 1, QStringLiteral("appended"));
    LoggerStop(logger);

    const auto records = readLogFile(path);
    EXPECT_EQ(typesOf(records), (std::vector<uint32_t> {LogRecordMarker, LogRecordClientInfo, LogRecordEntry}));
}

TEST_F(LoggerTest, FlushQueueWaitsUntilTheFileHasTheRecords)
{
    const QString path = logPath();
    Logger *logger = fileLogger(path);
    for (int index = 0; index < 100; ++index)
        LogMessageTo(logger, QStringLiteral("flush"), 1, QStringLiteral("%d"), index);
    LoggerFlushQueue(logger, false);
    EXPECT_EQ(entrySequences(readLogFile(path), QStringLiteral("flush")).size(), 100u);
}

TEST_F(LoggerTest, RecordsQueuedAtExitAreWrittenBeforeTheProcessEnds)
{
    const QString path = logPath();
    QProcess probe;
    probe.start(QStringLiteral(LOGGER_EXIT_PROBE), {path, QStringLiteral("3000")});
    ASSERT_TRUE(probe.waitForFinished(60000));
    ASSERT_EQ(probe.exitCode(), 0);

    const auto records = readLogFile(path);
    EXPECT_EQ(entrySequences(records, QStringLiteral("probe")).size(), 3000u);
    const auto console = std::find_if(records.begin(), records.end(),
        [](const ReadRecord &record) { return record.tag == QStringLiteral("console"); });
    ASSERT_NE(console, records.end());
    EXPECT_EQ(console->text, QStringLiteral("leaving with ünïcödé"));
    EXPECT_EQ(console->level, 1);
}

struct RotationCase {
    const char *name;
    qint64 existingSize;
    bool removed;
};

class LogFileRotation : public testing::TestWithParam<RotationCase> {
protected:
    void TearDown() override { LoggerStop(nullptr); }
};

// A log file of exactly `size` bytes made of one record.
QByteArray logFileOfSize(qint64 size)
{
    LogRecordBuilder builder;
    builder.addData(LogPartMessage, QByteArray(size - 12, 'x'));
    return builder.record();
}

TEST_P(LogFileRotation, RemovesTheFileOnceItHasReachedItsLimit)
{
    const QString path = LoggerLogFilePath();
    EXPECT_EQ(path,
        QDir(testsupport::homePath())
            .filePath(QStringLiteral(".local/share/com.quenwick.paperloft2/Logs/Paperloft 2.log")));
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray existing = logFileOfSize(GetParam().existingSize);
    ASSERT_EQ(existing.size(), GetParam().existingSize);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(existing);
    file.close();

    QString error;
    ASSERT_TRUE(LoggerSetUpForApplication(&error)) << error.toStdString();
    platform::log(QStringLiteral("Platform"), 0, QStringLiteral("from below"));
    LoggerStop(nullptr);

    const QByteArray content = fileBytes(path);
    EXPECT_EQ(content.startsWith(existing), !GetParam().removed);
    const auto records = readWholeRecords(GetParam().removed ? content : content.mid(existing.size()));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().type, uint32_t(LogRecordClientInfo));
    EXPECT_EQ(entrySequences(records, QStringLiteral("Platform")).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LogFileRotation,
    testing::Values(RotationCase {"JustBelowTheLimit", LogFileRemovalSize - 1, false},
        RotationCase {"AtTheLimit", LogFileRemovalSize, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Interrupts every other thread of the process with a signal whose handler
// does not restart system calls, so that their reads, writes and waits fail with EINTR.
class ThreadInterrupter {
public:
    ThreadInterrupter()
    {
        struct sigaction action { };
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &previous_);
    }
    ~ThreadInterrupter() { sigaction(SIGUSR1, &previous_, nullptr); }

    void interruptOthers()
    {
        const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
        DIR *tasks = opendir("/proc/self/task");
        ASSERT_NE(tasks, nullptr);
        while (dirent *entry = readdir(tasks)) {
            const pid_t thread = atoi(entry->d_name);
            if (thread > 0 && thread != self)
                syscall(SYS_tgkill, getpid(), thread, SIGUSR1);
        }
        closedir(tasks);
    }

private:
    struct sigaction previous_ { };
};

void writeAllTo(int descriptor, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.constData() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        ASSERT_GT(count, 0);
        written += count;
    }
}

QString capturedText(const std::vector<ReadRecord> &records)
{
    QString text;
    for (const ReadRecord &record : records) {
        if (record.tag == QStringLiteral("console")) {
            EXPECT_EQ(record.level, 1);
            text += record.text;
        }
    }
    return text;
}

TEST_F(LoggerTest, CapturedOutputKeepsNonAsciiTextAndSurvivesInterruptions)
{
    const QString path = logPath();
    Logger *logger = fileLogger(path, FileOnly | LoggerOptionCaptureOutput);
    LoggerStart(logger);
    ThreadInterrupter interrupter;

    // Characters of two, three and four bytes, so that reads of 1000 bytes cut through them.
    const QString piece = QStringLiteral("é€😀ab");
    const QString toError = QStringLiteral("to standard error: ✓");
    writeAllTo(STDERR_FILENO, toError.toUtf8());
    QString expected;
    for (int round = 0; round < 40; ++round) {
        const QString text = piece.repeated(round % 2 == 0 ? 3000 : 7);
        expected += text;
        writeAllTo(STDOUT_FILENO, text.toUtf8());
        interrupter.interruptOthers();
    }
    // A character written in two halves.
    writeAllTo(STDOUT_FILENO, QByteArray("\xF0\x9F"));
    interrupter.interruptOthers();
    writeAllTo(STDOUT_FILENO, QByteArray("\x98\x80 end"));
    expected += QStringLiteral("😀 end");
    LoggerStop(logger);

    // The two streams are read side by side; standard error's one line lies somewhere in between.
    QString captured = capturedText(readLogFile(path));
    const qsizetype errorAt = captured.indexOf(toError);
    ASSERT_GE(errorAt, 0);
    captured.remove(errorAt, toError.size());
    EXPECT_EQ(captured.size(), expected.size());
    EXPECT_TRUE(captured == expected) << "the captured text differs";
}

} // namespace
