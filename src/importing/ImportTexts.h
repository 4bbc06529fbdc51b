#pragma once

#include <QString>

// Texts of the import road that are looked up by a key naming a format:
// the strings table's entry for the key, else the English format given.
namespace importtexts {

QString localizedFormat(const QString &key, const QString &englishFormat);
// "%ld %@": a count and the singular word below 2, the plural one from 2.
QString countWithNoun(qint64 count, const QString &singularKey, const QString &pluralKey);

} // namespace importtexts
