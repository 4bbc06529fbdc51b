#include "controls/QWTokenPasteboard.h"

#include "controls/QWTokenAttachmentCell.h"
#include "platform/foundation/PropertyList.h"

#include <QMimeData>
#include <QVariantMap>

namespace tokenpasteboard {

namespace {

const QString kTypeKey = QStringLiteral("Type");
const QString kDataKey = QStringLiteral("Data");

// A token list on the clipboard may come from any program: an array of
// small dictionaries is all it can be. Each entry is a dictionary, two
// keys and two strings.
constexpr int kMaximumEntries = 10'000;
const platform::plist::Limits kPasteLimits {4, 5 * kMaximumEntries + 1, 16LL * 1024 * 1024};

bool isKnownType(const QString &type)
{
    return type == kStringType || tokencells::cellForClassName(type) != nullptr;
}

QString withoutControlCharacters(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (QChar character : text)
        if (character.category() != QChar::Other_Control || character == QLatin1Char('\n'))
            kept.append(character);
    return kept;
}

// An entry of the list, or none when it is not a dictionary of exactly two
// strings. A type no cell has pastes its text as loose text.
std::optional<Entry> entryOf(const QVariant &item)
{
    if (item.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = item.toMap();
    const QVariant type = map.value(kTypeKey);
    const QVariant data = map.value(kDataKey);
    if (map.size() != 2 || type.typeId() != QMetaType::QString || data.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString typeName = type.toString();
    return Entry {isKnownType(typeName) ? typeName : kStringType, withoutControlCharacters(data.toString())};
}

} // namespace

QString plainText(const QList<Entry> &entries)
{
    QStringList values;
    values.reserve(entries.size());
    for (const Entry &entry : entries)
        values.append(entry.data);
    return values.join(QLatin1Char(' '));
}

QMimeData *mimeData(const QList<Entry> &entries)
{
    QVariantList list;
    list.reserve(entries.size());
    for (const Entry &entry : entries)
        list.append(QVariantMap {{kTypeKey, entry.type}, {kDataKey, entry.data}});
    auto *data = new QMimeData;
    data->setData(kTokenPboardType, platform::plist::write(list, platform::plist::Format::Binary));
    data->setText(plainText(entries));
    return data;
}

std::optional<QList<Entry>> readEntries(const QMimeData *data)
{
    if (!data || !data->hasFormat(kTokenPboardType))
        return std::nullopt;
    const platform::plist::ReadResult read = platform::plist::read(data->data(kTokenPboardType), kPasteLimits);
    if (!read.ok() || read.value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<Entry> entries;
    for (const QVariant &item : read.value.toList())
        if (const std::optional<Entry> entry = entryOf(item))
            entries.append(*entry);
    return entries;
}

QString pastedLine(const QString &text)
{
    const QString firstLine = withoutControlCharacters(text.trimmed()).section(QLatin1Char('\n'), 0, 0);
    return firstLine.left(kMaximumPastedLength);
}

} // namespace tokenpasteboard
