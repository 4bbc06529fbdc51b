// The main window's side of the dialogs: the commands that open them, what
// their ends do to the window, and the shell's answers to what they ask.
#include "app/AppDelegate.h"
#include "app/AppDialogsHost.h"
#include "app/AppSettings.h"
#include "app/DocumentCommands.h"
#include "app/LibrarySideBarHookup.h"
#include "app/MainWindowController.h"
#include "app/SubSideBarHookup.h"
#include "app/WindowCommandHooks.h"
#include "controls/ScreenPlacement.h"
#include "database/DBRecords.h"
#include "database/NodeKind.h"
#include "dialogs/DialogSheet.h"
#include "dialogs/DocumentSources.h"
#include "dialogs/EmptyTrashWindowController.h"
#include "dialogs/MergePDFWindowController.h"
#include "dialogs/PreferencesWindowController.h"
#include "dialogs/RebuildContentWindowController.h"
#include "dialogs/RemoveDocumentSourceWindowController.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SubSideBarDataSource.h"

#include "platform/foundation/Dispatch.h"

#include <QGuiApplication>
#include <QPointer>

// Built on the first call and kept for the rest of the run, so every dialog that asks the shell
// for its host gets this same object.
AppDialogsHost &AppDialogsHost::shared()
{
    static AppDialogsHost host;
    return host;
}

QString AppDialogsHost::themeName() const
{
    // Passes straight through to the settings, so a dialog's theme choice is the one the main
    // window reads on its next theme change.
    return AppSettings::themeName();
}

void AppDialogsHost::setThemeName(const QString &name)
{
    AppSettings::setThemeName(name);
}

void AppDialogsHost::setProgramIsFirstRun(bool firstRun)
{
    AppSettings::setProgramIsFirstRun(firstRun);
}

void AppDialogsHost::relaunch()
{
    // With no shared delegate nothing happens; otherwise the relaunch flag is set before
    // termination is requested, so the delegate already knows to relaunch when it ends.
    if (AppDelegate *delegate = AppDelegate::sharedDelegate()) {
        delegate->setBNeedRelaunch(true);
        delegate->requestTerminate();
    }
}

namespace {

// The folder a merged document is filed under: the second side bar's
// folder while the library side bar shows the collections.
platform::objectstore::ObjectID mergeTarget(MainWindowController &window)
{
    // Either side bar may have no selection, so both pointers are checked before their kinds; if
    // the library shows collections and the second side bar shows a folder, that folder is the
    // target, and in every other case an empty ID comes back.
    const QWNode *library = window.librarySideBar()->dataSource()->selectedNode();
    const QWNode *second = window.subSideBar()->dataSource()->selectedNode();
    if (!library || library->nodeType() != QWNodeTypeCollections || !second || second->nodeType() != QWNodeTypeFolder)
        return {};
    // A folder node with no database node also gives an empty ID.
    return second->dbNode() ? second->dbNode()->objectID() : platform::objectstore::ObjectID();
}

void runPreferences(PreferencesWindowController::Pane pane)
{
    // Runs modally on the stack, so the call returns only once the preferences window is closed.
    PreferencesWindowController preferences(AppDialogsHost::shared(), pane);
    preferences.exec();
}

} // namespace

std::function<Qt::KeyboardModifiers()> &MainWindowController::heldModifiers()
{
    // Returned by reference, so a caller can replace the function whose result connectDialogs
    // reads at load time.
    static std::function<Qt::KeyboardModifiers()> held = [] { return QGuiApplication::queryKeyboardModifiers(); };
    return held;
}

void MainWindowController::connectDialogs()
{
    // The hooks are one shared object and these lambdas capture this, so disconnectDialogs must
    // clear them before the controller goes.
    WindowCommandHooks &hooks = WindowCommandHooks::hooks();
    hooks.mergePDFs = [this](const QList<QWItemDataPtr> &items) {
        QStringList paths;
        QStringList tags;
        for (const QWItemDataPtr &item : items) {
            // Every item's path goes in, but tags are added only for items with data, and they are
            // not made unique: two items both tagged "Work" give "Work" twice.
            paths.append(item->filePath());
            if (item->data())
                for (const DBTag *tag : item->data()->tags())
                    tags.append(tag->name());
        }
        auto *sheet = new MergePDFWindowController(paths, mergeTarget(*this), tags);
        dialogsheet::begin(sheet, window_);
        // The sheet can finish after the controller is gone; the guarded pointer then reads null
        // and the refresh is skipped.
        QPointer<MainWindowController> self(this);
        sheet->mergePDFWithCompletedBlock([self] {
            // Showing the library's selected node again reloads its documents, so the merged PDF
            // appears in the list.
            if (const QWNode *node = self ? self->librarySideBar()->dataSource()->selectedNode() : nullptr)
                self->onSideBarNodeChange(*node);
        });
    };
    hooks.emptyTrash = [this](std::function<void()> closed) {
        auto *sheet = new EmptyTrashWindowController(*documentEdits_);
        // The caller's callback is moved into the sheet and runs when the sheet closes.
        sheet->setupCloseBlock(std::move(closed));
        dialogsheet::begin(sheet, window_);
    };
    hooks.preferences = [] { runPreferences(PreferencesWindowController::Pane::General); };
    hooks.addSource = [] { runPreferences(PreferencesWindowController::Pane::Source); };
    hooks.rebuildPreviews = [this](const QList<QWItemDataPtr> &items, std::function<void()> completed) {
        std::vector<platform::objectstore::ObjectID> documents;
        // Items without data are skipped, so the rebuild can get fewer document IDs than there
        // were items.
        for (const QWItemDataPtr &item : items)
            if (item->data())
                documents.push_back(item->data()->objectID());
        dialogsheet::begin(new RebuildContentWindowController(documents, std::move(completed)), window_);
    };
    // Ctrl and Alt held while the window loads ask for the rebuild window.
    const Qt::KeyboardModifiers held = heldModifiers()();
    // Both modifiers must be held; Ctrl alone or Alt alone does nothing.
    if (held.testFlag(Qt::ControlModifier) && held.testFlag(Qt::AltModifier))
        platform::dispatch::async(this, [] {
            // Built with no document list, unlike the rebuildPreviews hook.
            RebuildContentWindowController rebuild;
            rebuild.adjustSize();
            screenplacement::centreOnScreen(&rebuild);
            rebuild.exec();
        });
    connect(librarySideBar_->dataSource(), &SideBarDataSource::removeIndexFolderRequested, this,
        [this](const QString &path, const QString &title) {
            auto *sheet = new RemoveDocumentSourceWindowController;
            // The path is captured by value, so it is still there when the sheet answers; the
            // folder is removed only when the user confirms.
            sheet->removeSourceWithPathTitleSheedWindowCompletedBlock(path, title, window_, [path](bool removed) {
                if (removed)
                    documentsources::postRemoveIndexFolder(path);
            });
        });
}

void MainWindowController::disconnectDialogs()
{
    // Only the five hooks set in connectDialogs are cleared; the removeIndexFolderRequested
    // connection is not touched here.
    WindowCommandHooks &hooks = WindowCommandHooks::hooks();
    hooks.mergePDFs = nullptr;
    hooks.emptyTrash = nullptr;
    hooks.preferences = nullptr;
    hooks.addSource = nullptr;
    hooks.rebuildPreviews = nullptr;
}
