#pragma once

#include <QObject>
#include <QPointer>

class AppMenuController;
class DocumentCommands;
class DocumentMenus;
class DocumentViewDataSource;
class SelectionPanel;
class QWidget;

// Shows and hides the panel of actions on several selected documents over
// the document view, and runs the window's commands from its buttons.
class SelectionPanelHost : public QObject {
public:
    // What the panel needs of the window it floats in.
    struct Window {
        // The view the panel floats over.
        QWidget *documentView = nullptr;
        // The selection the panel acts on.
        const DocumentViewDataSource *shown = nullptr;
        DocumentCommands *commands = nullptr;
        DocumentMenus *menus = nullptr;
        // Told whether the selection can be merged; may be null.
        QPointer<AppMenuController> menuBar;
    };

    SelectionPanelHost(Window window, QObject *parent);

    // Shown over the current selection; hidden, the panel is gone.
    void setShown(bool shown);
    // Places the panel, while there is one, over the middle of the view.
    void updateActionWindowPosition();

    // The panel's buttons; `sender` is the button the pop-up hangs from.
    void onShowTagsAction(QWidget *sender);
    void onShareClick(QWidget *sender);
    void onQuickLookAction();
    void onMoveToTrashAction();
    void onPDFMergeClick();

private:
    SelectionPanel *makePanel();

    Window window_;
    QPointer<SelectionPanel> panel_;
};
