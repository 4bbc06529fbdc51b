#include "controls/QWTokenPasteboard.h"

#include "platform/foundation/PropertyList.h"

#include <QMimeData>
#include <QVariantMap>

namespace tokenpasteboard {

namespace {

const QString kTypeKey = QStringLiteral("Type");
const QString kDataKey = QStringLiteral("Data");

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
    const platform::plist::ReadResult read = platform::plist::read(data->data(kTokenPboardType));
    if (!read.ok())
        return std::nullopt;
    QList<Entry> entries;
    for (const QVariant &item : read.value.toList()) {
        const QVariantMap map = item.toMap();
        entries.append(Entry {map.value(kTypeKey).toString(), map.value(kDataKey).toString()});
    }
    return entries;
}

QString pastedLine(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.section(QLatin1Char('\n'), 0, 0);
}

} // namespace tokenpasteboard
