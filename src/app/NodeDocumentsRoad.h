#pragma once

#include "browserdata/QWBrowserItem.h"
#include "documents/NodeViewMemory.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class AppMenuController;
class DocumentEdits;
class DocumentSections;
class DocumentViewDataSource;
class NextPaintGate;
class QLabel;
class QToolButton;
class QWCollectionView;
class QWNode;
class QWSplitView;
class QWidget;
class SideBarDataSource;
class SubSideBarDataSource;
struct NodeContent;

// The road from a selection in either side bar to the document view: which
// documents a node shows, in which kind of view, grouped into sections, and
// where the view of each node was left. Documents dropped on a row of the
// second side bar are filed there.
class NodeDocumentsRoad : public QObject {
public:
    // What the road needs of the window; the hooks reach what belongs to
    // others, which may be made after the road.
    struct Window {
        // Warnings of a node's plan open as sheets on it.
        QWidget *window = nullptr;
        SideBarDataSource *librarySideBar = nullptr;
        SubSideBarDataSource *subSideBar = nullptr;
        // Holds the second side bar, which only some nodes open.
        QWSplitView *subSideBarSplitView = nullptr;
        QWCollectionView *collectionView = nullptr;
        DocumentViewDataSource *documentView = nullptr;
        DocumentSections *sections = nullptr;
        DocumentEdits *documentEdits = nullptr;
        // A node's documents wait for it at the start.
        NextPaintGate *paintGate = nullptr;
        QLabel *centreTitle = nullptr;
        QToolButton *viewMode = nullptr;
        // Told whether the node's documents can be listed; may be null.
        QPointer<AppMenuController> menuBar;
        // The search field hears of a node change in the library side bar
        // (false) or the second side bar (true).
        std::function<void(bool secondSideBar)> searchNodeChange;
        std::function<void()> leaveSafeBoxNode;
        std::function<void()> showSafeBoxNode;
        // The tool bar shows the selected library node's icon.
        std::function<void(const QWNode &)> showLibraryNavIcon;
        // A selection's documents are in the document view.
        std::function<void()> documentsShown;
        // The empty-library placeholder is to be shown or taken away.
        std::function<void(bool shown)> noDocumentViewChange;
        // Shows the documents of the tile open on a board again, read anew;
        // false when no tile is open. May be unset.
        std::function<bool()> showOpenTileAgain;
    };

    NodeDocumentsRoad(Window window, QObject *parent);

    // Shows a selected side-bar node's documents.
    void showNode(const NodeContent &node);
    void showNode(const QWNode &node);
    // What is read again: the node's documents from the library (the
    // SafeBox's files for its node), or the documents shown now, narrowed by
    // the text typed over them to find a title.
    enum class Reading { Node, TypedText };
    // The one road by which a shown list is read anew: shows the selected
    // library node's documents again (or, for the typed text, the shown
    // ones narrowed) in the view the user has them in now: its display mode,
    // grouping, scroll place, the selected documents still shown and open
    // tile.
    void showNodeAgain(const QWNode &node, Reading reading = Reading::Node);
    // Selects a library node and shows its documents, anew when it already
    // was the selected one.
    void showLibraryNode(QWNode *node);
    // Regroups the shown documents and redraws the document view.
    void refillFromShownDocuments();
    // True while a selection's documents wait for the window's next paint.
    bool hasDocumentsToShow() const;
    // Remember, under the node's title, where its documents were scrolled to
    // (by the first document in sight) and how they were grouped and sorted;
    // nothing for no node.
    void saveScrollFrameWithNode(const QWNode *node);
    void saveSortInfoWithNode(const QWNode *node);
    // Scrolls back to where a node's view was, as far as its documents now
    // reach; the top when nothing is remembered.
    void scrollFrameWithNode(const QString &nodeTitle);
    std::optional<QVariantMap> sortInfoWithNode(const QString &nodeTitle) const;

private:
    void followLibrarySideBar();
    void followSubSideBar();
    // The shown documents' images, filter and search go with the node left,
    // and so does the selection when another node is shown.
    void leaveShownDocuments(bool secondSideBar);
    void placeSecondSideBar(int nodeType);
    // Shows the second side bar's selected row's documents again, while the
    // library's selection shows that side bar.
    void reshowSecondSideBarSelection();
    // The documents half of a selection; at the start it follows the paint
    // that shows the restored selection.
    void showNodeDocuments(const NodeContent &node);
    // `nodeTitle` names the row whose remembered view applies; none for several.
    void showSecondSideBarDocuments(const QList<QWBrowserItemPtr> &items, const QString &nodeTitle = {});
    void showSecondSideBarNode(QWNode *node);
    // Regroups the shown documents whose titles hold the typed text; Recent
    // narrows its own sections, the batches or days its buttons chose.
    void regroupWithTypedText(const QWNode &node);
    // Files or tags the selected documents as the row they were dropped on says.
    void onSubSideBarMoveRecordToNode(QWNode *node);
    // "Favorite" on a second side bar row: the library side bar lists it
    // under FAVORITES.
    void onSubSideBarNodeFavorite(QWNode *node);
    void openWarningSheet(const QString &warning);
    // Where the document view is scrolled, read once for all the nodes
    // that remember it.
    ScrollPlace shownScrollPlace() const;
    // Remembers the view of the node being left, scrolled to `place`.
    void saveNodeView(const QWNode *node, const ScrollPlace &place);
    // The same for a library node, and for the second side bar's row it shows.
    void saveLibraryNodeView(const QWNode *node, const ScrollPlace &place);

    Window window_;
    NodeViewMemory nodeMemory_;
    // The rows of both side bars whose documents are shown.
    std::pair<const QWNode *, std::vector<QWNode *>> shownRows_;
};
