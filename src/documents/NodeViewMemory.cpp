#include "documents/NodeViewMemory.h"

#include "browserdata/QWDataSourceSortManager.h"
#include "browserdata/QWViewSizeManager.h"

void NodeViewMemory::saveScrollFrame(const QString &nodeTitle, const QRectF &visibleRect)
{
    frames_.insert(nodeTitle, visibleRect);
}

std::optional<QRectF> NodeViewMemory::scrollFrame(const QString &nodeTitle) const
{
    const auto found = frames_.constFind(nodeTitle);
    if (found == frames_.cend() || found->isEmpty())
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
    return {{QStringLiteral("DisplayMode"), QWViewSizeManager::viewSizeManager().displayMode()},
        {QStringLiteral("GroupType"), sorting.groupSortType()},
        {QStringLiteral("GroupAscending"), sorting.groupAscending()},
        {QStringLiteral("FileType"), sorting.fileSortType()},
        {QStringLiteral("FilAscending"), sorting.fileAscending()}};
}
