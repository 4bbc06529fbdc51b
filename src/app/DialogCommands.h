#pragma once

#include <QObject>

#include <functional>

class DocumentEdits;
class QWNode;
class SideBarDataSource;
class SubSideBarDataSource;

// The main window's commands that open the dialogs' windows and sheets
// (merge PDFs, empty the Trash, preferences, rebuild previews, remove a
// document source), as the window's command hooks, and what their ends do
// to the window. The hooks are unset again when it goes.
class DialogCommands : public QObject {
public:
    // What the dialogs need of the window.
    struct Window {
        // The window the sheets are attached to.
        QWidget *window = nullptr;
        DocumentEdits *documentEdits = nullptr;
        SideBarDataSource *librarySideBar = nullptr;
        SubSideBarDataSource *subSideBar = nullptr;
        // Shows the selected library side-bar node's documents again, in the
        // view the user has them in.
        std::function<void(const QWNode &)> showNode;
    };

    // The modifier keys held as the window loads (Ctrl and Alt ask for the
    // rebuild window); tests set what the offscreen platform cannot report.
    static std::function<Qt::KeyboardModifiers()> &heldModifiers();

    DialogCommands(Window window, QObject *parent);
    ~DialogCommands() override;

private:
    void setHooks();
    void openRebuildWhenAskedAtLoad();
    void connectRemoveSource();
    void showSelectedNodeAgain();

    Window window_;
};
