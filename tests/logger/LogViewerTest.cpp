/*
 * Exercises the logger's TLS connection to a log viewer on the loopback address. TestViewer is an
 * SSL server that keeps the bytes of each accepted connection, counts handshakes, and can abort
 * its first connection after a given number of bytes. runUntil pumps the Qt event loop, because
 * the viewer's sockets only receive data through events, and on each pass it can also prod the
 * logger. The fixture makes a throwaway self-signed certificate with the openssl command and
 * restores the process-wide default SSL configuration after each test. Its loggers keep every
 * record in a file while they try to reach the viewer.
 */
#include "logger/Logger.h"

#include "LogReading.h"
#include "testsupport/TempHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A log viewer on the loopback address that keeps what each connection sent,
// and can cut its first connection after a number of bytes.
class TestViewer {
public:
    // The viewer does not ask the logger for a certificate, so peer verification is off on its
    // side. Handshakes are counted when they start, failed ones included. acceptConnections runs
    // only for connections that QSslServer has made pending, which is why an empty `streams` means
    // no connection with an unverified viewer was completed.
    bool listen(const QSslCertificate &certificate, const QSslKey &key, quint16 port = 0)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificate);
        configuration.setPrivateKey(key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(configuration);
        QObject::connect(&server_, &QSslServer::startedEncryptionHandshake, [this] { ++handshakes; });
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] { acceptConnections(); });
        return server_.listen(QHostAddress::LocalHost, port);
    }

    quint16 port() const { return server_.serverPort(); }

    std::vector<QByteArray> streams;
    std::vector<bool> ended;
    int handshakes = 0;
    // -1 turns cutting off; otherwise the first connection is aborted once it has received at
    // least this many bytes.
    qsizetype dropFirstAfter = -1;

private:
    void acceptConnections()
    {
        while (server_.hasPendingConnections()) {
            QTcpSocket *socket = server_.nextPendingConnection();
            // Each connection gets the next slot by index. The lambdas capture the index rather
            // than references into the vectors, since the vectors grow as later connections
            // arrive.
            const size_t index = streams.size();
            streams.emplace_back();
            ended.push_back(false);
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, index] {
                streams[index] += socket->readAll();
                // Only connection 0 is cut; abort drops the socket at once, so the logger sees the
                // connection fail partway through a send.
                if (index == 0 && dropFirstAfter >= 0 && streams[index].size() >= dropFirstAfter)
                    socket->abort();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, [this, index] { ended[index] = true; });
        }
    }

    QSslServer server_;
};

// Runs the event loop until `done` holds; false when it did not within a generous limit.
bool runUntil(const std::function<bool()> &done, const std::function<void()> &eachPass = {})
{
    // Allows 60 seconds in total. Each pass first runs `eachPass`, then processes events for up to
    // 20 milliseconds.
    QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        if (eachPass)
            eachPass();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class LogViewerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip inside SetUp also skips the test body, so every test here needs the openssl
        // command.
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            GTEST_SKIP() << "the openssl command is needed to make a test certificate";
        const QDir home(testsupport::homePath());
        const QString certificatePath = home.filePath(QStringLiteral("viewer.crt"));
        const QString keyPath = home.filePath(QStringLiteral("viewer.key"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                keyPath, QStringLiteral("-out"), certificatePath});
        ASSERT_TRUE(openssl.waitForFinished(30000));
        ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
        certificate_ = QSslCertificate::fromPath(certificatePath).value(0);
        QFile keyFile(keyPath);
        ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
        // The key file is read as PEM, QSslKey's default encoding, with the algorithm given as
        // elliptic curve to match the key openssl was asked for.
        key_ = QSslKey(keyFile.readAll(), QSsl::Ec);
        ASSERT_FALSE(certificate_.isNull());
        ASSERT_FALSE(key_.isNull());
        ASSERT_TRUE(viewer_.listen(certificate_, key_));
        // Saved because trustTheViewer changes the process-wide default; TearDown puts it back so
        // no test trusts another test's certificate.
        savedConfiguration_ = QSslConfiguration::defaultConfiguration();
        logPath_ = home.filePath(QStringLiteral("viewer-test.log"));
    }

    void TearDown() override
    {
        if (logger_)
            LoggerStop(logger_.get());
        LoggerStop(nullptr);
        QSslConfiguration::setDefaultConfiguration(savedConfiguration_);
    }

    // Adds the self-signed certificate as a CA to the default configuration, so a logger started
    // afterwards can verify the viewer. Tests that skip this call see verification fail.
    void trustTheViewer()
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificate(certificate_);
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

    // A logger sending to the test's viewer, or to `port` on the loopback.
    Logger *startLogger(quint16 port = 0)
    {
        logger_ = LoggerInit();
        LoggerSetOptions(logger_.get(), LoggerOptionKeepUntilConnected | LoggerOptionTLS);
        LoggerSetBufferFile(logger_.get(), logPath_);
        // A port of 0 means the fixture's own viewer.
        LoggerSetViewerHost(logger_.get(), QStringLiteral("127.0.0.1"), port ? port : viewer_.port());
        return LoggerStart(logger_.get());
    }

    // A record of a couple of hundred bytes, so that a few of them fill a send.
    uint32_t logOne(int index)
    {
        // The 150-character padding makes each record a couple of hundred bytes. The return value
        // is the record's expected sequence: index 0 is record 1.
        LogMessageTo(
            logger_.get(), QStringLiteral("viewer"), 1, QStringLiteral("record %d %@"), index, QString(150, u'v'));
        return uint32_t(index + 1);
    }

    QSslCertificate certificate_;
    QSslKey key_;
    TestViewer viewer_;
    QSslConfiguration savedConfiguration_;
    QString logPath_;
    std::shared_ptr<Logger> logger_;
};

