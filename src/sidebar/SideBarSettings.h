#pragma once

#include "database/NodeKind.h"
#include "platform/foundation/UserDefaults.h"

#include <QPointF>
#include <QString>

#include <optional>

// The settings of the side bars: whether the nodes show their count badges,
// and per tree of the second side bar its last selected row and scroll point.
namespace SideBarSettings {

inline const QString kShowSideBarItemCountKey = QStringLiteral("Bool_ShowSideBarItemCount");
inline const QString kLastSelectedCollectionItemKey = QStringLiteral("String_LastSelectedCollectionItem");
inline const QString kLastSelectedTagItemKey = QStringLiteral("String_LastSelectedTagItem");
inline const QString kCollectionScrollPointKey = QStringLiteral("Point_CollectionSideBarViewScrollPoint");
inline const QString kTagScrollPointKey = QStringLiteral("Point_TagSideBarViewScrollPoint");

// The keys with the values registered at start, as the settings file
// would hold them.
platform::RegisteredDefaults registeredDefaults();

bool showSideBarItemCount();
void setShowSideBarItemCount(bool show);

// The two trees of the second side bar, as their memories are kept apart;
// the functions below take only a tree, never None.
using SecondTree = SecondSideBarTree;

// The record URI of the row last selected alone in the tree; empty when none.
QString lastSelectedItem(SecondTree tree);
// An empty URI forgets the row.
void setLastSelectedItem(SecondTree tree, const QString &uri);
// Where the tree was scrolled to; nothing when it never was.
std::optional<QPointF> scrollPoint(SecondTree tree);
void setScrollPoint(SecondTree tree, const QPointF &point);

} // namespace SideBarSettings
