#pragma once

#include <QString>

#include <optional>

inline const QString kFileMetaErrorDomain = QStringLiteral("filemeta");
inline const QString kPOSIXErrorDomain = QStringLiteral("NSPOSIXErrorDomain");

// Why a metadata operation failed: its domain, code and "info" text.
struct FileMetaError {
    QString domain;
    int code = 0;
    QString info;
};

// Success (empty) or the failure of a metadata write.
using FileMetaResult = std::optional<FileMetaError>;
