/*
 * Exercises the logger's file output and the logging calls that feed it. Each test builds loggers
 * through the fixture, which stops every logger it made in TearDown, even after a failed
 * assertion. A test logs through the public calls, stops or flushes the logger so its queue
 * drains, and reads the file back record by record with the shared reading helpers. Some tests
 * reach further: the default logger through calls with no logger argument, a separate probe
 * process that exits with records still queued, and the application's log file at its size limit.
 * One test captures standard output and error while other threads are repeatedly interrupted by a
 * signal.
 */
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
#include <functional>
#include <map>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// Options for every file logger here. None of these loggers is given a viewer host, so with
// records kept until connected they all end up in the file.
constexpr uint32_t FileOnly = LoggerOptionKeepUntilConnected | LoggerOptionTLS;

class LoggerTest : public testing::Test {
protected:
    void TearDown() override
    {
        for (const auto &logger : loggers_)
            LoggerStop(logger.get());
        LoggerStop(nullptr);
    }

    // The logger is owned by `loggers_`, so the returned pointer stays valid until the fixture is
    // torn down.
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

struct ServiceCase {
    const char *name;
    uint32_t options;
    const char *serviceType;
    const char *serviceName;
    const char *sought;
};

class BrowsingNotice : public LoggerTest, public testing::WithParamInterface<ServiceCase> { };

// With network browsing asked for, the logger writes a record tagged "Logger" saying browsing is
// not available and naming, in parentheses, the service it would look for.
TEST_P(BrowsingNotice, NamesTheServiceLookedForAndSaysItIsUnavailable)
{
    const ServiceCase &row = GetParam();
    const QString path = logPath();
    Logger *logger = fileLogger(path, row.options | LoggerOptionBrowseNetwork);
    // A null type leaves the service unset. The last case passes an empty type with a name and
    // expects the usual TLS type with that name in quotes.
    if (row.serviceType)
        LoggerSetBonjourService(logger, QString::fromUtf8(row.serviceType), QString::fromUtf8(row.serviceName));
    LogTextTo(logger, QStringLiteral("t"), 1, QStringLiteral("text"));
    LoggerStop(logger);

    const auto records = readLogFile(path);
    const auto notice = std::find_if(records.begin(), records.end(),
        [](const ReadRecord &record) { return record.tag == QStringLiteral("Logger"); });
    ASSERT_NE(notice, records.end());
    EXPECT_TRUE(notice->text.contains(QStringLiteral("not available")));
    EXPECT_TRUE(notice->text.contains(QStringLiteral("(%1)").arg(QString::fromUtf8(row.sought))))
        << notice->text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Services, BrowsingNotice,
    testing::Values(ServiceCase {"UsualTypeWithTls", FileOnly, nullptr, nullptr, "_logviewer-ssl._tcp"},
        ServiceCase {"UsualTypeWithoutTls", LoggerOptionKeepUntilConnected, nullptr, nullptr, "_logviewer._tcp"},
        ServiceCase {"ConfiguredTypeAndName", FileOnly, "_desk-log._tcp", "Desk", "_desk-log._tcp named \"Desk\""},
        ServiceCase {"ConfiguredNameOnly", FileOnly, "", "Desk", "_logviewer-ssl._tcp named \"Desk\""}),
    [](const auto &info) { return std::string(info.param.name); });

// Logging after a stop opens the file again and begins with a fresh client-information record.
// Sequences continue across the stop: the three entries take 1 to 3, so the marker is 4.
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
    // Flushed before the switch so that the first line is written to the first file, not carried
    // into the second.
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
    // 4 threads of 500 records give 2000. Sorted, their sequences must be exactly 1 to 2000, with
    // none lost or repeated.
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
    // Makes this logger the default, so LogCGImage, which takes no logger, writes to the same file
    // as the third record.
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
    // The first 11 bytes of a second marker stand for a write cut short. The expected types show
    // that fragment gone and the new client information following the whole marker.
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
    // The file is read at once, without a stop, so flushing must not return before the file holds
    // all 100 records.
    LoggerFlushQueue(logger, false);
    EXPECT_EQ(entrySequences(readLogFile(path), QStringLiteral("flush")).size(), 100u);
}

