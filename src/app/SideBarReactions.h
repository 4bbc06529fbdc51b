#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class DocumentEdits;
class QWCollectionView;
class QWNode;
class SideBarDataSource;
class SubSideBarDataSource;

// What the main window does when its side bars report more than a
// selection: documents put back from the Trash leave the shown node, a
// renamed tag shows on the shown documents.
class SideBarReactions : public QObject {
public:
    // What the reactions need of the window.
    struct Window {
        SideBarDataSource *librarySideBar = nullptr;
        SubSideBarDataSource *subSideBar = nullptr;
        QWCollectionView *collectionView = nullptr;
        DocumentEdits *documentEdits = nullptr;
        // Shows the selected library side-bar node's documents again, in the
        // view the user has them in.
        std::function<void(const QWNode &)> showNode;
    };

    SideBarReactions(Window window, QObject *parent);

private:
    void onPutBack(const QStringList &fileInfoURIs);
    void onSubSideBarNodeRenameChange(const QWNode *node);

    Window window_;
};
