#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class DocumentEdits;
class QWCollectionView;
class QWNode;
class SideBarDataSource;

// What the main window does when its side bars report more than a
// selection: documents put back from the Trash leave the shown node (a
// renamed tag reaches the shown documents by the road's notice).
class SideBarReactions : public QObject {
public:
    // What the reactions need of the window.
    struct Window {
        SideBarDataSource *librarySideBar = nullptr;
        DocumentEdits *documentEdits = nullptr;
        QWCollectionView *collectionView = nullptr;
        // Shows the selected library side-bar node's documents again, in the
        // view the user has them in.
        std::function<void(const QWNode &)> showNode;
    };

    SideBarReactions(Window window, QObject *parent);

    // A tag's new name shows on every loaded document. The window's own
    // renames reach the documents through the road's notice instead, which
    // would otherwise make them read their tags twice.
    void onSubSideBarNodeRenameChange(const QWNode *node);

private:
    void onPutBack(const QStringList &fileInfoURIs);

    Window window_;
};
