/*
 * Checks the data-request server against a client that runs in a separate Python process. The test
 * starts a server, passes its port to the script as an argument, and waits for the script to exit.
 * It then compares two things: what the script printed, and which parameters the delegate
 * recorded. When python3 cannot be found on the PATH, the test is skipped rather than failed.
 */
#include "platform/foundation/KeyedArchiver.h"
#include "sharing/TWServer.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace sharing;

namespace {

class ArchiveOwner : public TWServerDelegate {
public:
    // Keeps the request's parameter map for the test to check after the peer exits, and answers
    // with an archived map holding one string value and one integer value.
    QByteArray onClientRequestByParameter(TWSocketReader *, const QVariantMap &parameter) override
    {
        received = parameter;
        return platform::KeyedArchiver::archivedDataWithRootObject(
            QVariantMap {{QStringLiteral("Answer"), QStringLiteral("42")}, {QStringLiteral("Pages"), 7}});
    }
    QVariantMap received;
};

// A client written apart from ours, with Python's own property-list codec,
// talks to the server one byte at a time.
TEST(PythonPeerTest, IndependentClientAndArchiveCodecAgreeWithTheServer)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is needed";
    auto owner = std::make_shared<ArchiveOwner>();
    auto server = TWServer::create();
    server->setDelegate(owner);
    SocketError error;
    ASSERT_TRUE(server->startServer(&error));

    QProcess peer;
    peer.start(python,
        {QStringLiteral(PAPERLOFT_SHARING_PEERS "/data_request_peer.py"), QString::number(server->serverPort())});
    // The peer gets up to 60 s to connect, send, decode the reply and exit; a hang fails the test
    // here instead of blocking it.
    ASSERT_TRUE(peer.waitForFinished(60000));
    EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    // The printed object mirrors the reply built above, with Pages still an integer, so the Python
    // decoder kept the value types of the archive.
    EXPECT_EQ(peer.readAllStandardOutput().trimmed(), QByteArray(R"({"Answer": "42", "Pages": 7})"));
    EXPECT_EQ(owner->received.value(QStringLiteral("Query")), QStringLiteral("all"));
    EXPECT_EQ(owner->received.value(QStringLiteral("Count")).toInt(), 3);
    server->stopServer();
}

} // namespace
