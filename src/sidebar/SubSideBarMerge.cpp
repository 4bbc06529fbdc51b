// Merging several tags of the second side bar into one.
#include "sidebar/SubSideBarDataSource.h"

#include "controls/INAppStoreWindow.h"
#include "database/DataBaseEngine.h"
#include "database/LibraryNotices.h"
#include "metadata/TagRule.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/objectstore/Predicate.h"
#include "platform/objectstore/TextFolding.h"
#include "sidebar/MergeTagsWindowController.h"

#include <QPointer>

#include <unordered_set>

using platform::objectstore::ManagedObjectPtr;
using platform::objectstore::ObjectID;
namespace folding = platform::objectstore::textfolding;

bool SubSideBarDataSource::isFreeTagName(const QString &name)
{
    const tagrule::Checked checked = tagrule::check(name);
    if (checked.verdict != tagrule::Verdict::Accepted || checked.tag.size() > kMaximumNameLength)
        return false;
    constexpr int fold = folding::CaseInsensitive | folding::DiacriticInsensitive;
    const QString folded = folding::fold(checked.tag, fold);
    for (const ManagedObjectPtr &tag : DataBaseEngine::dataBaseEngine().queryRecordByName(
             QStringLiteral("DBTag"), platform::objectstore::predicateWithFormat(QStringLiteral("isTrash == NO")))) {
        if (folding::fold(recordCast<DBTag>(tag)->name(), fold) == folded)
            return false;
    }
    return true;
}

QWNode *SubSideBarDataSource::mergeTags(const QStringList &uris, const QString &name)
{
    std::vector<QWNode *> tags;
    for (QWNode *node : nodesOfURIs(uris)) {
        if (node->nodeType() == QWNodeTypeTag && node->dataRecord<DBTag>())
            tags.push_back(node);
    }
    const ContextPtr context = QWContextHelper::defaultContext();
    if (!context || tags.size() < 2 || !isFreeTagName(name))
        return nullptr;
    std::vector<DBFileInfo *> documents;
    std::unordered_set<const DBFileInfo *> listed;
    std::vector<ObjectID> touched;
    for (QWNode *node : tags) {
        const auto tag = node->dataRecord<DBTag>();
        for (DBFileInfo *document : tag->fileInfos()) {
            if (listed.insert(document).second)
                documents.push_back(document);
        }
        trashTag(tag.get(), touched);
        node->removeFromParentNode();
    }
    const auto merged = DataBaseEngine::dataBaseEngine().createTagByContext(tagrule::check(name).tag);
    for (DBFileInfo *document : documents)
        document->addTagsObject(merged.get());
    DataBaseEngine::dataBaseEngine().save();
    QWNodePtr node = QWNode::create(merged->name(), QWNodeTypeTag);
    node->setData(ManagedObjectPtr(merged));
    tagsRoot_->addChild(node);
    updateNodeSort();
    placeNewNode(node, tagsRoot_.get(), false);
    std::vector<ObjectID> rewritten;
    for (const DBFileInfo *document : documents)
        rewritten.push_back(document->objectID());
    rewriteFiles(rewritten);
    platform::NotificationCenter::defaultCenter().post(
        librarynotice::kRefreshItemCountNotification, librarynotice::kTagCounts);
    return node.get();
}

void SubSideBarDataSource::openSheet(QDialog *sheet) const
{
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    if (auto *window = dynamic_cast<INAppStoreWindow *>(sheetWindow_ ? sheetWindow_->window() : nullptr))
        window->positionSheet(sheet);
}

void SubSideBarDataSource::beginMergeSheet()
{
    // The sheet keeps the records' identifiers; the rows may be gone when
    // it ends.
    const QStringList uris = urisOfNodes(selectedNodes());
    auto *sheet = new MergeTagsWindowController(sheetWindow_);
    QPointer<SubSideBarDataSource> self(this);
    connect(sheet, &QDialog::accepted, this, [self, sheet, uris] {
        if (self)
            self->mergeTags(uris, sheet->name());
    });
    openSheet(sheet);
}
