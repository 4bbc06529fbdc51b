/*
 * Reacts to three sort notices observed under the owner: a view-mode change marks every item's
 * resources for reload while keeping the selection, a group-order change flips the ascending flag
 * and reverses the sections in place, and a file-order change sorts each section's documents. Each
 * passes through announceChange, which runs the sectionsChanged_ callback when one is set.
 */
#include "app/SortReactions.h"

#include "browserdata/QWDataSourceSortManager.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "documents/DocumentSections.h"
#include "platform/foundation/NotificationCenter.h"

#include <QSet>

#include <algorithm>
#include <utility>

const QString SortReactions::kSortSettingViewModeChange = QStringLiteral("SortSettingViewModeChange");
const QString SortReactions::kSectionSortChange = QStringLiteral("SectionSortChange");
const QString SortReactions::kFileSortSettingChange = QStringLiteral("FileSortSettingChange");

SortReactions::SortReactions(DocumentSections &sections, QWCollectionView *collectionView, QObject *owner)
    : sections_(sections)
    , collectionView_(collectionView)
{
    auto &center = platform::NotificationCenter::defaultCenter();
    center.observe(
        owner, kSortSettingViewModeChange, [this](const platform::Notification &) { onSortSettingViewModeChange(); });
    center.observe(owner, kSectionSortChange, [this](const platform::Notification &) { onSectionSortChange(); });
    center.observe(
        owner, kFileSortSettingChange, [this](const platform::Notification &) { onFileSortSettingChange(); });
}

void SortReactions::onSortSettingViewModeChange()
{
    // The selection is read before the reload and put back after it, by section and item index.
    const QList<QWSectionIndexSet> selected
        = collectionView_ ? collectionView_->selectedIndexs() : QList<QWSectionIndexSet>();
    lastInnerDisplayMode_ = QWViewSizeManager::viewSizeManager().displayMode();
    for (const QWSectionDataPtr &section : sections_.sections())
        for (const QVariant &data : section->datas())
            if (const QWItemDataPtr item = data.value<QWItemDataPtr>())
                item->setBNeedReloadResource(true);
    reload();
    if (collectionView_)
        collectionView_->selectItemIndexWithSectionIndexSets(selected);
}

void SortReactions::announceChange()
{
    if (sectionsChanged_)
        sectionsChanged_();
}

void SortReactions::reload()
{
    announceChange();
    if (collectionView_)
        collectionView_->reloadData();
}

void SortReactions::onSectionSortChange()
{
    QWDataSourceSortManager &sort = QWDataSourceSortManager::shareDataSourceSortManager();
    sort.setGroupAscending(!sort.groupAscending());
    // The sections are reversed rather than rebuilt, so the items and their order within each
    // section stay as they are.
    std::reverse(sections_.sections().begin(), sections_.sections().end());
    reload();
}

void SortReactions::onFileSortSettingChange()
{
    // Safe-box files keep their order, and no change is announced.
    if (QWViewSizeManager::viewSizeManager().itemViewType() == ItemViewType::SafeBoxFiles)
        return;
    const QWDataSourceSortManager &sort = QWDataSourceSortManager::shareDataSourceSortManager();
    const int type = sort.fileSortType();
    const bool ascending = sort.fileAscending();
    QList<QWSectionDataPtr> &sections = sections_.sections();
    const QList<QWSectionIndexSet> visible
        = collectionView_ ? collectionView_->visibleItemIndexSets() : QList<QWSectionIndexSet>();
    QSet<qint64> moving;
    // Only indexes inside the current sections are kept, each once, though the visible pairs name
    // many items per section.
    for (const QWSectionIndexSet &pair : visible)
        if (pair.sectionIndex() >= 0 && pair.sectionIndex() < sections.size())
            moving.insert(pair.sectionIndex());
    // Sections with no visible item are sorted at once; visible ones are sorted inside the view's
    // refresh, so their items move on screen. With five sections and items of 1 and 2 visible, 0,
    // 3 and 4 sort now and 1 and 2 in the refresh.
    for (qint64 index = 0; index < sections.size(); ++index)
        if (!moving.contains(index))
            sortSectionDatas(*sections[index], type, ascending);
    announceChange();
    if (moving.isEmpty())
        return;
    // The view moves a section's items once per pair it is given.
    QList<QWSectionIndexSet> movingSections;
    for (qint64 index : std::as_const(moving))
        movingSections.append(QWSectionIndexSet(index, 0));
    // The sort callback checks the index against the sections as they are when it is called; the
    // final callback does nothing.
    collectionView_->refreshSectionItemPositionWithIndexSets(
        movingSections,
        [this, type, ascending](qint64 section) {
            if (section >= 0 && section < sections_.sections().size())
                sortSectionDatas(*sections_.sections()[section], type, ascending);
            announceChange();
        },
        [] {});
}

void SortReactions::sortSectionDatas(QWSectionData &section, int fileSortType, bool ascending)
{
    QList<QWItemDataPtr> documents;
    QVariantList rest;
    for (const QVariant &data : section.datas()) {
        const QWItemDataPtr item = data.value<QWItemDataPtr>();
        // Safe-box items and documents with a live record are sorted; anything else keeps its
        // relative order after them.
        if (item && (item->isSafeBoxItem() || liveRecord(*item)))
            documents.append(item);
        else
            rest.append(data);
    }
    if (documents.isEmpty())
        return;
    sortDocuments(documents, fileSortType, ascending);
    // For datas A, x, B, where x is no live document and B sorts before A, the section becomes B,
    // A, x.
    section.datas() = itemVariants(documents) + rest;
}
