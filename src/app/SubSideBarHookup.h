#pragma once

#include "sidebar/QWSideBarOutlineView.h"

#include <QObject>

class SubSideBarDataSource;

// Puts the second side bar into its pane: the data source, its outline view
// over the source's model and selection, and the answers the view asks for;
// shows the source's alerts as sheets of the window.
class SubSideBarHookup : public QObject, public QWSideBarOutlineViewDelegate {
    Q_OBJECT
public:
    SubSideBarHookup(QWidget *pane, QObject *parent = nullptr);

    SubSideBarDataSource *dataSource() const { return dataSource_; }
    QWSideBarOutlineView *view() const { return view_; }
    // Starts the load; loaded() follows once it has ended.
    void start();

    std::optional<bool> outlineViewShouldSelectItem(QWSideBarOutlineView *view, QWNode *node) override;
    void outlineViewScrollRectChange(QWSideBarOutlineView *view, const QRect &visibleRect) override;
    int outlineViewHeightOfRow(QWSideBarOutlineView *view, QWNode *node) override;
    bool providesContextMenus() const override { return true; }
    void outlineViewWillDisplayCell(
        QWSideBarOutlineView *view, SideBarCellContent &content, QWNode *node, bool selected) override;
    QMenu *outlineViewMenuByIndexSet(QWSideBarOutlineView *view, const QModelIndexList &rows) override;
    void onDrawDragging(QWSideBarOutlineView *view) override;
    std::optional<Qt::DropAction> outlineViewDrop(
        QWSideBarOutlineView *view, const QDropEvent &event, QWNode *proposed, int childIndex, bool perform) override;

signals:
    void loaded();

private:
    // Opens the row's name field again holding a refused name, chosen.
    void editAgain(const QModelIndex &index, const QString &typed);

    SubSideBarDataSource *dataSource_;
    QWSideBarOutlineView *view_;
};