// What one logging call must have written: the record's type, its parts'
// keys in order, and the message it carries.
struct VariantCase {
    const char *name;
    // Logs once, to `logger` or to the default logger, which is `logger` too.
    std::function<void(Logger *logger)> log;
    uint32_t type;
    std::vector<uint8_t> keys;
    // Empty for a record without a message part; a null text for one whose
    // text is not known in advance (a marker's date).
    QByteArray message;
};

const QString kTag = QStringLiteral("Variant");
const QByteArray kBinary("\x00\x01\xFE", 3);
// Not a real PNG: the message part's type follows the call that logged it, not the bytes.
const QByteArray kImage("\x89PNG fake image bytes");
// Expands into three arguments, the file, line and function, for the calls that take a location.
#define AT "Widget.cpp", 42, "draw"

// The part keys of an entry in the order they are written. The located form adds three keys before
// the last.
const std::vector<uint8_t> kEntryKeys {1, 3, 4, 0, 10, 5, 6, 7};
const std::vector<uint8_t> kLocatedEntryKeys {1, 3, 4, 0, 10, 5, 6, 11, 12, 13, 7};

// Calls without a logger argument go to the default logger, which the test sets to the file
// logger. LogTextWithLocation writes its text unformatted, so "%d" stays literal, and a null text
// still yields a message part with empty bytes. A group without a title, and a group end, write no
// message part at all.
const VariantCase kVariants[] = {
    {"MessageArgs", [](Logger *) { LogMessageArgs(kTag, 1, QStringLiteral("n %d"), {3}); }, LogRecordEntry, kEntryKeys,
        "n 3"},
    {"MessageToArgs", [](Logger *l) { LogMessageToArgs(l, kTag, 1, QStringLiteral("n %@"), {QStringLiteral("x")}); },
        LogRecordEntry, kEntryKeys, "n x"},
    {"MessageWithLocationArgs", [](Logger *) { LogMessageWithLocationArgs(AT, kTag, 1, QStringLiteral("n %d"), {4}); },
        LogRecordEntry, kLocatedEntryKeys, "n 4"},
    {"MessageToWithLocation", [](Logger *l) { LogMessageToWithLocation(l, AT, kTag, 1, QStringLiteral("n %d"), 5); },
        LogRecordEntry, kLocatedEntryKeys, "n 5"},
    {"TextWithLocation", [](Logger *) { LogTextWithLocation(AT, kTag, 1, QStringLiteral("finished %d")); },
        LogRecordEntry, kLocatedEntryKeys, "finished %d"},
    {"TextWithLocationOfNullText", [](Logger *) { LogTextWithLocation(AT, kTag, 1, QString()); }, LogRecordEntry,
        kLocatedEntryKeys, ""},
    {"Binary", [](Logger *) { LogBinary(kTag, 1, kBinary); }, LogRecordEntry, kEntryKeys, kBinary},
    {"BinaryWithLocation", [](Logger *) { LogBinaryWithLocation(AT, kTag, 1, kBinary); }, LogRecordEntry,
        kLocatedEntryKeys, kBinary},
    {"ImageWithLocation", [](Logger *) { LogImageWithLocation(AT, kTag, 1, 3, 2, kImage); }, LogRecordEntry,
        {1, 3, 4, 0, 10, 5, 6, 8, 9, 11, 12, 13, 7}, kImage},
    {"BeginGroup", [](Logger *) { LogBeginGroup(QStringLiteral("group %d"), 2); }, LogRecordGroupStart,
        {1, 3, 4, 0, 10, 7}, "group 2"},
    {"BeginGroupTo", [](Logger *l) { LogBeginGroupTo(l, QStringLiteral("plain")); }, LogRecordGroupStart,
        {1, 3, 4, 0, 10, 7}, "plain"},
    {"BeginGroupWithoutTitle", [](Logger *l) { LogBeginGroupTo(l, QString()); }, LogRecordGroupStart, {1, 3, 4, 0, 10},
        {}},
    {"EndGroup", [](Logger *) { LogEndGroup(); }, LogRecordGroupEnd, {1, 3, 4, 0, 10}, {}},
    {"EndGroupTo", [](Logger *l) { LogEndGroupTo(l); }, LogRecordGroupEnd, {1, 3, 4, 0, 10}, {}},
    {"Mark", [](Logger *) { LogMark(QStringLiteral("here")); }, LogRecordMarker, {1, 3, 4, 0, 7, 10}, "here"},
    {"MarkOfNow", [](Logger *) { LogMark(QString()); }, LogRecordMarker, {1, 3, 4, 0, 7, 10}, QByteArray()},
};
#undef AT

