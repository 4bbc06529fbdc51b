/*
 * Tests of the sharing data server and its client requests, run over loopback TCP. Each
 * DataServerTest case starts a TWServer whose delegate, TestOwner, hands back whatever reply or
 * file reader the test set and records each parameter and upload. Clients are either the library's
 * request classes, whose completion blocks fill promises the test waits on for up to a minute, or
 * RawPeer, which sends hand-built frames. A frame opens with a four-byte request type (1 for a
 * data request, 2 for a download, 3 for an upload, going by the per-peer limits tested here), and
 * the server answers 0 to accept or 1 for busy. BusyServer is a separate, hand-written listener
 * that turns away its first data requests, so the client's retry and cancel paths can be checked.
 */
#include "RawPeer.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Paths.h"
#include "sharing/TWRequests.h"
#include "sharing/TWServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace sharing;
using sharingtest::int32;
using sharingtest::int64;
using sharingtest::RawPeer;

namespace {

// The server's owner: answers with what the test set and notes uploads.
class TestOwner : public TWServerDelegate {
public:
    // Stores the parameter under the mutex so the test can read it later, and returns `reply`,
    // which stays a null QByteArray unless the test sets it.
    QByteArray onClientRequestByParameter(TWSocketReader *, const QVariantMap &parameter) override
    {
        std::lock_guard lock(mutex);
        lastParameter = parameter;
        return reply;
    }
    // Returns `reader` without locking, since tests set it before starting a request. It stays
    // null unless set, and DownloadOfNothingFailsWithItsText relies on that.
    std::shared_ptr<TWDataReader> onClientRequestFileByParameter(TWSocketReader *, const QVariantMap &) override
    {
        return reader;
    }
    // Keeps each uploaded file's path and its parameter in arrival order, so tests can count
    // uploads and read the files back.
    void onClientUploadedFile(TWSocketReader *, const QString &path, const QVariantMap &parameter) override
    {
        std::lock_guard lock(mutex);
        uploads.emplace_back(path, parameter);
    }

