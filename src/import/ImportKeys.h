#pragma once

#include <QString>

// The contract between the imports and the window that starts and follows
// them: the options an import is given, the stages it posts as
// "FileImportNotification" and the keys those stages carry.
namespace importkey {

inline const QString fileImportNotification = QStringLiteral("FileImportNotification");

// Options. "LastSelectNode", "DBNode" and "DoNewFolderAction" come back in
// the finished stage under the same keys.
inline const QString paths = QStringLiteral("Paths");
inline const QString dbNode = QStringLiteral("DBNode");
inline const QString newFolderName = QStringLiteral("NewFolderName");
inline const QString lastSelectNode = QStringLiteral("LastSelectNode");
inline const QString cmd = QStringLiteral("CMD");
inline const QString newTags = QStringLiteral("NewTags");
inline const QString doNewFolderAction = QStringLiteral("DoNewFolderAction");
inline const QString boolImportToDocument = QStringLiteral("BoolImportToDocument");

// Every stage has "Status", whose value names the stage.
inline const QString status = QStringLiteral("Status");
inline const QString importStart = QStringLiteral("ImportStart");
inline const QString progress = QStringLiteral("Progress");
inline const QString deleteImported = QStringLiteral("DeleteImported");
inline const QString saveDataBaseStart = QStringLiteral("SaveDataBaseStart");
inline const QString saveDataBaseFinished = QStringLiteral("SaveDataBaseFinished");

// "Progress"
inline const QString currIndex = QStringLiteral("CurrIndex");
inline const QString count = QStringLiteral("Count");
inline const QString name = QStringLiteral("Name");
inline const QString image = QStringLiteral("Image");

// "SaveDataBaseFinished"
inline const QString newNode = QStringLiteral("NewNode");
inline const QString successCount = QStringLiteral("SuccessCount");
inline const QString lostFiles = QStringLiteral("LostFiles");
// Beside "LostFiles": why each of them was not imported, in the same order.
inline const QString lostFileReasons = QStringLiteral("LostFileReasons");
// The files imported under another name than their own, and those names.
inline const QString renamedFiles = QStringLiteral("RenamedFiles");
inline const QString renamedNames = QStringLiteral("RenamedNames");
inline const QString fileSystemItem = QStringLiteral("FileSystemItem");

} // namespace importkey
