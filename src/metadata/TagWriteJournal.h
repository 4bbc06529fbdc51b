#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// A file's tags take several attribute writes, which a kill can cut short,
// leaving the attributes at odds with each other. Each tag write names its
// file and its tags here before it begins; the next start finishes the
// writes still named, and only those: no file is looked at otherwise.
namespace tagwritejournal {

// Around one tag write, from any thread.
void writeBegins(const QString &path, const QStringList &tags);
void writeEnded();

// Drops the writes of the paths from the journal: their files left for a
// place whose contents must not show anywhere else.
void forget(const QSet<QString> &paths);

// At the start, before anything writes tags: writes again the tags of each
// write an earlier run left unfinished (the last one begun per file), then
// forgets them.
void finishCutShortWrites();

} // namespace tagwritejournal
