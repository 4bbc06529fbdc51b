#pragma once

#include "platform/foundation/Bundle.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// For the length of a scope the bundle's resources are a folder whose only
// content is an English strings table of `texts` (key to text), so that a
// test sees which key a window asked for; then the resources are looked for
// where they were.
class ScopedStringsTable {
public:
    explicit ScopedStringsTable(const QMap<QString, QString> &texts)
        : previous_(platform::Bundle::mainBundle().resourcePath())
    {
        QDir(folder_.path()).mkpath(QStringLiteral("en.lproj"));
        QFile table(folder_.filePath(QStringLiteral("en.lproj/Localizable.strings")));
        if (table.open(QIODevice::WriteOnly)) {
            for (auto text = texts.cbegin(); text != texts.cend(); ++text)
                table.write(QStringLiteral("\"%1\" = \"%2\";\n").arg(text.key(), text.value()).toUtf8());
        }
        table.close();
        platform::Bundle::mainBundle().setResourcePath(folder_.path());
    }
    ~ScopedStringsTable() { platform::Bundle::mainBundle().setResourcePath(previous_); }
    ScopedStringsTable(const ScopedStringsTable &) = delete;
    ScopedStringsTable &operator=(const ScopedStringsTable &) = delete;

private:
    QString previous_;
    QTemporaryDir folder_;
};

} // namespace testsupport
