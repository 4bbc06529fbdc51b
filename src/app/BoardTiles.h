#pragma once

#include "browserdata/QWBrowserItem.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>

class AppMenuController;
class DocumentSections;
class DocumentViewDataSource;
class QLabel;
class QPixmap;
class QWCollectionView;
class QWHorizontalStretchButton;
class QWNode;
class QWidget;
class SideBarDataSource;

// The tiles of a board (dates, flags, kinds, authors) open the documents
// behind them, one level in; Back returns to the board. The document view
// slides either way.
class BoardTiles : public QObject {
public:
    // What the tiles need of the window they are shown in.
    struct Window {
        // The tiles' notices are heard while it lives.
        QObject *window = nullptr;
        // Back sits in it, at its left.
        QWidget *toolBar = nullptr;
        SideBarDataSource *library = nullptr;
        QWCollectionView *collectionView = nullptr;
        DocumentSections *sections = nullptr;
        DocumentViewDataSource *documentView = nullptr;
        // Told that a tile's documents can be listed; may be null.
        QPointer<AppMenuController> menuBar;
        // The display mode a tile's documents open in.
        std::function<int()> innerDisplayMode;
        // The tool bar shows the buttons over a tile's documents, `back`
        // among them.
        std::function<void(QWidget *back)> showTileDocumentsBar;
        // Shows the node's documents and tool bar again, as its selection did.
        std::function<void(const QWNode &)> showNode;
    };

    BoardTiles(Window window, QObject *parent);

    // Back to the board of the library's selected node, while Back is shown.
    void back();
    // Whether Back is to show, over a tile's documents, and whether it is on
    // screen now; neither once the window took it down.
    bool backShown() const;
    bool backOnScreen() const;
    // Puts up the tool bar over a tile's documents, with Back, and lets the
    // user select among them.
    void enterSubLayerSetting();
    // Reads the open tile's documents again and shows them where they are,
    // in the display mode the user has them in; false when no tile is open.
    bool showOpenTileAgain();
    // A picture of what the document view shows now, to slide away.
    QPixmap createCacheCollectionImageView() const;

    // A tile of the board was clicked (the tile's record): its documents
    // are shown, one level in.
    void onSectionDateItemViewClick(const QVariant &tile);
    void onSectionFlagViewClick(const QVariant &tile);
    void onSectionFileTypeViewClick(const QVariant &tile);
    void onSectionAuthorViewClick(const QVariant &tile);

private:
    void makeBackButton();
    void open(const QString &notice, const QVariant &tile);
    // Hands the tile's documents to the document view.
    void showTileDocuments(const QList<QWBrowserItemPtr> &items);
    // Slides a picture of the document view out towards `dx`, leaving what
    // the view shows now.
    void slide(const QPixmap &snapshot, int dx);

    Window window_;
    QPointer<QWHorizontalStretchButton> back_;
    // The click notice and the record of the tile last opened.
    QString openNotice_;
    QVariant openTile_;
    // Only during a slide.
    QPointer<QLabel> slideSnapshot_;
};
