#pragma once

#include <QHash>
#include <QKeySequence>
#include <QMenuBar>
#include <QPointer>

#include <functional>
#include <vector>

class QAction;
class QMenu;

// The commands of the menu bar that the main window answers; each names one
// item (commandItem()).
enum class MenuCommand {
    Preferences,
    Welcome,
    Open,
    Reveal,
    ShowOriginal,
    QuickLook,
    Mail,
    MoveToTrash,
    NewFolderWithSelection,
    MergePDF,
    EmptyTrash,
    NewFolder,
    NewTopLevelFolder,
    NewCollection,
    NewTag,
    NewTagGroup,
    NewSmartFolder,
    AddIndexFolder,
    Import,
    Export,
    Scan,
    Find,
    ShowInfo,
    Help,
    FAQ,
    Feedback,
    ReportBug,
    AddSource,
    ShowDocuments,
    ShowTags,
    ShowCollections,
};

// The main window's menu bar: named access to the items that code changes,
// and the flags that decide which of its commands are enabled.
class AppMenuController : public QMenuBar {
    Q_OBJECT
    Q_PROPERTY(
        bool bNewFolderFromSelection READ bNewFolderFromSelection WRITE setBNewFolderFromSelection NOTIFY flagsChanged)
    Q_PROPERTY(bool bHasFileSelected READ bHasFileSelected WRITE setBHasFileSelected NOTIFY flagsChanged)
    Q_PROPERTY(bool bCanMerge READ bCanMerge WRITE setBCanMerge NOTIFY flagsChanged)
    Q_PROPERTY(bool bMoveToTrash READ bMoveToTrash WRITE setBMoveToTrash NOTIFY flagsChanged)
    Q_PROPERTY(bool bEnabledListView READ bEnabledListView WRITE setBEnabledListView NOTIFY flagsChanged)
    Q_PROPERTY(bool bEmptyTrash READ bEmptyTrash WRITE setBEmptyTrash NOTIFY flagsChanged)
    Q_PROPERTY(bool bShowWindowItem READ bShowWindowItem WRITE setBShowWindowItem NOTIFY flagsChanged)
public:
    // The View menu's items that show the Documents, Tags and Collections
    // rows of the library side bar carry these tags.
    static constexpr int kShowDocumentsTag = 11;
    static constexpr int kShowTagsTag = 22;
    static constexpr int kShowCollectionsTag = 33;

    explicit AppMenuController(QWidget *parent = nullptr);

    bool bNewFolderFromSelection() const { return bNewFolderFromSelection_; }
    void setBNewFolderFromSelection(bool value) { setFlag(bNewFolderFromSelection_, value); }
    bool bHasFileSelected() const { return bHasFileSelected_; }
    void setBHasFileSelected(bool value) { setFlag(bHasFileSelected_, value); }
    bool bCanMerge() const { return bCanMerge_; }
    void setBCanMerge(bool value) { setFlag(bCanMerge_, value); }
    bool bMoveToTrash() const { return bMoveToTrash_; }
    void setBMoveToTrash(bool value) { setFlag(bMoveToTrash_, value); }
    bool bEnabledListView() const { return bEnabledListView_; }
    void setBEnabledListView(bool value) { setFlag(bEnabledListView_, value); }
    bool bEmptyTrash() const { return bEmptyTrash_; }
    void setBEmptyTrash(bool value) { setFlag(bEmptyTrash_, value); }
    bool bShowWindowItem() const { return bShowWindowItem_; }
    void setBShowWindowItem(bool value) { setFlag(bShowWindowItem_, value); }

    // Items whose submenus the main window fills when they open.
    QAction *itemOpenWith() const { return itemOpenWith_; }
    QAction *itemFlag() const { return itemFlag_; }
    QAction *itemRating() const { return itemRating_; }
    QAction *itemMoveCollection() const { return itemMoveCollection_; }
    QAction *itemShare() const { return itemShare_; }
    QAction *itemShowHideSideBar() const { return itemShowHideSideBar_; }
    QAction *itemIconView() const { return itemIconView_; }
    QAction *itemListView() const { return itemListView_; }
    QAction *itemFullScreen() const { return itemFullScreen_; }
    QAction *itemOrderBy() const { return itemOrderBy_; }
    QAction *itemSortBy() const { return itemSortBy_; }
    QAction *itemDocumentMenu() const { return itemDocumentMenu_; }
    QAction *itemRateThisApp() const { return itemRateThisApp_; }
    QAction *itemZoomIn() const { return itemZoomIn_; }
    QAction *itemZoomOut() const { return itemZoomOut_; }
    QAction *itemUpdate() const { return itemUpdate_; }
    QAction *itemQuit() const { return itemQuit_; }
    QAction *itemShowMainWindow() const { return itemShowMainWindow_; }
    QMenu *viewMenu() const { return viewMenu_; }
    QMenu *documentMenu() const { return itemDocumentMenu_->menu(); }
    // The item of a command.
    QAction *commandItem(MenuCommand command) const { return commands_.value(command); }
    // The item stays disabled, whatever its flag says, until `available`
    // answers true; for commands whose windows are set later.
    void setAvailability(MenuCommand command, std::function<bool()> available);
    // Enablement again, after something an availability reads has changed.
    void updateEnablement();

    // The check marks of the sort and display settings.
    void setSortStates(int fileSortType, bool fileAscending, bool groupAscending);
    void setDisplayModeStates(int displayMode);

signals:
    void flagsChanged();

private:
    void buildApplicationMenu();
    void buildDocumentMenu();
    void buildViewMenu();
    void buildWindowMenu();
    void buildHelpMenu();
    QAction *addCommand(QMenu *menu, MenuCommand command, const QString &title, const QKeySequence &key = {});
    QAction *addSubmenuItem(QMenu *menu, const QString &title);
    // The item is enabled exactly while `flag` is set.
    void bindToFlag(QAction *action, const std::function<bool()> &flag);
    void setFlag(bool &field, bool value);

    bool bNewFolderFromSelection_ = false;
    bool bHasFileSelected_ = false;
    bool bCanMerge_ = false;
    bool bMoveToTrash_ = false;
    bool bEnabledListView_ = false;
    bool bEmptyTrash_ = false;
    bool bShowWindowItem_ = true;

    std::vector<std::pair<QPointer<QAction>, std::function<bool()>>> bindings_;
    QHash<MenuCommand, QAction *> commands_;
    QHash<QAction *, std::function<bool()>> availability_;

    QAction *itemOpenWith_ = nullptr;
    QAction *itemFlag_ = nullptr;
    QAction *itemRating_ = nullptr;
    QAction *itemMoveCollection_ = nullptr;
    QAction *itemShare_ = nullptr;
    QAction *itemShowHideSideBar_ = nullptr;
    QAction *itemIconView_ = nullptr;
    QAction *itemListView_ = nullptr;
    QAction *itemFullScreen_ = nullptr;
    QAction *itemOrderBy_ = nullptr;
    QAction *itemSortBy_ = nullptr;
    QAction *itemDocumentMenu_ = nullptr;
    QAction *itemRateThisApp_ = nullptr;
    QAction *itemZoomIn_ = nullptr;
    QAction *itemZoomOut_ = nullptr;
    QAction *itemUpdate_ = nullptr;
    QAction *itemQuit_ = nullptr;
    QAction *itemShowMainWindow_ = nullptr;
    QMenu *viewMenu_ = nullptr;
};
