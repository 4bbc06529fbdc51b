#pragma once

#include "sidebar/QWSideBarOutlineView.h"

#include <QObject>
#include <QVariantMap>

class SideBarDataSource;

// Puts the library side bar into the main window's side-bar pane: its data
// source, its outline view over the source's model and selection, and the
// owner's answers the view asks for. Tells when the first load has ended.
class LibrarySideBarHookup : public QObject, public QWSideBarOutlineViewDelegate {
    Q_OBJECT
public:
    LibrarySideBarHookup(QWidget *pane, QObject *parent = nullptr);

    SideBarDataSource *dataSource() const { return dataSource_; }
    QWSideBarOutlineView *view() const { return view_; }
    // Starts the first load; loaded() follows once it has ended.
    void start();
    // Selects the row the last run stored ({"Name", "DataIndexValue"}), or
    // Documents; the selection shows the row's documents. Only after the
    // first load: the stored row may be a favourite or a watched folder.
    void restoreSelection(const QVariantMap &stored);

    std::optional<bool> outlineViewShouldSelectItem(QWSideBarOutlineView *view, QWNode *node) override;
    bool providesContextMenus() const override { return true; }
    QMenu *outlineViewMenuByIndexSet(QWSideBarOutlineView *view, const QModelIndexList &rows) override;
    int outlineViewHeightOfRow(QWSideBarOutlineView *view, QWNode *node) override;
    // Documents dragged from the window onto the SafeBox or out of the
    // Trash, and files from outside, are judged with their event.
    std::optional<Qt::DropAction> outlineViewDrop(
        QWSideBarOutlineView *view, const QDropEvent &event, QWNode *proposed, int childIndex, bool perform) override;

signals:
    void loaded();

private:
    void observeSettings();

    SideBarDataSource *dataSource_;
    QWSideBarOutlineView *view_;
};
