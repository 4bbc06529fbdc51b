#pragma once

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <optional>

// Where the document view was scrolled: how far below the top of its
// documents, and the first document in sight with how far below the view's
// top edge it stood, so that a list that grew or shrank meanwhile is
// scrolled back to that document rather than to the same distance. The
// document is named by its identity (a record's or a SafeBox file's), which
// outlives the items that show it.
struct ScrollPlace {
    double top = 0;
    QString firstDocument;
    double firstDocumentOffset = 0;
};

// Where the document view was scrolled and how it grouped and sorted, per
// side-bar node, for as long as the window lives. Nodes are told apart by
// their titles, so two nodes of one title share their memory.
class NodeViewMemory {
public:
    void saveScrollPlace(const QString &nodeTitle, const ScrollPlace &place);
    // None when nothing is stored.
    std::optional<ScrollPlace> scrollPlace(const QString &nodeTitle) const;

    void saveSortInfo(const QString &nodeTitle, const QVariantMap &sortInfo);
    std::optional<QVariantMap> sortInfo(const QString &nodeTitle) const;

    // The current display mode, grouping and order as a sort-info dictionary
    // ("DisplayMode", "GroupType", "GroupAscending", "FileType", "FilAscending").
    static QVariantMap currentSortInfo();

private:
    QHash<QString, ScrollPlace> places_;
    QHash<QString, QVariantMap> sortInfos_;
};
