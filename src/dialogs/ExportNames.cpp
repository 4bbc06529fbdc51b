#include "dialogs/ExportNames.h"

namespace ExportNames {

Name folderName(const QString &title)
{
    return {title.toUtf8(), {}, false};
}

Name fileName(const QString &title, const QString &extension)
{
    return {title.toUtf8(), extension.toUtf8(), true};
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

} // namespace ExportNames
