#pragma once

#include "sidebar/QWNode.h"
#include "sidebar/SideBarDataSource.h"

#include <QStringList>

#include <memory>
#include <vector>

class QMimeData;
class QWSideBarOutlineView;
class SubSideBarDataSource;

// The drags of the second side bar's rows and what its rows take when
// dropped on: its own rows, files from outside and the library's documents.
// Owned by the data source, whose trees it rearranges. Main thread only.
class SubSideBarDrops {
public:
    explicit SubSideBarDrops(SubSideBarDataSource &source);

    static QStringList dropMimeTypes();
    static QStringList dragMimeTypes();
    // The drag of the rows, remembered until the drop; null for rows that
    // do not move.
    QMimeData *mimeDataForNodes(const std::vector<QWNode *> &nodes);
    // Where the drop lands and how: the proposed row (null: the empty area)
    // with -1 for onto it, else the place among its children.
    SideBarDropAnswer validateDrop(const SideBarDropRequest &request, QWNode *proposed, int childIndex) const;
    bool acceptDrop(const SideBarDropRequest &request, QWNode *target, int childIndex);
    // Under a drag, tints the rows of the view that could take a drop.
    void drawDropTint(QWSideBarOutlineView *view) const;

private:
    std::vector<QWNodePtr> draggedNodes() const;
    SideBarDropAnswer validateFileDrop(const QMimeData &data, QWNode *proposed) const;
    SideBarDropAnswer validateRowDrop(QWNode *proposed, int childIndex) const;
    // Where the dragged rows would land, before a drop that leaves a row
    // where it is is told apart.
    SideBarDropAnswer placeRowDrop(const std::vector<QWNodePtr> &dragged, QWNode *proposed, int childIndex) const;
    SideBarDropAnswer validateTagsDrop(QWNode *proposed, int childIndex) const;
    bool importDroppedFiles(const SideBarDropRequest &request, QWNode *target) const;
    bool moveDraggedRows(QWNode *target, int childIndex);

    SubSideBarDataSource &source_;
    // The rows of the drag under way; weak, as a change may drop them.
    std::vector<std::weak_ptr<QWNode>> draggedNodes_;
};
