#include "app/AppDelegate.h"
#include "platform/foundation/Bundle.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QFontDatabase>

QStringList AppDelegate::loadCoustomFont()
{
    QStringList families;
    QDirIterator files(platform::Bundle::mainBundle().resourcePath() + QStringLiteral("/font"), QDir::Files,
        QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // The extension as written, in lower case: what the folder holds
        // besides is not the program's to register.
        if (QFileInfo(path).suffix() != QLatin1String("ttf"))
            continue;
        const int id = QFontDatabase::addApplicationFont(path);
        if (id != -1)
            families += QFontDatabase::applicationFontFamilies(id);
    }
    return families;
}
