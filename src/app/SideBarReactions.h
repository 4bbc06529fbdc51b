#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class DocumentEdits;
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
        // Shows the selected library side-bar node's documents again, in the
        // view the user has them in.
        std::function<void(const QWNode &)> showNode;
    };

    SideBarReactions(Window window, QObject *parent);

private:
    void onPutBack(const QStringList &fileInfoURIs);

    Window window_;
};
