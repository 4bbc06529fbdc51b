#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <optional>

class AppMenuController;
class DocumentCommands;
class MainWindowController;
class QAction;
class QMenu;
class QWidget;

// The document view's context menu, the SafeBox file menu and the Document
// menu's submenus, filled as each opens from one place so that they always
// offer the same choices for the selected documents. Main thread only.
class DocumentMenus : public QObject {
    Q_OBJECT
public:
    // The items' tags, in QAction::data().
    enum Tag {
        ItemMergeSeparator = 20,
        ItemMerge = 21,
        ItemOpen = 101,
        ItemOpenWith = 102,
        ItemQuickLook = 103,
        ItemShowInfo = 201,
        ItemReveal = 202,
        ItemShowOriginal = 203,
        ItemMoveToTrash = 204,
        ItemPutBack = 205,
        ItemRating = 301,
        ItemFlag = 302,
        ItemMoveCollection = 401,
        ItemShare = 501,
        ItemSendTo = 601,
        ItemCopyToSafeBox = 7666,
        ItemDeleteFromSafeBox = 7667,
        ItemSelectionSeparator = 7777,
        ItemNewFolderWithSelection = 8888,
        ItemRebuildPreview = 7778880,
        ItemRebuildPreviewSeparator = 7778881,
    };

    DocumentMenus(
        MainWindowController &window, DocumentCommands &commands, AppMenuController *menus, QObject *parent = nullptr);

    // A new context menu for the selection, the SafeBox file menu while
    // SafeBox files are shown; the caller owns it.
    QMenu *collectionViewMenu(QWidget *parent);
    // The menu of a right click on the document view: none over a board's
    // tiles, which are no documents; Put Back alone in the Trash, whose
    // documents take no other command; else collectionViewMenu(). The caller
    // owns it.
    QMenu *rightClickMenu(QWidget *parent);
    // Shows, hides and fills the menu's items for the selection now.
    void menuWillOpen(QMenu *menu);
    // The context menu's commands by their item's tag (Open, Show Info,
    // Reveal, Show Original File, Move to Trash); other tags do nothing.
    void menuCollectionMenuClick(int tag);
    // Builds the selection's previews again and redraws them once built.
    void onRebuildPreview();
    // Shares the selection's files through the mail program the Share item
    // names; an item that names none does nothing.
    void onShareItemClick(QAction *item);

    // The peers Send To offers; the application delegate's by default.
    std::function<QVariantList()> serverList;
    // Whether Ctrl is held as a menu opens; the keyboard's by default.
    std::function<bool()> controlHeld;
    // Whether a SafeBox is open to copy into; the window's by default.
    std::function<bool()> safeBoxOpen;

private:
    QMenu *buildContextMenu(QWidget *parent);
    QMenu *buildSafeBoxMenu(QWidget *parent);
    QMenu *buildPutBackMenu(QWidget *parent);
    bool showsTrash() const;
    QAction *addItem(QMenu *menu, const QString &title, int tag, std::function<void()> act);
    QMenu *addSubmenu(QMenu *menu, const QString &title, int tag);
    void watch(QMenu *menu);
    void updateStateItems(QMenu *menu);
    void updateSelectionItem(QMenu *menu);
    void fillOpenWith(QMenu *menu);
    // Checks the item whose tag is the value the selection agrees on.
    void checkOne(QMenu *menu, std::optional<int> agreed);
    void fillFlag(QMenu *menu);
    void fillMoveCollection(QMenu *menu);
    void fillShare(QMenu *menu);
    void fillSendTo(QMenu *menu);
    void fillRating(QMenu *menu);

    MainWindowController &window_;
    DocumentCommands &commands_;
    QPointer<AppMenuController> menus_;
};
