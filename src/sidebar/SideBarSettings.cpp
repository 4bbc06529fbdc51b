/*
 * Reads and writes the side-bar settings through platform::settings(). Each second-tree value is
 * stored under a per-tree key chosen by selectionKey or scrollKey, so Collections and Tags keep
 * separate memories.
 */
#include "sidebar/SideBarSettings.h"

namespace SideBarSettings {

platform::RegisteredDefaults registeredDefaults()
{
    // Count badges are shown unless the user turns them off; the default is stored as the text
    // "YES".
    return {{kShowSideBarItemCountKey, QStringLiteral("YES")}};
}

bool showSideBarItemCount()
{
    return platform::settings().boolForKey(kShowSideBarItemCountKey);
}

void setShowSideBarItemCount(bool show)
{
    platform::settings().setBool(show, kShowSideBarItemCountKey);
}

namespace {

const QString &selectionKey(SecondTree tree)
{
    // Any tree other than Collections maps to the tag keys.
    return tree == SecondTree::Collections ? kLastSelectedCollectionItemKey : kLastSelectedTagItemKey;
}

const QString &scrollKey(SecondTree tree)
{
    return tree == SecondTree::Collections ? kCollectionScrollPointKey : kTagScrollPointKey;
}

} // namespace

QString lastSelectedItem(SecondTree tree)
{
    return platform::settings().stringForKey(selectionKey(tree));
}

void setLastSelectedItem(SecondTree tree, const QString &uri)
{
    if (uri.isEmpty())
        platform::settings().removeObjectForKey(selectionKey(tree));
    else
        platform::settings().setString(uri, selectionKey(tree));
}

std::optional<QPointF> scrollPoint(SecondTree tree)
{
    // The key is read as text first, so an unset key gives nothing rather than whatever
    // pointForKey returns for it.
    if (platform::settings().stringForKey(scrollKey(tree)).isEmpty())
        return std::nullopt;
    return platform::settings().pointForKey(scrollKey(tree));
}

void setScrollPoint(SecondTree tree, const QPointF &point)
{
    platform::settings().setPoint(point, scrollKey(tree));
    // The point is written out at once.
    platform::settings().synchronize();
}

} // namespace SideBarSettings