bool fileHasRecord(const QString &path, const std::function<bool(const ReadRecord &)> &matches)
{
    qsizetype consumed = 0;
    // Only whole records are read; `consumed` reports how far they reach and is not used further.
    for (const QByteArray &record : splitLogRecords(fileBytes(path), &consumed)) {
        if (matches(readRecord(record)))
            return true;
    }
    return false;
}

// Whether the log file holds a refusal of the viewer whose text holds `why`.
bool refusalLogged(const QString &path, const QString &why)
{
    return fileHasRecord(path, [&](const ReadRecord &record) {
        return record.tag == QStringLiteral("Logger") && record.level == 0
            && record.text.contains(QStringLiteral("Cannot connect to the log viewer"))
            && record.text.contains(why, Qt::CaseInsensitive);
    });
}

TEST_F(LogViewerTest, AViewerWhoseCertificateDoesNotVerifyIsRefused)
{
    Logger *logger = startLogger();
    for (int index = 0; index < 20; ++index)
        logOne(index);
    // On a loaded machine a handshake may run out of time first; the logger
    // tries again, and the refusal that counts is the one naming the certificate.
    const auto refusalLogged = [&] { return ::refusalLogged(logPath_, QStringLiteral("certificate")); };
    // Each pass flushes the logger's queue, so records, the refusal among them, reach the file
    // before the next check.
    ASSERT_TRUE(runUntil(refusalLogged, [&] { LoggerFlushQueue(logger, false); }))
        << "no refusal naming the certificate was logged";
    LoggerStop(logger);

    EXPECT_GE(viewer_.handshakes, 1);
    // The handshake started but no connection was accepted, which is the refusal seen from the
    // viewer's side.
    EXPECT_TRUE(viewer_.streams.empty()) << "a connection was completed with an unverified viewer";
    const auto records = readLogFile(logPath_);
    // All 20 records are still in the file, though none reached the viewer.
    EXPECT_EQ(entrySequences(records, QStringLiteral("viewer")).size(), 20u);
}

// A viewer that is not there at the first try and then refuses for its
// certificate: the second reason is news and is logged too.
TEST_F(LogViewerTest, ARefusalForAnotherReasonIsLoggedAgain)
{
    // Binds port 0 to obtain a free port and closes it at once. The first connection attempt is
    // then refused by the system, and the logged reason contains "refused".
    QTcpServer placeholder;
    ASSERT_TRUE(placeholder.listen(QHostAddress::LocalHost, 0));
    const quint16 port = placeholder.serverPort();
    placeholder.close();
    Logger *logger = startLogger(port);
    logOne(0);
    ASSERT_TRUE(runUntil([&] { return ::refusalLogged(logPath_, QStringLiteral("refused")); },
        [&] { LoggerFlushQueue(logger, false); }));

    TestViewer untrusted;
    // Another process may take the port between the close and this listen; the test then skips
    // rather than fails.
    if (!untrusted.listen(certificate_, key_, port))
        GTEST_SKIP() << "the port " << port << " was taken meanwhile";
    EXPECT_TRUE(runUntil([&] { return ::refusalLogged(logPath_, QStringLiteral("certificate")); },
        [&] { LoggerFlushQueue(logger, false); }))
        << "only the first refusal was logged";
    LoggerStop(logger);
}

TEST_F(LogViewerTest, ADroppedConnectionLeavesOnlyWholeRecordsAndIsResumedWithWholeRecords)
{
    trustTheViewer();
    // 100 bytes is less than the first few records together, so the cut falls inside the stream's
    // opening records.
    viewer_.dropFirstAfter = 100;
    startLogger();
    uint32_t last = 0;
    for (int index = 0; index < 30; ++index)
        last = logOne(index);
    int next = 30;
    // True once a second connection exists and carries the most recently logged record. Each pass
    // logs one more, so `last` keeps moving and the wait ends only when the resumed connection has
    // caught up.
    const auto resumed = [&] {
        if (viewer_.streams.size() < 2)
            return false;
        const auto records = splitLogRecords(viewer_.streams[1]);
        return std::any_of(records.begin(), records.end(),
            [&](const QByteArray &record) { return logRecordSequenceNumber(record) == last; });
    };
    ASSERT_TRUE(runUntil(resumed, [&] { last = logOne(next++); }));
    LoggerStop(logger_.get());
    // Waits for the second connection to close after the stop, so its stream is complete before it
    // is read.
    ASSERT_TRUE(runUntil([&] { return viewer_.ended[1]; }));

    // The file holds every record once, whole.
    std::vector<uint32_t> inFile = entrySequences(readLogFile(logPath_), QStringLiteral("viewer"));
    // `last` also counts the records, since logOne returns index + 1 and the indices run without
    // gaps from 0. For example, after indices 0 to 34, `last` is 35 and the sorted sequences must
    // be 1 to 35.
    ASSERT_EQ(inFile.size(), size_t(last));
    std::sort(inFile.begin(), inFile.end());
    for (size_t index = 0; index < inFile.size(); ++index)
        EXPECT_EQ(inFile[index], index + 1);

    // The first connection was cut inside a record; the second begins anew
    // with client information and carries whole records, none skipped.
    EXPECT_GE(viewer_.streams[0].size(), 100);
    const auto second = readWholeRecords(viewer_.streams[1]);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.front().type, uint32_t(LogRecordClientInfo));
    const std::vector<uint32_t> sent = entrySequences(second, QStringLiteral("viewer"));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), last);
    // Consecutive sequences show that the resumed connection skipped no record between the first
    // one it sent and `last`.
    for (size_t index = 1; index < sent.size(); ++index)
        EXPECT_EQ(sent[index], sent[index - 1] + 1);
}

} // namespace
