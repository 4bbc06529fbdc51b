#pragma once

#include <QStringList>

// The recently entered tags, in a preferences file shared with other programs
// that tag files the same way ("com.filemeta.shared").
class FileMetaPrefs {
public:
    static QStringList recentTags();
    // Puts the tags an edit added first in the list.
    static void updatePrefsRecentTags(const QStringList &oldTags, const QStringList &newTags);
    // Writes what changed here and reads what other programs wrote.
    static void synchPrefs();
    static void synchPrefsIfItsBeenAWhile();
    // The shared file: "com.filemeta.shared.plist" in the user's configuration folder.
    static QString preferencesPath();
};
