/*
 * Copies a side-bar node's type, title, records, folder path and warning flag into a NodeContent
 * value, recursing into children only for kinds whose contentFollowsChildren is set.
 */
#include "app/SideBarNodeContent.h"

#include "sidebar/QWNode.h"

NodeContent nodeContentOf(const QWNode &node)
{
    NodeContent content;
    content.nodeType = node.nodeType();
    content.title = node.title();
    content.dbNode = node.dbNode();
    content.tag = node.dataRecord<DBTag>();
    content.indexFolder = node.dataRecord<DBIndexFolder>();
    content.folderPath = node.dataString();
    content.boolShowWarning = node.boolShowWarning();
    if (NodeKind::of(content.nodeType).contentFollowsChildren)
        for (const QWNodePtr &child : node.children())
            content.children.append(nodeContentOf(*child));
    return content;
}