    // Guards `lastParameter` and `uploads`. Tests take it before reading either one.
    std::mutex mutex;
    QByteArray reply;
    QVariantMap lastParameter;
    std::shared_ptr<TWDataReader> reader;
    std::vector<std::pair<QString, QVariantMap>> uploads;
};

// A reader whose bytes stop being readable after a point.
class FailingReader : public TWDataReader {
public:
    // Claims 3 MiB while only the first range can be read, so the server has fewer bytes than it
    // announced.
    quint64 length() override { return 3 * 1024 * 1024; }
    // Only a range starting at 0 yields bytes, all 'f'. Every later range comes back empty, so the
    // download fails partway.
    QByteArray readDataOfRange(quint64 location, quint64 length) override
    {
        return location == 0 ? QByteArray(static_cast<qsizetype>(length), 'f') : QByteArray();
    }
};

// Records a test failure if the future is not ready within 60 seconds, then returns its value
// through get().
template<typename T> T waitFor(std::future<T> &future)
{
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
}

// Encodes a value the same way the sharing frames carry their parameters, so raw peers can build
// valid or malformed requests by hand.
QByteArray archive(const QVariant &parameter)
{
    return platform::KeyedArchiver::archivedDataWithRootObject(parameter);
}

// Names of the files left in the platform temporary folder. Tests use it to check that a failed
// transfer removed its partial file.
QStringList temporaryFiles()
{
    return QDir(platform::paths::temporaryFolder()).entryList(QDir::Files);
}

// A data server of its own that turns away its first connections as busy
// and answers the next one's data request with "pong".
class BusyServer {
public:
    // Binds to loopback with port 0 (the address is value-initialised), so the kernel picks a free
    // port, which getsockname then reads back.
    explicit BusyServer(int refusals)
        : refusals_(refusals)
        , listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(listener_, 16);
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
        // Set before the thread starts, so peer() and run() see the bound port.
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // shutdown() makes the blocked accept4 fail, so run() returns and join() completes. The
    // descriptor is closed only after the thread has stopped using it.
    ~BusyServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    // The address a TWDataRequest should use to reach this listener.
    TWServerInfo peer() const { return TWServerInfo(QStringLiteral("127.0.0.1"), port_); }
    // Waits until the client has closed `count` connections; false after a
    // minute.
    bool waitForClosedConnections(int count)
    {
        std::unique_lock lock(mutex_);
        // The predicate is checked under the mutex, so a close counted before the call is not
        // missed. Returns false if the count is not reached within a minute.
        return closed_.wait_for(lock, std::chrono::minutes(1), [&] { return closedConnections_ >= count; });
    }
    // Number of connections accepted so far. Tests compare it with how often a client should have
    // asked.
    int connections()
    {
        std::lock_guard lock(mutex_);
        return connections_;
    }

private:
    // MSG_WAITALL waits for the full length unless the peer closes or the 20-second timeout hits.
    // A negative result becomes an empty array, so callers get only what actually arrived.
    static QByteArray receive(int descriptor, qsizetype length)
    {
        QByteArray bytes(length, '\0');
        const ssize_t got = ::recv(descriptor, bytes.data(), size_t(length), MSG_WAITALL);
        return bytes.left(std::max<qsizetype>(got, 0));
    }
    // MSG_NOSIGNAL keeps a write to a client that has already closed from raising SIGPIPE in the
    // test process.
    static void send(int descriptor, const QByteArray &bytes)
    {
        ::send(descriptor, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    }
    void run()
    {
        // `index` counts accepted connections from 0. With refusals_ = 3, connections 0, 1 and 2
        // asking for type 1 are told busy and connection 3 is served, which makes the four
        // connections the "asks again" case expects.
        for (int index = 0;; ++index) {
            // Fails once the destructor shuts the listener down, and that ends the thread.
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                return;
            {
                std::lock_guard lock(mutex_);
                ++connections_;
            }
            // Bounds every receive on this connection, so a client that stalls cannot block the
            // thread for longer than this.
            const timeval patience {20, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            // Only a type-1 request among the first `refusals_` connections gets the busy answer.
            // Any other type, or a later connection, is accepted.
            if (receive(connection, 4) == int32(1) && index < refusals_) {
                send(connection, int32(1));
            } else {
                // Accepts, reads the four-byte little-endian length and that many bytes of
                // parameter, then answers with a length of 4 followed by "pong".
                send(connection, int32(0));
                const QByteArray length = receive(connection, 4);
                if (length.size() == 4)
                    receive(connection, qFromLittleEndian<qint32>(length.constData()));
                send(connection, int32(4) + "pong");
            }
            // The client closes once it has read the reply.
            receive(connection, 1);
            ::close(connection);
            {
                std::lock_guard lock(mutex_);
                ++closedConnections_;
            }
            // Notified after the lock is released, so waitForClosedConnections wakes to a counter
            // that is already updated.
            closed_.notify_all();
        }
    }

    int refusals_;
    int listener_;
    quint16 port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable closed_;
    // Both counters are guarded by mutex_, since run() changes them on its own thread while the
    // test reads them.
    int connections_ = 0;
    int closedConnections_ = 0;
};

class DataServerTest : public testing::Test {
protected:
    // Starts a fresh server on a kernel-chosen port for each test, with owner_ as its delegate. A
    // start failure aborts the test with the socket error's description.
    void SetUp() override
    {
        server_ = TWServer::create();
        server_->setDelegate(owner_);
        SocketError error;
        ASSERT_TRUE(server_->startServer(&error)) << error.description.toStdString();
        ASSERT_NE(server_->serverPort(), 0);
    }
    // Stops the server even when a test has already stopped it itself.
    void TearDown() override { server_->stopServer(); }

    // Loopback address at whatever port SetUp got.
    TWServerInfo peer() const { return TWServerInfo(QStringLiteral("127.0.0.1"), server_->serverPort()); }

    // The QFile closes when it goes out of scope at return, so the bytes are on disk before the
    // path is used.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Polls every 10 ms, 2000 times (about 20 s), until no data, download or upload reader is
    // live. Returns false if any remains.
    bool waitForNoReaders()
    {
        for (int round = 0; round < 2000; ++round) {
            if (server_->liveReaderCount(QStringLiteral("DataInfoReader")) == 0
                && server_->liveReaderCount(QStringLiteral("FileReader")) == 0
                && server_->liveReaderCount(QStringLiteral("FileUploader")) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Shared so the server can keep the delegate. Tests set `reply` and `reader` on it directly.
    std::shared_ptr<TestOwner> owner_ = std::make_shared<TestOwner>();
    std::shared_ptr<TWServer> server_;
    // Holds files the tests serve or upload. It is removed together with the fixture.
    QTemporaryDir dir_;
};

TEST_F(DataServerTest, DataRequestGetsTheOwnersReply)
{
    // A 100,000-byte reply, so the answer cannot be a short one that fits in one small read.
    owner_->reply = QByteArray(100000, 'r');
    std::promise<std::pair<QByteArray, MaybeError>> done;
    auto future = done.get_future();
    auto request = TWDataRequest::create(peer(), {{QStringLiteral("Query"), QStringLiteral("all")}});
    request->requestWithCompltedBlock([&](const auto &, const QByteArray &data, const MaybeError &error) {
        done.set_value({data, error});
    });
    const auto [data, error] = waitFor(future);
    EXPECT_FALSE(error);
    EXPECT_EQ(data, owner_->reply);
    EXPECT_EQ(owner_->lastParameter.value(QStringLiteral("Query")), QStringLiteral("all"));
}

TEST_F(DataServerTest, EmptyReplyCompletesWithNeitherDataNorError)
{
    std::promise<std::pair<QByteArray, MaybeError>> done;
    auto future = done.get_future();
    auto request = TWDataRequest::create(peer(), {{QStringLiteral("Query"), 1}});
    request->requestWithCompltedBlock([&](const auto &, const QByteArray &data, const MaybeError &error) {
        done.set_value({data, error});
    });
    const auto [data, error] = waitFor(future);
    EXPECT_FALSE(error);
    EXPECT_TRUE(data.isNull());
}

TEST_F(DataServerTest, DownloadsArriveWholeInAPrivateFile)
{
    // Sizes of 1 byte, exactly 1 MiB, 1 MiB plus one, and 3 MiB plus 17, so whole and partial
    // final chunks are both covered.
    for (const qint64 size : {qint64(1), qint64(1024 * 1024), qint64(1024 * 1024 + 1), qint64(3 * 1024 * 1024 + 17)}) {
        SCOPED_TRACE(size);
        QByteArray content(size, '\0');
        // A byte pattern of index × 7 (truncated to char), so a misplaced or repeated chunk shows
        // up in the comparison.
        for (qint64 index = 0; index < size; ++index)
            content[index] = char(index * 7);
        owner_->reader = std::make_shared<TWFileDataReader>(dir_.path(), writeFile(QStringLiteral("served"), content));
        std::promise<std::pair<QString, MaybeError>> done;
        auto future = done.get_future();
        auto request = TWFileRequest::create(peer(), {{QStringLiteral("ID"), QStringLiteral("1")}});
        request->requestWithCompltedBlock([&](const auto &, const QString &path, const MaybeError &error) {
            done.set_value({path, error});
        });
        const auto [path, error] = waitFor(future);
        ASSERT_FALSE(error) << error->description.toStdString();
        QFile received(path);
        ASSERT_TRUE(received.open(QIODevice::ReadOnly));
        EXPECT_EQ(received.readAll(), content);
        const QFileInfo info(path);
        // The received file must sit in the platform temporary folder, have no suffix, and be
        // readable and writable only by its owner (mode 0600).
        EXPECT_EQ(info.absolutePath(), platform::paths::temporaryFolder());
        EXPECT_TRUE(info.suffix().isEmpty());
        struct stat status { };
        ::stat(QFile::encodeName(path).constData(), &status);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        QFile::remove(path);
    }
}

TEST_F(DataServerTest, FailedDownloadReportsAndLeavesNoFile)
{
    // The server announces 3 MiB but runs out after the first range, so the client sees a short
    // transfer.
    owner_->reader = std::make_shared<FailingReader>();
    std::promise<std::pair<QString, MaybeError>> done;
    auto future = done.get_future();
    auto request = TWFileRequest::create(peer(), {{QStringLiteral("ID"), QStringLiteral("1")}});
    request->requestWithCompltedBlock([&](const auto &, const QString &path, const MaybeError &error) {
        done.set_value({path, error});
    });
    const auto [path, error] = waitFor(future);
    EXPECT_TRUE(error);
    EXPECT_TRUE(path.isEmpty());
    // The partial download must have been removed, so the temporary folder is empty. The folder's
    // contents are printed if it is not.
    EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(QLatin1Char(' ')).toStdString();
}

TEST_F(DataServerTest, DownloadOfNothingFailsWithItsText)
{
    // No reader is set, so nothing can be served and the client reports a length violation with
    // the exact text checked below.
    std::promise<MaybeError> done;
    auto future = done.get_future();
    auto request = TWFileRequest::create(peer(), {{QStringLiteral("ID"), QStringLiteral("1")}});
    request->requestWithCompltedBlock(
        [&](const auto &, const QString &, const MaybeError &error) { done.set_value(error); });
    const MaybeError error = waitFor(future);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, QStringLiteral("TWFileRequest"));
    EXPECT_EQ(error->code, RequestLengthViolation);
    EXPECT_EQ(error->description, QStringLiteral("read file data size == 0, disconnect by client!"));
}

TEST_F(DataServerTest, UploadsReachTheOwnerWhole)
{
    // 2 MiB plus 5 bytes with one differing byte near the start, so a lost or shifted chunk breaks
    // the comparison.
    QByteArray content(2 * 1024 * 1024 + 5, 'u');
    content[7] = 'x';
    const QString path = writeFile(QStringLiteral("outgoing.pdf"), content);
    std::promise<MaybeError> done;
    auto future = done.get_future();
    auto request = TWFileUploadRequest::create(peer(),
        {{QStringLiteral("Size"), qint64(content.size())}, {QStringLiteral("Name"), QStringLiteral("outgoing.pdf")}},
        path);
    request->requestWithCompltedBlock([&](const auto &, const MaybeError &error) { done.set_value(error); });
    const MaybeError error = waitFor(future);
    ASSERT_FALSE(error) << error->description.toStdString();
    std::lock_guard lock(owner_->mutex);
    ASSERT_EQ(owner_->uploads.size(), 1u);
    QFile received(owner_->uploads.front().first);
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), content);
    EXPECT_EQ(owner_->uploads.front().second.value(QStringLiteral("Name")), QStringLiteral("outgoing.pdf"));
}

// Several files for one peer go one after the other, within its one upload
// at a time; the one that cannot be read is told and the rest still go.
TEST_F(DataServerTest, FilesUploadedInTurnAllArrive)
{
    // "missing.pdf" is never written to disk, so its upload fails while the files around it must
    // still arrive, in order.
    const QStringList names {QStringLiteral("one.pdf"), QStringLiteral("missing.pdf"), QStringLiteral("two.pdf"),
        QStringLiteral("three.pdf")};
    QList<TWUploadFile> files;
    for (const QString &name : names) {
        // Each file's content is its name repeated 1000 times, so every received file can be
        // matched to its Name below.
        const QByteArray content = name.toUtf8().repeated(1000);
        const QString path = name == QStringLiteral("missing.pdf") ? dir_.filePath(name) : writeFile(name, content);
        files.append({path, {{QStringLiteral("Size"), qint64(content.size())}, {QStringLiteral("Name"), name}}});
    }
    QStringList outcomes;
    std::promise<void> done;
    auto future = done.get_future();
    uploadFilesInTurn(
        peer(), files,
        [&](const TWUploadFile &file, const MaybeError &error) {
            // Builds "<name> sent" or "<name> failed" from the file's `paramater` map, in the
            // order the callbacks run.
            outcomes.append(file.paramater.value(QStringLiteral("Name")).toString() + (error ? " failed" : " sent"));
        },
        [&] { done.set_value(); });
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(outcomes,
        QStringList({QStringLiteral("one.pdf sent"), QStringLiteral("missing.pdf failed"),
            QStringLiteral("two.pdf sent"), QStringLiteral("three.pdf sent")}));
    std::lock_guard lock(owner_->mutex);
    // Three uploads, one for each file that existed.
    ASSERT_EQ(owner_->uploads.size(), 3u);
    for (const auto &[path, parameter] : owner_->uploads) {
        QFile received(path);
        ASSERT_TRUE(received.open(QIODevice::ReadOnly));
        EXPECT_EQ(received.readAll(), parameter.value(QStringLiteral("Name")).toString().toUtf8().repeated(1000));
        // Removes each server-side copy so later tests find the temporary folder empty.
        received.remove();
    }
}

TEST_F(DataServerTest, EmptyUploadIsAnErrorAndReachesNoOne)
{
    // A zero-byte file with Size 0 must be refused before the owner ever hears of it.
    const QString path = writeFile(QStringLiteral("empty"), QByteArray());
    std::promise<MaybeError> done;
    auto future = done.get_future();
    auto request = TWFileUploadRequest::create(
        peer(), {{QStringLiteral("Size"), 0}, {QStringLiteral("Name"), QStringLiteral("empty")}}, path);
    request->requestWithCompltedBlock([&](const auto &, const MaybeError &error) { done.set_value(error); });
    const MaybeError error = waitFor(future);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, RequestRefused);
    EXPECT_TRUE(owner_->uploads.empty());
}

TEST_F(DataServerTest, ConnectFailureAndCancelEachReportOnce)
{
    const quint16 port = server_->serverPort();
    // With the server stopped, its port refuses connections, so the first request fails with
    // ECONNREFUSED.
    server_->stopServer();
    std::atomic<int> calls {0};
    std::promise<MaybeError> done;
    auto future = done.get_future();
    auto request = TWDataRequest::create(TWServerInfo(QStringLiteral("127.0.0.1"), port), {{QStringLiteral("a"), 1}});
    request->requestWithCompltedBlock([&](const auto &, const QByteArray &, const MaybeError &error) {
        // Only the first report fills the promise; a second set_value would throw. `calls` still
        // counts every report.
        if (calls++ == 0)
            done.set_value(error);
    });
    const MaybeError error = waitFor(future);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, ECONNREFUSED);

