/*
 * Runs the sharing client against the stand-alone server program in a child process. The test
 * writes a file of a little over 3 MiB and starts the server with its path. It reads the port from
 * the server's first output line, downloads the file and compares the bytes. It then uploads the
 * same file and compares the copy at the path the server prints. Completion blocks report through
 * std::promise objects that are waited on with a time-out, and closing the server's input ends the
 * server.
 */
#include "sharing/TWRequests.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

using namespace sharing;

namespace {

// Our client against our server running in a process of its own.
TEST(TwoProcessTest, DownloadAndUploadAcrossProcesses)
{
    QTemporaryDir dir;
    const QString served = dir.filePath(QStringLiteral("served"));
    // The extra 3 bytes keep the size off any power-of-two boundary, and the byte pattern repeats
    // every 251 bytes (a prime). A chunk that arrived at the wrong offset would therefore not
    // compare equal.
    QByteArray content(3 * 1024 * 1024 + 3, '\0');
    for (qsizetype index = 0; index < content.size(); ++index)
        content[index] = char(index % 251);
    QFile file(served);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    QProcess server;
    server.start(QStringLiteral(PAPERLOFT_SHARING_SERVER), {served});
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(server.waitForReadyRead(20000));
    const QByteArray first = server.readLine().trimmed();
    ASSERT_TRUE(first.startsWith("port ")) << first.toStdString();
    // "port " is 5 characters long, so mid(5) is the number; for example, "port 5123" gives 5123.
    const TWServerInfo peer(QStringLiteral("127.0.0.1"), first.mid(5).toInt());

    std::promise<std::pair<QString, MaybeError>> downloaded;
    auto download = TWFileRequest::create(peer, {{QStringLiteral("ID"), 1}});
    download->requestWithCompltedBlock([&](const auto &, const QString &path, const MaybeError &error) {
        downloaded.set_value({path, error});
    });
    auto downloadFuture = downloaded.get_future();
    ASSERT_EQ(downloadFuture.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto [path, error] = downloadFuture.get();
    ASSERT_FALSE(error) << error->description.toStdString();
    QFile received(path);
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), content);

    std::promise<MaybeError> uploaded;
    auto upload = TWFileUploadRequest::create(peer,
        {{QStringLiteral("Size"), qint64(content.size())}, {QStringLiteral("Name"), QStringLiteral("served")}}, served);
    upload->requestWithCompltedBlock([&](const auto &, const MaybeError &failure) { uploaded.set_value(failure); });
    auto uploadFuture = uploaded.get_future();
    ASSERT_EQ(uploadFuture.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(uploadFuture.get());
    ASSERT_TRUE(server.waitForReadyRead(20000));
    // The server prints this line from its upload callback, so it can come after the client's
    // completion; waitForReadyRead covers that gap.
    const QByteArray line = server.readLine().trimmed();
    ASSERT_TRUE(line.startsWith("uploaded ")) << line.toStdString();
    // "uploaded " is 9 characters long, so the rest of the line is the stored path.
    QFile stored(QString::fromLocal8Bit(line.mid(9)));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), content);
    stored.remove();
    QFile::remove(path);

    // Ends the server's input loop so it stops its server and exits.
    server.closeWriteChannel();
    EXPECT_TRUE(server.waitForFinished(20000));
}

} // namespace
