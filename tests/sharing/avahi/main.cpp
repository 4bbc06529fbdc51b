// One side of the discovery test on a real Avahi daemon. "publish <file>"
// runs a data server, publishes it and prints each upload it receives;
// "find <guid> <file>" browses for that server, reports how long finding
// and resolving took, and uploads the file to it.
#include "sharing/TWDiscovery.h"
#include "sharing/TWRequests.h"
#include "sharing/TWServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <future>
#include <iostream>
#include <string>

using namespace sharing;

namespace {

class Printer : public TWServerDelegate {
public:
    // Prints the uploaded file's content rather than its path, so the finding side can check what
    // arrived; the result of open is not checked.
    void onClientUploadedFile(TWSocketReader *, const QString &path, const QVariantMap &) override
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        std::printf("uploaded %s\n", file.readAll().constData());
        std::fflush(stdout);
    }
};

class Finder : public TWClientDelegate {
public:
    explicit Finder(QString guid)
        : guid_(std::move(guid))
    {
    }
    // Discovery may report servers many times. done_ makes the first match the only one that
    // reaches the promise, because a second set_value would throw std::future_error.
    void onTWClientFindServer(const ServerInfo &server) override
    {
        if (server.GUID() == guid_ && !done_) {
            done_ = true;
            found.set_value(server);
        }
    }
    std::promise<ServerInfo> found;

private:
    QString guid_;
    bool done_ = false;
};

int publish()
{
    auto owner = std::make_shared<Printer>();
    auto server = TWServer::create();
    server->setDelegate(owner);
    SocketError error;
    if (!server->startServer(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error.description));
        return 1;
    }
    // Publishes the service with the data server's port, so a finder can upload to it after
    // resolving.
    TWService service(QStringLiteral("AVAHI-PUBLISHER"), server->serverPort());
    QString failure;
    if (!service.startService(&failure)) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return 1;
    }
    std::printf("published on port %u\n", server->serverPort());
    std::fflush(stdout);
    std::string line;
    // Reading until end of input keeps the server and the service alive; closing this process's
    // input ends it.
    while (std::getline(std::cin, line)) { }
    return 0;
}

int find(const QString &guid, const QString &path)
{
    auto finder = std::make_shared<Finder>(guid);
    TWClient client(platform::dispatch::createSerialQueue(QStringLiteral("finder")));
    client.setDelegate(finder);
    QElapsedTimer timer;
    timer.start();
    QString failure;
    if (!client.startSearch(&failure)) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return 1;
    }
    auto found = finder->found.get_future();
    // Finding and resolving get 10 s, the upload gets 20 s, and either time-out exits with 1.
    if (found.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "the publisher was not found\n");
        return 1;
    }
    const ServerInfo server = found.get();
    std::printf("found %s at %s:%d in %lld ms\n", qPrintable(server.serverName()), qPrintable(server.address()),
        server.port(), timer.elapsed());
    std::promise<MaybeError> uploaded;
    // Name is the base name only, and Size is the file's length in bytes.
    auto upload = TWFileUploadRequest::create(TWServerInfo(server.address(), server.port()),
        {{QStringLiteral("Size"), QFileInfo(path).size()}, {QStringLiteral("Name"), QFileInfo(path).fileName()}}, path);
    upload->requestWithCompltedBlock([&](const auto &, const MaybeError &error) { uploaded.set_value(error); });
    auto result = uploaded.get_future();
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "the upload did not finish\n");
        return 1;
    }
    // A MaybeError that holds an error converts to true.
    if (const MaybeError error = result.get()) {
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(error->description));
        return 1;
    }
    std::printf("upload done\n");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("publish"))
        return publish();
    // "find" needs a guid and a file, so at least four arguments counting the program. Anything
    // else prints the usage and exits with 2.
    if (arguments.value(1) == QLatin1String("find") && arguments.size() >= 4)
        return find(arguments.at(2), arguments.at(3));
    std::fprintf(stderr, "usage: %s publish | find <guid> <file>\n", argv[0]);
    return 2;
}
