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

// Serves a download from a file opened for reading when it is made.
class TWFileDataReader : public TWDataReader {
public:
    explicit TWFileDataReader(const QString &filePath);
    quint64 length() override;
    QByteArray readDataOfRange(quint64 location, quint64 length) override;

private:
    QString filePath_;
    QFile fileHandle_;
};

} // namespace sharing
