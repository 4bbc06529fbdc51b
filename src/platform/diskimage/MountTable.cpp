#include "platform/diskimage/MountTable.h"

#include <QFile>

namespace platform::diskimage {
namespace {

// The table writes a blank, a tab, a newline and a backslash in a field as
// a backslash and three octal digits.
QString decodeField(const QByteArray &field)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const bool escaped = field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '7'
            && field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7';
        if (escaped) {
            bytes.append(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        } else {
            bytes.append(field[i]);
        }
    }
    return QFile::decodeName(bytes);
}

// "id parent major:minor root mount-point options [optional...] - type source super-options"
std::optional<MountEntry> parseLine(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split(' ');
    const qsizetype separator = fields.indexOf("-");
    if (fields.size() < 5 || separator < 6 || separator + 2 >= fields.size())
        return std::nullopt;
    return MountEntry {decodeField(fields[4]), decodeField(fields[separator + 1]), decodeField(fields[separator + 2])};
}

} // namespace

std::vector<MountEntry> readMountTable()
{
    std::vector<MountEntry> entries;
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return entries;
    // The kernel writes the table as it is read; readAll takes it in one go.
    for (const QByteArray &line : table.readAll().split('\n')) {
        if (auto entry = parseLine(line))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

std::optional<MountEntry> mountAt(const QString &mountPoint)
{
    std::optional<MountEntry> found;
    for (MountEntry &entry : readMountTable()) {
        if (entry.mountPoint == mountPoint)
            found = std::move(entry);
    }
    return found;
}

} // namespace platform::diskimage
