#include "dialogs/ExportNames.h"

#include <climits>

namespace ExportNames {

namespace {

// Room kept in every name for the number of a taken name ("_99999").
constexpr int kCounterRoom = 6;

// A title as one name: no separator, no NUL.
QString withoutSeparators(QString text)
{
    text.replace(QLatin1Char('/'), QLatin1Char('_'));
    text.replace(QChar(0), QLatin1Char('_'));
    return text;
}

// "." and ".." name the folder itself and its parent, and an empty name
// none at all.
QString asOwnName(const QString &text)
{
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String(".."))
        return QStringLiteral("_");
    return text;
}

// The text in UTF-8, cut to at most `bytes` bytes at a whole character.
QByteArray shortened(QString text, int bytes)
{
    QByteArray encoded = text.toUtf8();
    while (encoded.size() > bytes && !text.isEmpty()) {
        text.chop(text.size() >= 2 && text.at(text.size() - 1).isLowSurrogate() ? 2 : 1);
        encoded = text.toUtf8();
    }
    return encoded;
}

} // namespace

Name folderName(const QString &title)
{
    return {shortened(asOwnName(withoutSeparators(title)), NAME_MAX - kCounterRoom), {}, false};
}

Name fileName(const QString &title, const QString &extension)
{
    // An extension past all reason is cut too; the title keeps at least a
    // few characters.
    const QByteArray cleanExtension = shortened(withoutSeparators(extension), NAME_MAX / 2);
    const bool dotted = !cleanExtension.isEmpty();
    const int room = NAME_MAX - kCounterRoom - (dotted ? int(cleanExtension.size()) + 1 : 0);
    return {shortened(asOwnName(withoutSeparators(title)), room), cleanExtension, dotted};
}

QByteArray variant(const Name &name, int counter)
{
    QByteArray text = name.stem;
    if (counter > 1)
        text += '_' + QByteArray::number(counter);
    if (name.dotted)
        text += '.' + name.extension;
    return text;
}

bool isPlainName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0')
        && name.size() <= NAME_MAX;
}

} // namespace ExportNames
