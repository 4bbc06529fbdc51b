#pragma once

#include "browserdata/QWItemData.h"

#include "database/NodeKind.h"

#include <QList>

#include <functional>

// The windows and panels of the main window's commands that other modules
// provide. A command whose hook is unset keeps its menu item disabled; each
// module sets its hook when it is wired into the window.
struct WindowCommandHooks {
    // Brings the Quick Look panel to the front for the selected documents.
    std::function<void()> quickLook;
    // Shows or hides the panel of actions on several selected documents.
    std::function<void(bool show)> showActionWindow;
    // The sheet that makes a new smart folder.
    std::function<void()> newSmartFolder;
    // Puts the keyboard into the search field.
    std::function<void()> find;
    // Copies (or moves) the selected documents into the open SafeBox.
    std::function<void(const QList<QWItemDataPtr> &items)> copyToSafeBox;
    // Deletes the selected SafeBox files.
    std::function<void(const QList<QWItemDataPtr> &items)> deleteFromSafeBox;
    // Merges the selected PDFs into one.
    std::function<void(const QList<QWItemDataPtr> &items)> mergePDFs;
    // Asks to empty the Trash; `closed` runs when the sheet closes, whatever
    // came of it.
    std::function<void(std::function<void()> closed)> emptyTrash;
    std::function<void()> preferences;
    std::function<void()> addSource;
    // Builds the previews of the items again; `completed` runs afterwards.
    std::function<void(const QList<QWItemDataPtr> &items, std::function<void()> completed)> rebuildPreviews;
    std::function<void()> exportDocuments;
    std::function<void()> welcome;
    std::function<void()> rate;
    // Opens one more scanner window.
    std::function<void()> scan;
    // Shows the items in the inspector, with the document view's item view type.
    std::function<void(const QList<QWItemDataPtr> &items, ItemViewType itemViewType)> showInfo;

    static WindowCommandHooks &hooks();
};
