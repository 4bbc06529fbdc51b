#pragma once

#include "browserdata/QWItemData.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QWCollectionView;
class QWNode;

namespace librarynotice {
struct TagChange;
}

// Keeps the grid's items in step with the library after every change of
// tags, whoever made it: follows "TagChangeNotification", reads the tags of
// the shown items of the changed documents again (of every shown item when
// the change was taken back), takes out of a tag's grid the documents that
// no longer carry it, and redraws the visible ones.
class TagChangeFollower : public QObject {
public:
    // What the follower is told of the window.
    struct Window {
        QWCollectionView *collectionView = nullptr;
        // The tag rows of the second side bar whose documents the grid shows
        // ("Untagged" among them); none while it shows anything else.
        std::function<QList<QWNode *>()> shownTagRows;
        // Takes the items out of the grid.
        std::function<void(const QList<QWItemDataPtr> &items)> dropItems;
    };

    TagChangeFollower(Window window, QObject *parent);
    ~TagChangeFollower() override;

private:
    void follow(const librarynotice::TagChange &change);

    Window window_;
    QPointer<QWCollectionView> collectionView_;
};
