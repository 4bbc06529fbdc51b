#pragma once

#include <QHash>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <optional>

// Where the document view was scrolled and how it grouped and sorted, per
// side-bar node, for as long as the window lives. Nodes are told apart by
// their titles, so two nodes of one title share their memory.
class NodeViewMemory {
public:
    void saveScrollFrame(const QString &nodeTitle, const QRectF &visibleRect);
    // The stored visible rectangle; none when nothing, or an empty one, is.
    std::optional<QRectF> scrollFrame(const QString &nodeTitle) const;

    void saveSortInfo(const QString &nodeTitle, const QVariantMap &sortInfo);
    std::optional<QVariantMap> sortInfo(const QString &nodeTitle) const;

    // The current display mode, grouping and order as a sort-info dictionary
    // ("DisplayMode", "GroupType", "GroupAscending", "FileType", "FilAscending").
    static QVariantMap currentSortInfo();

private:
    QHash<QString, QRectF> frames_;
    QHash<QString, QVariantMap> sortInfos_;
};
