#include "sharing/TWDataReader.h"

namespace sharing {

TWFileDataReader::TWFileDataReader(const QString &filePath)
    : filePath_(filePath)
    , fileHandle_(filePath)
{
    fileHandle_.open(QIODevice::ReadOnly);
}

quint64 TWFileDataReader::length()
{
    return fileHandle_.isOpen() ? static_cast<quint64>(fileHandle_.size()) : 0;
}

QByteArray TWFileDataReader::readDataOfRange(quint64 location, quint64 length)
{
    if (!fileHandle_.isOpen() || !fileHandle_.seek(static_cast<qint64>(location)))
        return {};
    return fileHandle_.read(static_cast<qint64>(length));
}

} // namespace sharing
