/*
 * Builds texts that are looked up by key, falling back to an English format when the strings table
 * has no entry for the key.
 */
#include "importing/ImportTexts.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"

#include <QHash>

namespace importtexts {

QString localizedFormat(const QString &key, const QString &englishFormat)
{
    const QString text = platform::localized(key);
    // A lookup that returns the key unchanged is taken to mean there is no translation.
    return text == key ? englishFormat : text;
}

QString countWithNoun(qint64 count, const QString &singularKey, const QString &pluralKey)
{
    // The nouns' English words, for a strings table without them.
    static const QHash<QString, QString> english {{QStringLiteral("File"), QStringLiteral("file")},
        {QStringLiteral("Files"), QStringLiteral("files")}, {QStringLiteral("FileStr"), QStringLiteral("file")},
        {QStringLiteral("FilesStr"), QStringLiteral("files")}};
    // Only a count of exactly 1 takes the singular key; 0 takes the plural, giving "0 files" from
    // the English fallback.
    const QString &key = count == 1 ? singularKey : pluralKey;
    return platform::format(QStringLiteral("%ld %@"), count, localizedFormat(key, english.value(key, key)));
}

} // namespace importtexts
