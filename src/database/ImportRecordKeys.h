#pragma once

#include <QString>

// The keys of an ImportRecord, the dictionary that describes one file to
// insert, shared by the imports, the watched folders and the insertion; and
// of the result the insertion gives for each file of a watched folder.
namespace importrecord {

inline const QString keyPath = QStringLiteral("Path");
inline const QString keyThumb = QStringLiteral("Thumb");
inline const QString keyOriginal = QStringLiteral("Original");
inline const QString keyTags = QStringLiteral("Tags");
inline const QString keyRate = QStringLiteral("Rate");
inline const QString keyAuthors = QStringLiteral("Authors");
inline const QString keyComment = QStringLiteral("comment");
inline const QString keyIsIndex = QStringLiteral("IsIndex");
inline const QString keyFinderLabel = QStringLiteral("FinderLabel");
inline const QString keyFileID = QStringLiteral("FileID");
// Size and dates the caller has already read (a watched folder's snapshot);
// when "FileSize" is there, the insertion does not look at the file again.
inline const QString keyFileSize = QStringLiteral("FileSize");
inline const QString keyDateCreated = QStringLiteral("DateCreated");
inline const QString keyDateModified = QStringLiteral("DateModified");

// A watched folder's file as inserted: "ID" (its "FileID"), "Path", "UUID"
// and, when known, "Date".
inline const QString resultID = QStringLiteral("ID");
inline const QString resultPath = QStringLiteral("Path");
inline const QString resultUUID = QStringLiteral("UUID");
inline const QString resultDate = QStringLiteral("Date");

} // namespace importrecord
