#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

namespace sharing {

// A source of bytes a download is served from, read in ranges.
class TWDataReader {
public:
    virtual ~TWDataReader() = default;
    virtual quint64 length() { return 0; }
    // The bytes of the range; empty when they cannot be read.
    virtual QByteArray readDataOfRange(quint64 location, quint64 length)
    {
        Q_UNUSED(location);
        Q_UNUSED(length);
        return {};
    }
};

// Serves a download from a file opened for reading when it is made. Only a
// regular file inside `servedFolder` is opened: the last part of the path
// may not be a symbolic link, and the file reached must lie in the folder
// whatever links the folders on the way hold. Otherwise it serves nothing.
class TWFileDataReader : public TWDataReader {
public:
    TWFileDataReader(const QString &servedFolder, const QString &filePath);
    quint64 length() override;
    QByteArray readDataOfRange(quint64 location, quint64 length) override;
    // Why the file was not opened; empty once it is.
    QString openError() const { return openError_; }

private:
    QString filePath_;
    QFile fileHandle_;
    QString openError_;
};

} // namespace sharing
