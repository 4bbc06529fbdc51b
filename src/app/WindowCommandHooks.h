#pragma once

#include "browserdata/QWItemData.h"

#include "database/NodeKind.h"
#include "platform/foundation/OwnedHook.h"

#include <QList>

#include <functional>

// The windows and panels of the main window's commands that other modules
// provide. A command whose hook is unset keeps its menu item disabled; each
// module sets its hook when it is wired into the window, for as long as the
// object that answers it lives.
struct WindowCommandHooks {
    // Brings the Quick Look panel to the front for the selected documents.
    platform::OwnedHook<void()> quickLook;
    // Shows or hides the panel of actions on several selected documents.
    platform::OwnedHook<void(bool show)> showActionWindow;
    // The sheet that makes a new smart folder.
    platform::OwnedHook<void()> newSmartFolder;
    // Puts the keyboard into the search field.
    platform::OwnedHook<void()> find;
    // Copies (or moves) the selected documents into the open SafeBox.
    platform::OwnedHook<void(const QList<QWItemDataPtr> &items)> copyToSafeBox;
    // Deletes the selected SafeBox files.
    platform::OwnedHook<void(const QList<QWItemDataPtr> &items)> deleteFromSafeBox;
    // Merges the selected PDFs into one.
    platform::OwnedHook<void(const QList<QWItemDataPtr> &items)> mergePDFs;
    // Asks to empty the Trash; `closed` runs when the sheet closes, whatever
    // came of it.
    platform::OwnedHook<void(std::function<void()> closed)> emptyTrash;
    platform::OwnedHook<void()> preferences;
    platform::OwnedHook<void()> addSource;
    // Builds the previews of the items again; `completed` runs afterwards.
    platform::OwnedHook<void(const QList<QWItemDataPtr> &items, std::function<void()> completed)> rebuildPreviews;
    platform::OwnedHook<void()> exportDocuments;
    platform::OwnedHook<void()> welcome;
    platform::OwnedHook<void()> rate;
    // Opens one more scanner window.
    platform::OwnedHook<void()> scan;
    // Shows the items in the inspector, with the document view's item view type.
    platform::OwnedHook<void(const QList<QWItemDataPtr> &items, ItemViewType itemViewType)> showInfo;

    static WindowCommandHooks &hooks();
};
