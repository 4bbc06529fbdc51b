#include "app/ShownFileStates.h"

#include "browserdata/QWItemData.h"
#include "browserdata/QWSectionData.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "documents/DocumentSections.h"
#include "platform/foundation/NotificationCenter.h"

#include <QGuiApplication>

#include <unordered_set>
#include <utility>

ShownFileStates::ShownFileStates(Window window, QObject *parent)
    : QObject(parent)
    , window_(std::move(window))
{
    platform::NotificationCenter::defaultCenter().observe(this, QWViewSizeManager::kDisplayModeChangeNotification,
        [this](const platform::Notification &) { readShown(); });
    // Another program may have saved over a file while this one was behind.
    // The first coming to the front, at the start, follows no stay behind:
    // the documents shown then are read as they are shown.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            wasBehind_ = true;
        else if (std::exchange(wasBehind_, false))
            readShown();
    });
}

void ShownFileStates::readShown()
{
    // Only the list shows sizes and dates.
    if (!QWViewSizeManager::viewSizeManager().isListMode()) {
        reader_.cancel();
        return;
    }
    std::vector<std::shared_ptr<DBFileInfo>> records;
    for (const QWItemDataPtr &item : shownItems())
        records.push_back(item->data());
    std::weak_ptr<DocumentEdits> edits = window_.edits;
    reader_.read(
        this, records, [edits] { return edits.lock().get(); },
        [this](const std::vector<const DBFileInfo *> &changed) { showChanged(changed); });
}

// The shown items that stand for documents of the library.
std::vector<QWItemDataPtr> ShownFileStates::shownItems() const
{
    std::vector<QWItemDataPtr> items;
    for (const QWSectionDataPtr &section : window_.sections->sections())
        for (const QVariant &data : section->datas())
            if (QWItemDataPtr item = data.value<QWItemDataPtr>(); item && item->data())
                items.push_back(std::move(item));
    return items;
}

// The rows of the changed documents take their new values, wherever the list
// shows them by now.
void ShownFileStates::showChanged(const std::vector<const DBFileInfo *> &changed)
{
    const std::unordered_set<const DBFileInfo *> records(changed.begin(), changed.end());
    for (const QWItemDataPtr &item : shownItems())
        if (records.count(item->data().get()))
            item->reloadFileStateFromDBFileInfo();
    window_.collectionView->viewport()->update();
}
