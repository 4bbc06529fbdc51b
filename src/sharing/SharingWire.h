#pragma once

#include "sharing/QWAsyncSocket.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

// What the sharing protocol puts on the wire, shared by its servers and
// clients: request types, tags, limits and the little-endian integers.
namespace sharing::wire {

enum RequestType : qint32 { DataRequest = 1, FileDownload = 2, FileUpload = 3 };

enum Tag : long {
    TagHandshake = 1000,
    TagDataCommand = 3000,
    TagDataReply = 3001,
    TagDownloadCommand = 4000,
    TagDownloadTotal = 4001,
    TagDownloadPackage = 4002,
    TagUploadCommand = 5001,
    TagUploadPackageLength = 5002,
    TagUploadPackage = 5003,
    TagPairingGreeting = 6001,
    TagPairingMessage = 6002,
    // A server-side read that only watches for the peer's close.
    TagIdle = 9000,
};

inline constexpr double requestTimeout = 15.0;
inline constexpr qint64 packageSize = 1024 * 1024;
// The largest framed archive accepted: parameters are a few short fields.
inline constexpr qint32 maxArchiveLength = 64 * 1024;
// The largest data reply a client accepts.
inline constexpr qint32 maxDataReplyLength = 16 * 1024 * 1024;

QByteArray int32Data(qint32 value);
QByteArray int64Data(qint64 value);
// The integer at the start of `data`; the caller has read enough bytes.
qint32 readInt32(const QByteArray &data);
qint64 readInt64(const QByteArray &data);
inline QByteArray lf()
{
    return QWAsyncSocket::LFData();
}

// A parameter dictionary as a framed archive (length, then the archive);
// empty with `error` set when it cannot be archived.
QByteArray framedArchive(const QVariantMap &parameter, QString *error);
// Reads a received parameter archive: only a dictionary whose values are
// strings or numbers is accepted; nullopt with `error` set otherwise.
std::optional<QVariantMap> decodeParameter(const QByteArray &archive, QString *error);

// A new file for received bytes: a fresh UUID name in the user's private
// temporary folder, made exclusively with mode 0600. Empty with `error` set
// when it cannot be made.
QString createReceivingFile(QString *error);
// Whether `bytes` more fit in the temporary folder's file system.
bool fitsInTemporaryFolder(qint64 bytes);
// Compares two codes in time that does not depend on where they differ.
bool codesMatch(const QByteArray &left, const QByteArray &right);

} // namespace sharing::wire
