#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <vector>

class DocumentEdits;
class QWCollectionView;
class QWNode;
class SideBarDataSource;
class SubSideBarDataSource;

// What the main window does when its side bars report more than a
// selection: documents dropped out of the Trash are put back in steps, leave
// a list of the Trash and are counted again, and a tag renamed in the second
// side bar shows under its new name.
class SideBarReactions : public QObject {
public:
    // What the reactions need of the window.
    struct Window {
        SideBarDataSource *librarySideBar = nullptr;
        SubSideBarDataSource *subSideBar = nullptr;
        DocumentEdits *documentEdits = nullptr;
        QWCollectionView *collectionView = nullptr;
        // Takes the shown documents of these URIs out of the shown list at
        // once, keeping the view the user has and the documents selected
        // that stay.
        std::function<void(const QStringList &fileInfoURIs)> takeOutOfShownList;
        // Tells the user, over the window.
        std::function<void(const QString &message)> alert;
    };

    SideBarReactions(Window window, QObject *parent);

    // A tag's new name shows on every loaded document that carries it, and
    // the visible ones are redrawn. The second side bar reports its renames
    // here once the road of every change of tags has stored the name and
    // sent its notice, which has had the documents read their tags again:
    // only a document that notice did not reach reads them here, none twice.
    void onSubSideBarNodeRenameChange(const QWNode *node);

private:
    void onPutBack(const QStringList &fileInfoURIs);
    QStringList withoutLeftInTrash(
        const QStringList &fileInfoURIs, const std::vector<platform::objectstore::ObjectID> &left);

    Window window_;
};
