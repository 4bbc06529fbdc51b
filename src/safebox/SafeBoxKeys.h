#pragma once

#include <QString>

// The dictionaries passed between the SafeBox panels, the request client and
// the disk-image layer, and the one that describes a file of the open SafeBox.
namespace safeboxkey {

inline const QString type = QStringLiteral("Type");
inline const QString safeBox = QStringLiteral("SafeBox");

// Requests and replies.
inline const QString command = QStringLiteral("Command");
inline const QString path = QStringLiteral("Path");
inline const QString parameter = QStringLiteral("Parameter");
inline const QString disk = QStringLiteral("Disk");
// In a "Detach" request: detach even while the SafeBox is busy.
inline const QString force = QStringLiteral("Force");
inline const QString success = QStringLiteral("Success");
inline const QString error = QStringLiteral("Error");
inline const QString diskName = QStringLiteral("DiskName");

inline const QString create = QStringLiteral("Create");
inline const QString attach = QStringLiteral("Attach");
inline const QString detach = QStringLiteral("Detach");
inline const QString change = QStringLiteral("Change");
inline const QString resize = QStringLiteral("Resize");
inline const QString logoutChecker = QStringLiteral("LogoutChecker");

// Parameters.
inline const QString name = QStringLiteral("Name");
inline const QString size = QStringLiteral("Size");
inline const QString encryptionType = QStringLiteral("EncryptionType");
inline const QString password = QStringLiteral("Password");
inline const QString newPassword = QStringLiteral("NewPassword");
inline const QString toPath = QStringLiteral("ToPath");
inline const QString p = QStringLiteral("P");

// The open SafeBox's session.
inline const QString key = QStringLiteral("Key");

// One file of the open SafeBox; "Path" and "Type" as above.
inline const QString id = QStringLiteral("ID");
inline const QString date = QStringLiteral("Date");
inline const QString createDate = QStringLiteral("CreateDate");

} // namespace safeboxkey
