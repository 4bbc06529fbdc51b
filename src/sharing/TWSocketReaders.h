#pragma once

#include "sharing/TWServer.h"

#include <QFile>

namespace sharing {

// Answers a data request (type 1) with the owner's reply bytes.
class TWSocketDataInfoReader : public TWSocketReader {
public:
    TWSocketDataInfoReader(SocketPtr socket, TWServer *server);

protected:
    QByteArray errorReply(qint64 value) const override;
    void handleParameter(const QVariantMap &parameter) override;
    void handleRead(const QByteArray &, long) override;
};

// Serves a download (type 2) from the owner's ranged reader, one package of
// at most the server's package size for each acknowledgement, never more than one at a time.
class TWSocketFileReader : public TWSocketReader {
public:
    TWSocketFileReader(SocketPtr socket, TWServer *server);
    void didWriteData(long tag) override;
    qint64 readAheadAllowance() const override;

protected:
    QByteArray errorReply(qint64 value) const override;
    void handleParameter(const QVariantMap &parameter) override;
    void handleRead(const QByteArray &data, long tag) override;

private:
    qint64 largestPackage() const;

    std::shared_ptr<TWDataReader> dataReader_;
    qint64 dataLength_ = 0;
    qint64 dataSendedLength_ = 0;
    qint64 packageLength_ = 0;
    int packageWritesPending_ = 0;
};

// Receives an upload (type 3) into a private temporary file and hands it to
// the owner once every announced byte is in.
class TWSocketFileUpload : public TWSocketReader {
public:
    TWSocketFileUpload(SocketPtr socket, TWServer *server);
    ~TWSocketFileUpload() override;
    void didDisconnect() override;

protected:
    QByteArray errorReply(qint64 value) const override;
    void handleParameter(const QVariantMap &parameter) override;
    void handleRead(const QByteArray &data, long tag) override;

private:
    void abandon(const QString &reason);

    QVariantMap parameter_;
    QString outputPath_;
    QFile outputStream_;
    qint64 dataLength_ = 0;
    qint64 dataReadedLength_ = 0;
    bool finished_ = false;
};

} // namespace sharing
