#pragma once

#include <QString>

// Takes a watched folder or document source out of the library: its record
// goes to the trash and its documents are flagged for deletion, while the
// documents and the watched-folder store entries of live folders nested in
// it stay. A folder that lies inside another live one only loses its record,
// since the outer folder still holds its documents. Main thread only.
class DocumentSourceRemoval {
public:
    enum class Outcome {
        // No live folder has exactly this path: nothing changed.
        NotASource,
        // The folder lies inside another live folder: only its record is trashed.
        Nested,
        // The folder and its documents are out of the library.
        Removed,
    };

    static Outcome remove(const QString &folderPath);
};
