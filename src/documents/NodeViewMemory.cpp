/*
 * Keeps the last scroll place and sort info saved for the document view in two hashes keyed by
 * node title. It also snapshots the current display mode, grouping and order from the shared
 * managers.
 */
#include "documents/NodeViewMemory.h"

#include "browserdata/QWDataSourceSortManager.h"
#include "browserdata/QWViewSizeManager.h"

void NodeViewMemory::saveScrollPlace(const QString &nodeTitle, const ScrollPlace &place)
{
    // Saving again under the same title replaces the earlier place.
    places_.insert(nodeTitle, place);
}

std::optional<ScrollPlace> NodeViewMemory::scrollPlace(const QString &nodeTitle) const
{
    const auto found = places_.constFind(nodeTitle);
    if (found == places_.cend())
        return std::nullopt;
    return *found;
}

void NodeViewMemory::saveSortInfo(const QString &nodeTitle, const QVariantMap &sortInfo)
{
    sortInfos_.insert(nodeTitle, sortInfo);
}

std::optional<QVariantMap> NodeViewMemory::sortInfo(const QString &nodeTitle) const
{
    const auto found = sortInfos_.constFind(nodeTitle);
    if (found == sortInfos_.cend())
        return std::nullopt;
    return *found;
}

QVariantMap NodeViewMemory::currentSortInfo()
{
    const QWDataSourceSortManager &sorting = QWDataSourceSortManager::shareDataSourceSortManager();
    // These are the keys SectionSortSetting::applyingSortInfo reads back, apart from
    // "DisplayMode", so a saved dictionary can restore the grouping and order.
    return {{QStringLiteral("DisplayMode"), QWViewSizeManager::viewSizeManager().displayMode()},
        {QStringLiteral("GroupType"), sorting.groupSortType()},
        {QStringLiteral("GroupAscending"), sorting.groupAscending()},
        {QStringLiteral("FileType"), sorting.fileSortType()},
        {QStringLiteral("FilAscending"), sorting.fileAscending()}};
}
