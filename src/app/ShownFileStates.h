#pragma once

#include "browserdata/QWItemData.h"
#include "database/FileStateReader.h"

#include <QObject>

#include <memory>
#include <vector>

class DBFileInfo;
class DocumentEdits;
class DocumentSections;
class QWCollectionView;

// Keeps the list's size and date columns true to the files: the documents
// the list shows are read again off the interface thread when they are
// shown, when the list is chosen and when the program comes back to the
// front, and a file changed outside shows its new size and date.
class ShownFileStates : public QObject {
public:
    // What it reads and redraws.
    struct Window {
        QWCollectionView *collectionView = nullptr;
        DocumentSections *sections = nullptr;
        std::shared_ptr<DocumentEdits> edits;
    };

    ShownFileStates(Window window, QObject *parent);

    // Reads the files of the documents shown, when the list shows them.
    void readShown();

private:
    std::vector<QWItemDataPtr> shownItems() const;
    void showChanged(const std::vector<const DBFileInfo *> &changed);

    Window window_;
    FileStateReader reader_;
    // Whether the program left the front since it last came to it.
    bool wasBehind_ = false;
};
