#pragma once

#include <QObject>
#include <QPointer>

class QWCollectionView;

// Keeps the grid's items in step with the library after every change of
// tags, whoever made it: follows "TagChangeNotification", reads the tags of
// the shown items of the changed documents again (of every shown item when
// the change was taken back) and redraws the visible ones.
class TagChangeFollower : public QObject {
public:
    TagChangeFollower(QWCollectionView *collectionView, QObject *parent);
    ~TagChangeFollower() override;

private:
    QPointer<QWCollectionView> collectionView_;
};