class LogVariants : public LoggerTest, public testing::WithParamInterface<VariantCase> { };

TEST_P(LogVariants, WriteTheirRecordToTheLogFile)
{
    const VariantCase &row = GetParam();
    const QString path = logPath();
    Logger *logger = fileLogger(path);
    LoggerSetDefaultLogger(loggers_.back());
    row.log(logger);
    LoggerStop(logger);

    const auto records = readLogFile(path);
    ASSERT_EQ(typesOf(records), (std::vector<uint32_t> {LogRecordClientInfo, row.type}));
    const ReadRecord &record = records[1];
    std::vector<uint8_t> keys;
    for (const LogRecordPart &part : record.parts)
        keys.push_back(part.key);
    EXPECT_EQ(keys, row.keys);
    EXPECT_EQ(record.sequence, 1u);
    // Expected values of the integer and text parts. The record-type and sequence parts must agree
    // with the row and with sequence 1, since this is the first logged record after client
    // information.
    const std::map<uint8_t, uint64_t> integers {{LogPartLevel, 1}, {LogPartLine, 42}, {LogPartImageWidth, 3},
        {LogPartImageHeight, 2}, {LogPartRecordType, row.type}, {LogPartSequence, 1}};
    const std::map<uint8_t, QByteArray> texts {
        {LogPartTag, kTag.toUtf8()}, {LogPartFile, "Widget.cpp"}, {LogPartFunction, "draw"}};
    for (const LogRecordPart &part : record.parts) {
        SCOPED_TRACE(int(part.key));
        if (integers.count(part.key)) {
            EXPECT_EQ(part.integer, integers.at(part.key));
        } else if (texts.count(part.key)) {
            EXPECT_EQ(part.bytes, texts.at(part.key));
        } else if (part.key == LogPartMessage) {
            // The expected part type is chosen by comparing the row's message with the two byte
            // constants; any other message is a string.
            const uint8_t expectedType = row.message == kImage ? LogPartImage
                : row.message == kBinary                       ? LogPartBinary
                                                               : LogPartString;
            EXPECT_EQ(part.type, expectedType);
            // A null message marks the marker of now, whose text is a date; it is only required to
            // be non-empty.
            if (row.message.isNull()) {
                EXPECT_FALSE(part.bytes.isEmpty());
            } else {
                EXPECT_EQ(part.bytes, row.message);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, LogVariants, testing::ValuesIn(kVariants), [](const auto &info) { return std::string(info.param.name); });

TEST_F(LoggerTest, GroupEndsAreNotPrintedWhileLoggingToTheConsole)
{
    const QString path = logPath();
    Logger *logger = fileLogger(path);
    LogEndGroupTo(logger);
    LoggerFlushQueue(logger, false);
    // The console option alone is set, so the group end logged next is skipped and never reaches
    // the file.
    LoggerSetOptions(logger, LoggerOptionConsole);
    LogEndGroupTo(logger);
    LoggerSetOptions(logger, FileOnly);
    LogMarkTo(logger, QStringLiteral("after"));
    LoggerStop(logger);

    const auto records = readLogFile(path);
    ASSERT_EQ(typesOf(records), (std::vector<uint32_t> {LogRecordClientInfo, LogRecordGroupEnd, LogRecordMarker}));
    // The skipped group end took no sequence number.
    EXPECT_EQ(records[2].sequence, 2u);
}

TEST_F(LoggerTest, RecordsQueuedAtExitAreWrittenBeforeTheProcessEnds)
{
    const QString path = logPath();
    QProcess probe;
    // LOGGER_EXIT_PROBE is a helper program whose path is given to the build. It receives the log
    // path and a count of 3000 records, which must all be in the file once it exits with status 0.
    probe.start(QStringLiteral(LOGGER_EXIT_PROBE), {path, QStringLiteral("3000")});
    ASSERT_TRUE(probe.waitForFinished(60000));
    ASSERT_EQ(probe.exitCode(), 0);

    const auto records = readLogFile(path);
    EXPECT_EQ(entrySequences(records, QStringLiteral("probe")).size(), 3000u);
    const auto console = std::find_if(records.begin(), records.end(),
        [](const ReadRecord &record) { return record.tag == QStringLiteral("console"); });
    ASSERT_NE(console, records.end());
    // The non-ASCII text checks that the console record keeps its UTF-8 through the exit path.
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
    // The payload is size minus 12. The assertion below checks that the finished record is exactly
    // `size` bytes, so this record's framing must come to 12 bytes.
    builder.addData(LogPartMessage, QByteArray(size - 12, 'x'));
    return builder.record();
}

TEST_P(LogFileRotation, RemovesTheFileOnceItHasReachedItsLimit)
{
    // The application's log file lies under the temporary home's local data folder, so the test
    // never touches a real log.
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
    // Setting up for the application opens that file. One byte below LogFileRemovalSize the old
    // content must be kept and appended to; at the limit the old file is removed first.
    ASSERT_TRUE(LoggerSetUpForApplication(&error)) << error.toStdString();
    platform::log(QStringLiteral("Platform"), 0, QStringLiteral("from below"));
    LoggerStop(nullptr);

    const QByteArray content = fileBytes(path);
    EXPECT_EQ(content.startsWith(existing), !GetParam().removed);
    // When the old file is kept, the new client information must begin right after its bytes.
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
    // No SA_RESTART flag, so a blocking call the signal interrupts returns EINTR instead of
    // resuming. The previous handler is saved here and restored by the destructor.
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
        // Every task listed under /proc/self/task except the calling thread gets SIGUSR1 through
        // tgkill. Tasks appearing or ending during the scan are not guarded against.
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

// Writes until every byte is out, retrying after EINTR and after short writes, since a pipe may
// accept only part of a large write.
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

// Joins the texts of all console records in file order, requiring each to be at level 1.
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
    // Started before writing, so capture is already running when the first bytes reach standard
    // output.
    LoggerStart(logger);
    ThreadInterrupter interrupter;

    // Characters of two, three and four bytes, so that reads of 1000 bytes cut through them.
    const QString piece = QStringLiteral("é€😀ab");
    const QString toError = QStringLiteral("to standard error: ✓");
    writeAllTo(STDERR_FILENO, toError.toUtf8());
    QString expected;
    for (int round = 0; round < 40; ++round) {
        // The piece is 11 bytes of UTF-8. An even round writes 3000 copies, 33000 bytes, far
        // beyond one 1000-byte read; an odd round writes 7 copies, 77 bytes. Both sizes are
        // interrupted in turn.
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
    // Where standard error's text falls among the output is not fixed, so it is found and cut out,
    // and the rest must equal the standard output text exactly.
    const qsizetype errorAt = captured.indexOf(toError);
    ASSERT_GE(errorAt, 0);
    captured.remove(errorAt, toError.size());
    // The size comparison gives a short failure message; the full comparison then avoids printing
    // two very long strings.
    EXPECT_EQ(captured.size(), expected.size());
    EXPECT_TRUE(captured == expected) << "the captured text differs";
}

} // namespace