    // A listener that never answers: the request waits for its handshake
    // until it is cancelled.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel choose. The socket listens but never accepts or writes, so the
    // request waits for a greeting that never comes.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(silent, 4);
    ::getsockname(silent, reinterpret_cast<sockaddr *>(&address), &length);
    std::atomic<int> cancelled {0};
    auto second = TWDataRequest::create(
        TWServerInfo(QStringLiteral("127.0.0.1"), ntohs(address.sin_port)), {{QStringLiteral("a"), 1}});
    second->requestWithCompltedBlock([&](const auto &, const QByteArray &data, const MaybeError &failure) {
        EXPECT_TRUE(data.isNull());
        EXPECT_FALSE(failure) << failure->description.toStdString();
        ++cancelled;
    });
    // The count is checked right after cancel() returns, so the completion must already have run,
    // once, with null data and no error.
    second->cancel();
    EXPECT_EQ(cancelled.load(), 1);
    EXPECT_TRUE(second->isCancel());
    // The refused connect behind it reports nothing more; a request made
    // after it on the same queue finishing proves the queue went past.
    std::promise<void> later;
    auto laterDone = later.get_future();
    // Goes to the refused port again. Once its completion arrives, the queue has passed the
    // earlier requests, so any late report from them would already have been counted.
    auto third = TWDataRequest::create(TWServerInfo(QStringLiteral("127.0.0.1"), port), {{QStringLiteral("a"), 1}});
    third->requestWithCompltedBlock([&](const auto &, const QByteArray &, const MaybeError &) { later.set_value(); });
    laterDone.wait_for(std::chrono::seconds(30));
    EXPECT_EQ(cancelled.load(), 1);
    EXPECT_EQ(calls.load(), 1);
    ::close(silent);
}

// Three addresses hold the three data slots; on a clock that stands still
// none of them is idle long enough to give its slot up.
TEST_F(DataServerTest, FourthDataConnectionIsRefusedUntilOneCloses)
{
    // The clock always returns one captured instant, so no held connection ever looks idle.
    server_->setClock([now = TWServer::Clock::now()] { return now; });
    std::vector<std::unique_ptr<RawPeer>> held;
    // Each distinct loopback source address counts as a separate peer and takes one of the data
    // slots.
    for (const char *address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        held.push_back(std::make_unique<RawPeer>(server_->serverPort(), address));
        ASSERT_TRUE(held.back()->send(int32(1)));
        ASSERT_EQ(held.back()->receive(4), int32(0));
    }
    RawPeer fourth(server_->serverPort(), "127.0.0.5");
    ASSERT_TRUE(fourth.send(int32(1)));
    // The fourth address gets the busy answer (1), and the server then closes its connection.
    EXPECT_EQ(fourth.receive(4), int32(1));
    EXPECT_TRUE(fourth.waitForClose());
    // Other kinds have their own limits.
    RawPeer download(server_->serverPort());
    // A download (type 2) from yet another peer is still accepted while every data slot is taken.
    ASSERT_TRUE(download.send(int32(2)));
    EXPECT_EQ(download.receive(4), int32(0));

    // Destroying the third peer closes its connection. The loop then waits up to 5 s for the
    // server to drop to two live data readers.
    held.pop_back();
    for (int round = 0; round < 500 && server_->liveReaderCount(QStringLiteral("DataInfoReader")) > 2; ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    RawPeer fifth(server_->serverPort(), "127.0.0.5");
    ASSERT_TRUE(fifth.send(int32(1)));
    EXPECT_EQ(fifth.receive(4), int32(0));
}

// One address holds at most one data request, one upload and two downloads
// at a time; the slots it cannot take stay for other peers.
TEST_F(DataServerTest, OnePeerCannotTakeEveryTransferSlot)
{
    // Uses an IPv6 loopback connection as the second peer, so the test is skipped where none can
    // be made.
    if (!RawPeer(server_->serverPort(), RawPeer::IPv6).isConnected())
        GTEST_SKIP() << "no IPv6 loopback here";
    struct Case {
        qint32 type;
        int perPeer;
    };
    // Pairs of request type and how many of that type one address may hold: data 1, upload 1,
    // download 2. `held` is cleared at the end of each round, freeing the slots before the next
    // kind.
    for (const Case &kind : {Case {1, 1}, Case {3, 1}, Case {2, 2}}) {
        SCOPED_TRACE(kind.type);
        std::vector<std::unique_ptr<RawPeer>> held;
        for (int index = 0; index < kind.perPeer; ++index) {
            held.push_back(std::make_unique<RawPeer>(server_->serverPort()));
            ASSERT_TRUE(held.back()->send(int32(kind.type)));
            ASSERT_EQ(held.back()->receive(4), int32(0));
        }
        RawPeer again(server_->serverPort());
        ASSERT_TRUE(again.send(int32(kind.type)));
        // One more of the same kind from the same address is told busy and closed, while the IPv6
        // peer below still gets a slot.
        EXPECT_EQ(again.receive(4), int32(1));
        EXPECT_TRUE(again.waitForClose());
        RawPeer other(server_->serverPort(), RawPeer::IPv6);
        ASSERT_TRUE(other.send(int32(kind.type)));
        EXPECT_EQ(other.receive(4), int32(0));
    }
}

// A peer that has its reply counts no more against its own limit, even
// before its connection has closed: its next requests are served, the
// fourth in the place of the first.
TEST_F(DataServerTest, APeersRequestsOneAfterAnotherAreServedBeforeTheEarlierOnesClose)
{
    // Every request sends the same small parameter map. The owner's reply is empty, so each answer
    // is a zero length after the acceptance.
    const QByteArray command = archive(QVariantMap {{QStringLiteral("a"), 1}});
    std::vector<std::unique_ptr<RawPeer>> answered;
    // All four connections stay open in `answered`, yet each one is accepted and answered in turn.
    for (int request = 0; request < 4; ++request) {
        SCOPED_TRACE(request);
        answered.push_back(std::make_unique<RawPeer>(server_->serverPort()));
        ASSERT_TRUE(answered.back()->send(int32(1)));
        ASSERT_EQ(answered.back()->receive(4), int32(0));
        ASSERT_TRUE(answered.back()->send(int32(static_cast<qint32>(command.size())) + command));
        EXPECT_EQ(answered.back()->receive(4), int32(0));
    }
    // The server closes the first, oldest connection to make room for the fourth.
    EXPECT_TRUE(answered.front()->waitForClose());
}

// Hostile and broken peers: each connection is closed, the server keeps
// serving, and nothing is left in the temporary folder.
TEST_F(DataServerTest, HostileInputClosesOnlyItsConnection)
{
    // A valid upload parameter with Size 10 and a Name made of parent-directory parts. The cases
    // below cut it short or follow it with bad package lengths.
    const QByteArray goodArchive
        = archive(QVariantMap {{QStringLiteral("Size"), 10}, {QStringLiteral("Name"), QStringLiteral("../../etc/x")}});
    const QByteArray nested = archive(QVariantMap {{QStringLiteral("Size"), QVariantList {1, 2}}});
    const QByteArray notADictionary = archive(QVariant(QVariantList {QStringLiteral("a")}));
    struct Case {
        const char *name;
        QByteArray bytes;
        QByteArray expectedReply;
    };
    // Each case is a frame and the bytes it must draw before the close. Unknown type 4 and type 0
    // draw nothing; bad archive lengths draw only the acceptance; an undecodable or non-dictionary
    // parameter draws -2, as four bytes for a data request and as eight for an upload.
    const std::vector<Case> cases = {
        {"unknown type", int32(4), {}},
        {"type zero", int32(0), {}},
        {"negative archive length", int32(1) + int32(-5), int32(0)},
        {"oversized archive length", int32(1) + int32(100 * 1024 * 1024), int32(0)},
        {"archive cut short", int32(2) + int32(goodArchive.size()) + goodArchive.left(10), int32(0)},
        {"garbage archive", int32(1) + int32(8) + QByteArray("garbage!"), int32(0) + int32(-2)},
        {"archive of a list", int32(3) + int32(notADictionary.size()) + notADictionary, int32(0) + int64(-2)},
        {"nested value", int32(3) + int32(nested.size()) + nested, int32(0) + int64(-2)},
        {"upload without size",
            int32(3) + int32(archive(QVariantMap {{QStringLiteral("Name"), QStringLiteral("x")}}).size())
                + archive(QVariantMap {{QStringLiteral("Name"), QStringLiteral("x")}}),
            int32(0)},
        {"negative package", int32(3) + int32(goodArchive.size()) + goodArchive + int32(-1), int32(0) + int64(-2)},
        {"package beyond size", int32(3) + int32(goodArchive.size()) + goodArchive + int32(11), int32(0) + int64(-2)},
        {"package cut short", int32(3) + int32(goodArchive.size()) + goodArchive + int32(10) + QByteArray("12345"),
            int32(0) + int64(-2) + QByteArray("\n")},
    };
    // Each case runs on a fresh connection, and every frame is sent in pieces through sendSlowly.
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RawPeer peer(server_->serverPort());
        ASSERT_TRUE(peer.sendSlowly(testCase.bytes));
        if (!testCase.expectedReply.isEmpty()) {
            EXPECT_EQ(peer.receive(testCase.expectedReply.size()), testCase.expectedReply);
        }
        // Cut-short frames are closed by the server's read time-out.
        if (QByteArray(testCase.name).contains("cut short"))
            continue;
        EXPECT_TRUE(peer.waitForClose());
    }
    // Once every hostile connection has gone, no reader may still be live, nothing may be left in
    // the temporary folder, and the owner must have seen no upload.
    EXPECT_TRUE(waitForNoReaders());
    EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(owner_->uploads.empty());

    // And the server still serves.
    owner_->reply = "still here";
    std::promise<QByteArray> done;
    auto future = done.get_future();
    auto request = TWDataRequest::create(peer(), {{QStringLiteral("a"), 1}});
    request->requestWithCompltedBlock(
        [&](const auto &, const QByteArray &data, const MaybeError &) { done.set_value(data); });
    EXPECT_EQ(waitFor(future), QByteArray("still here"));
}

TEST_F(DataServerTest, UploadSplitOneByteAtATimeWithItsLengthSplitOneAndThree)
{
    // Size 6 with a Name holding a parent-directory part. The upload still has to land in the
    // temporary folder.
    const QByteArray parameter
        = archive(QVariantMap {{QStringLiteral("Size"), 6}, {QStringLiteral("Name"), QStringLiteral("a/../b")}});
    RawPeer peer(server_->serverPort());
    // The type is sent as one byte and then three, so the server must put its four-byte header
    // back together across reads.
    ASSERT_TRUE(peer.send(int32(3).left(1)));
    ASSERT_TRUE(peer.send(int32(3).mid(1)));
    ASSERT_EQ(peer.receive(4), int32(0));
    ASSERT_TRUE(peer.sendSlowly(int32(parameter.size()) + parameter));
    // After the parameter, the upload is answered with -2 as eight bytes. Then the package length
    // and the data are each acknowledged with one newline.
    ASSERT_EQ(peer.receive(8), int64(-2));
    ASSERT_TRUE(peer.sendSlowly(int32(6)));
    ASSERT_EQ(peer.receive(1), QByteArray("\n"));
    ASSERT_TRUE(peer.sendSlowly("abcdef"));
    ASSERT_EQ(peer.receive(1), QByteArray("\n"));
    EXPECT_TRUE(peer.waitForClose());
    std::lock_guard lock(owner_->mutex);
    ASSERT_EQ(owner_->uploads.size(), 1u);
    const QString path = owner_->uploads.front().first;
    EXPECT_EQ(QFileInfo(path).absolutePath(), platform::paths::temporaryFolder());
    QFile received(path);
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), QByteArray("abcdef"));
}

} // namespace

