#include "indexfolder/QWFileNode.h"

QWFileNode::QWFileNode(QString path, quint64 inode)
    : path_(std::move(path))
    , inode_(inode)
{
}

QWFileNode::~QWFileNode()
{
    // Children this node alone holds are taken apart here, level by level,
    // so a tree thousands of folders deep never nests destructors.
    std::vector<QWFileNodePtr> pending = std::move(folderNodes_);
    while (!pending.empty()) {
        QWFileNodePtr node = std::move(pending.back());
        pending.pop_back();
        if (node.use_count() != 1)
            continue;
        for (QWFileNodePtr &child : node->folderNodes_)
            pending.push_back(std::move(child));
        node->folderNodes_.clear();
    }
}

void QWFileNode::addFolder(QWFileNodePtr node)
{
    if (node)
        folderNodes_.push_back(std::move(node));
}

void QWFileNode::addFile(QWFileNodePtr node)
{
    if (node)
        fileNodes_.push_back(std::move(node));
}
