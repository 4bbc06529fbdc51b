#pragma once

#include <QString>

// MD5 digests as 32 lower-case hexadecimal digits; thumbnails and SafeBox
// files are named by the MD5 of their paths.
class MD5Generator {
public:
    // The digest of the string's UTF-8 bytes.
    static QString createMD5ByString(const QString &string);
    // The digest of a file's content. Empty when the file does not exist or
    // its name has no extension; the digest of the path for an empty file.
    // A Keynote, Pages or Numbers package is digested by its index file and
    // an RTFD package by its "TXT.rtf".
    static QString createMD5ByFile(const QString &path);
    // The digest of the file's content, then the title's UTF-8 bytes (when
    // given), then the time as 8 little-endian bytes (when not 0); empty
    // when the file cannot be opened.
    static QString createMD5ByFileTitleTime(const QString &path, const QString &title, qint64 time);
};
