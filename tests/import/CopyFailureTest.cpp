/*
 * Imports a dropped folder holding an ordinary file and a named pipe named like a document. It
 * expects the file to be imported, the pipe to be listed as lost, and a log line giving the
 * reason. The fixture installs a logger that buffers to a file in the test home and makes it the
 * default logger, so the import code's messages land there. Both the flat mode and the
 * folder-keeping mode are run.
 */
#include "ImportRunFixture.h"

#include "logger/LogBufferFile.h"
#include "logger/LogRecord.h"
#include "logger/Logger.h"

#include <sys/stat.h>

namespace {

struct CopyFailureCase {
    const char *name;
    bool keepFolders;
};

// A file the walk accepts but whose copy fails: a named pipe with a
// document's name, inside a dropped folder.
class CopyFailureTest : public ImportRunFixture, public testing::WithParamInterface<CopyFailureCase> {
protected:
    void SetUp() override
    {
        ImportRunFixture::SetUp();
        logger_ = LoggerInit();
        LoggerSetOptions(logger_.get(), 0);
        LoggerSetBufferFile(logger_.get(), logPath());
        // Made the default so the import code logs to this file.
        LoggerSetDefaultLogger(logger_);
    }

    void TearDown() override
    {
        // Stopped before the base teardown, which can remove the home that holds the log.
        LoggerStop(logger_.get());
        ImportRunFixture::TearDown();
    }

    QString logPath() const { return home() + QStringLiteral("/import.log"); }

    QString loggedText()
    {
        // Flushing first puts records still queued into the file before it is read.
        LoggerFlushQueue(logger_.get(), false);
        QString text;
        for (const QByteArray &record : readLogFileRecords(logPath()))
            text += logRecordConsoleText(record) + QLatin1Char('\n');
        return text;
    }

    std::shared_ptr<Logger> logger_;
};

TEST_P(CopyFailureTest, FailedCopyIsListedAndLoggedWithItsReason)
{
    const QString folder = makeFolder(QStringLiteral("in/A"));
    makeFile(QStringLiteral("in/A/good.txt"));
    const QString pipe = folder + QStringLiteral("/pipe.txt");
    // mkfifo returns 0 on success, and the pipe passes the walk only because of its .txt name.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    expectOneKeptOneLost(GetParam().keepFolders, folder, QStringLiteral("good.txt"), pipe);
    const QString logged = loggedText();
    EXPECT_TRUE(logged.contains(pipe + QStringLiteral(" is not imported: the source is not a regular file")))
        << logged.toStdString();
}

// The name generator turns the cases into test names Flat and KeepingFolders.
INSTANTIATE_TEST_SUITE_P(Imports, CopyFailureTest,
    testing::Values(CopyFailureCase {"Flat", false}, CopyFailureCase {"KeepingFolders", true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
