#pragma once

#include <QList>
#include <QString>

#include <optional>

class QMimeData;

// The token list a copy from a token editor carries beside its plain text,
// and what a paste accepts of it.
namespace tokenpasteboard {

inline const QString kTokenPboardType = QStringLiteral("QWTokenEditorPboardType");
// The type of an entry that is loose text rather than a token.
inline const QString kStringType = QStringLiteral("String");
// The longest line a paste of plain text inserts; a tag is never longer.
constexpr int kMaximumPastedLength = 65536;

// One run of the copied text: a token (its cell's class name and value) or
// loose text (kStringType and the trimmed text).
struct Entry {
    QString type;
    QString data;
    bool operator==(const Entry &) const = default;
};

// The plain text of a copy: the entries' values separated by one blank.
QString plainText(const QList<Entry> &entries);
// Both forms of a copy in one object the caller owns.
QMimeData *mimeData(const QList<Entry> &entries);
// The token list of a paste; none when the data holds no readable list.
std::optional<QList<Entry>> readEntries(const QMimeData *data);
// What a paste of plain text inserts: the first line of the trimmed text;
// empty when nothing is left.
QString pastedLine(const QString &text);

} // namespace tokenpasteboard
