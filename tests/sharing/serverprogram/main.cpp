// A data server in a process of its own: serves the file named on the
// command line, answers data requests with "pong", keeps uploads in the
// temporary folder, prints its port and runs until its input closes.
#include "sharing/TWServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <iostream>
#include <string>

using namespace sharing;

namespace {

class Owner : public TWServerDelegate {
public:
    explicit Owner(QString served)
        : served_(std::move(served))
    {
    }
    QByteArray onClientRequestByParameter(TWSocketReader *, const QVariantMap &) override { return "pong"; }
    std::shared_ptr<TWDataReader> onClientRequestFileByParameter(TWSocketReader *, const QVariantMap &) override
    {
        return std::make_shared<TWFileDataReader>(QFileInfo(served_).absolutePath(), served_);
    }
    void onClientUploadedFile(TWSocketReader *, const QString &path, const QVariantMap &) override
    {
        std::printf("uploaded %s\n", qPrintable(path));
        std::fflush(stdout);
    }

private:
    QString served_;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    auto owner = std::make_shared<Owner>(QString::fromLocal8Bit(argv[1]));
    auto server = TWServer::create();
    server->setDelegate(owner);
    SocketError error;
    if (!server->startServer(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error.description));
        return 1;
    }
    std::printf("port %u\n", server->serverPort());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) { }
    server->stopServer();
    return 0;
}
