/*
 * Fills the window's command hooks with what opens each dialog, attached to the window as a sheet
 * where one is used, and reacts to their ends by showing the selected library node again. The
 * constructor sets the hooks with this object as their owner, checks the held keys once for the
 * rebuild window, and listens to the library side bar for the removal of a source.
 */
#include "app/DialogCommands.h"

#include "app/AppDialogsHost.h"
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
#include "dialogs/RemoveDocumentSourceWindowContorllerWindowController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Tied.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SubSideBarDataSource.h"

#include <QGuiApplication>

namespace {

// The folder a merged document is filed under: the second side bar's
// folder while the library side bar shows the collections.
platform::objectstore::ObjectID mergeTarget(
    const SideBarDataSource &librarySideBar, const SubSideBarDataSource &subSideBar)
{
    const QWNode *library = librarySideBar.selectedNode();
    const QWNode *second = subSideBar.selectedNode();
    // Gives a null ID, filed under no folder, unless the library node shows the folder tree and
    // the second side bar has a folder selected. A selected folder without a record also gives a
    // null ID.
    if (!library || !NodeKind::of(library->nodeType()).showsFolderTree() || !second
        || second->nodeType() != QWNodeTypeFolder)
        return {};
    return second->dbNode() ? second->dbNode()->objectID() : platform::objectstore::ObjectID();
}

void runPreferences(PreferencesWindowController::Pane pane)
{
    // exec is modal: it returns when the preferences window closes, and the controller goes at the
    // end of this function.
    PreferencesWindowController preferences(AppDialogsHost::shared(), pane);
    preferences.exec();
}

} // namespace

std::function<Qt::KeyboardModifiers()> &DialogCommands::heldModifiers()
{
    // Set on the first call only; the returned reference lets a caller replace it before a window
    // is made.
    static std::function<Qt::KeyboardModifiers()> held = [] { return QGuiApplication::queryKeyboardModifiers(); };
    return held;
}

DialogCommands::DialogCommands(Window window, QObject *parent)
    : QObject(parent)
    , window_(std::move(window))
{
    setHooks();
    openRebuildWhenAskedAtLoad();
    connectRemoveSource();
}

DialogCommands::~DialogCommands() = default;

void DialogCommands::setHooks()
{
    WindowCommandHooks &hooks = WindowCommandHooks::hooks();
    hooks.mergePDFs.set(this, [this](const QList<QWItemDataPtr> &items) {
        QStringList paths;
        QStringList titles;
        QStringList tags;
        for (const QWItemDataPtr &item : items) {
            paths.append(item->filePath());
            // Keeps the titles in step with the paths: an item without a record gives an empty
            // title, not a gap.
            titles.append(item->data() ? item->data()->title() : QString());
            if (item->data())
                for (const DBTag *tag : item->data()->tags())
                    tags.append(tag->name());
        }
        auto *sheet
            = new MergePDFWindowController(paths, mergeTarget(*window_.librarySideBar, *window_.subSideBar), tags);
        sheet->setDocumentTitles(titles);
        dialogsheet::begin(sheet, window_.window);
        // The new document is in the library as soon as the result shows: the
        // documents shown, and the status line counting them, take it in
        // then, as the side bar's badges do, not only once the sheet closes.
        connect(sheet, &MergePDFWindowController::mergeEnded, this, [this](bool merged) {
            if (merged)
                showSelectedNodeAgain();
        });
        sheet->mergePDFWithCompletedBlock(platform::tied(this, [this] { showSelectedNodeAgain(); }));
    });
    hooks.emptyTrash.set(this, [this](std::function<void()> closed) {
        auto *sheet = new EmptyTrashWindowController(*window_.documentEdits);
        // The caller's closed callback is handed to the sheet as its close block.
        sheet->setupCloseBlock(std::move(closed));
        dialogsheet::begin(sheet, window_.window);
    });
    hooks.preferences.set(this, [] { runPreferences(PreferencesWindowController::Pane::General); });
    hooks.addSource.set(this, [] { runPreferences(PreferencesWindowController::Pane::Source); });
    hooks.rebuildPreviews.set(this, [this](const QList<QWItemDataPtr> &items, std::function<void()> completed) {
        std::vector<platform::objectstore::ObjectID> documents;
        // Items without a record are left out, so the rebuild may get fewer IDs than items, or
        // none at all.
        for (const QWItemDataPtr &item : items)
            if (item->data())
                documents.push_back(item->data()->objectID());
        dialogsheet::begin(new RebuildContentWindowController(documents, std::move(completed)), window_.window);
    });
}

void DialogCommands::showSelectedNodeAgain()
{
    // Nothing is shown when the library side bar has no selection.
    if (const QWNode *node = window_.librarySideBar->selectedNode())
        window_.showNode(*node);
}

// Ctrl and Alt held while the window loads ask for the rebuild window.
void DialogCommands::openRebuildWhenAskedAtLoad()
{
    const Qt::KeyboardModifiers held = heldModifiers()();
    // Both keys must be held. The dialog opens from the event loop after the constructor has
    // returned, sized to its contents and centred on the screen.
    if (held.testFlag(Qt::ControlModifier) && held.testFlag(Qt::AltModifier))
        platform::dispatch::async(this, [] {
            RebuildContentWindowController rebuild;
            rebuild.adjustSize();
            screenplacement::centreOnScreen(&rebuild);
            rebuild.exec();
        });
}

void DialogCommands::connectRemoveSource()
{
    connect(window_.librarySideBar, &SideBarDataSource::removeIndexFolderRequested, this,
        [this](const QString &path, const QString &title) {
            auto *sheet = new RemoveDocumentSourceWindowContorllerWindowController;
            sheet->removeSourceWithPathTitleSheedWindowCompletedBlock(
                path, title, window_.window, [path](bool removed) {
                    if (removed)
                        documentsources::postRemoveIndexFolder(path);
                });
        });
}