namespace {

// The pause before asking a busy peer again doubles with each refusal in a
// row, up to the longest.
TEST(DataRequestRetryTest, ThePauseBeforeAskingAgainGrowsToTheLongest)
{
    using namespace std::chrono_literals;
    // Pauses start at 1 s and double, capped at 15 s: 1, 2, 4, 8, then 16 becomes 15, and 15
    // again.
    const std::vector<std::chrono::milliseconds> expected {1s, 2s, 4s, 8s, 15s, 15s};
    std::vector<std::chrono::milliseconds> pauses;
    for (int refusals = 1; refusals <= int(expected.size()); ++refusals)
        pauses.push_back(pauseAfterRefusals(refusals, 1s, 15s));
    EXPECT_EQ(pauses, expected);
    // A thousand refusals still give the cap and not a wrapped-around value.
    EXPECT_EQ(pauseAfterRefusals(1000, 1s, 15s), 15s);
}

// A data request turned away as busy asks again until it is served, or ends
// with the busy error when asked not to; a request cancelled while it waits
// to ask again reports once, with nothing.
TEST(DataRequestRetryTest, ABusyPeerIsAskedAgainUntilItServes)
{
    using namespace std::chrono_literals;
    // `errorCode` is -1 when the request completes without an error. `connections` is how many
    // times BusyServer was reached in all.
    struct Case {
        const char *name;
        int refusals;
        std::chrono::milliseconds firstPause;
        QByteArray data;
        int errorCode;
        int connections;
    };
    // With 3 refusals and a 10 ms first pause, the fourth connection is served and gets "pong". A
    // 0 ms first pause makes the first refusal final, with RequestServerBusy after a single
    // connection.
    const Case cases[] = {
        {"asks again", 3, 10ms, "pong", -1, 4},
        {"never asks again", 3, 0ms, {}, RequestServerBusy, 1},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        BusyServer server(testCase.refusals);
        std::promise<std::pair<QByteArray, int>> done;
        auto future = done.get_future();
        auto request = TWDataRequest::create(server.peer(), {{QStringLiteral("a"), 1}});
        // The longest pause is four times the first, so the retried case waits at most 10, 20 and
        // then 40 ms.
        request->setRetryPauses(testCase.firstPause, 4 * testCase.firstPause);
        request->requestWithCompltedBlock([&](const auto &, const QByteArray &data, const MaybeError &error) {
            done.set_value({data, error ? error->code : -1});
        });
        EXPECT_EQ(waitFor(future), std::make_pair(testCase.data, testCase.errorCode));
        EXPECT_EQ(server.connections(), testCase.connections);
    }

    // One refusal and hour-long pauses, so after the first connection the request just sits
    // waiting to ask again.
    BusyServer server(1);
    std::atomic<int> calls {0};
    auto request = TWDataRequest::create(server.peer(), {{QStringLiteral("a"), 1}});
    request->setRetryPauses(1h, 1h);
    request->requestWithCompltedBlock([&](const auto &, const QByteArray &data, const MaybeError &error) {
        EXPECT_TRUE(data.isNull());
        EXPECT_FALSE(error);
        ++calls;
    });
    // Turned away, it waits to ask again.
    ASSERT_TRUE(server.waitForClosedConnections(1));
    // Cancelling during that pause reports once, right away, with null data and no error.
    request->cancel();
    EXPECT_EQ(calls.load(), 1);
    // Releasing the request must not cause a second report, and the server must never have been
    // asked again.
    request.reset();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(server.connections(), 1);
}

} // namespace
