// Merging several tags of the second side bar into one.
#include "sidebar/SubSideBarDataSource.h"

#include "controls/INAppStoreWindow.h"
#include "database/DataBaseEngine.h"
#include "database/LibraryNotices.h"
#include "logger/Logger.h"
#include "metadata/TagRule.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/objectstore/Predicate.h"
#include "platform/objectstore/TextFolding.h"
#include "sidebar/MergeTagsWindowController.h"

#include <QPointer>

using platform::localized;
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

namespace {

// The documents re-tagged in one step of the main thread, each step saved
// on its own: a merge over many thousands of documents never holds the
// window for long.
constexpr int kMergeSlice = 100;

// The documents that still carry one of the merged tags, a slice at a time:
// each slice re-tagged no longer matches, so the next fetch gives the next.
std::vector<std::shared_ptr<DBFileInfo>> documentsCarrying(const std::vector<ObjectID> &tags)
{
    QStringList clauses;
    QVariantList arguments;
    for (const ObjectID &tag : tags) {
        clauses.append(QStringLiteral("ANY tags == %@"));
        arguments.append(QVariant::fromValue(tag));
    }
    const auto predicate = platform::objectstore::Predicate::parse(clauses.join(QStringLiteral(" OR ")), arguments);
    std::vector<std::shared_ptr<DBFileInfo>> documents;
    for (const ManagedObjectPtr &record : DataBaseEngine::dataBaseEngine().queryRecordByName(
             QStringLiteral("DBFileInfo"), predicate, std::nullopt, kMergeSlice)) {
        if (auto document = recordCast<DBFileInfo>(record))
            documents.push_back(std::move(document));
    }
    return documents;
}

} // namespace

// A merge under way: the tags merged, the tag they became and the
// documents moved over so far.
struct SubSideBarDataSource::TagMerge {
    std::vector<ObjectID> mergedTags;
    ObjectID tag;
    std::vector<ObjectID> documents;
};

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
    auto merge = std::make_shared<TagMerge>();
    for (QWNode *node : tags) {
        const auto tag = node->dataRecord<DBTag>();
        trashTagOnly(tag.get());
        merge->mergedTags.push_back(tag->objectID());
        node->removeFromParentNode();
    }
    const auto merged = DataBaseEngine::dataBaseEngine().createTagByContext(tagrule::check(name).tag);
    merge->tag = merged->objectID();
    // The tags first, at once; their documents follow a slice at a time.
    QWContextHelper::save(*context);
    QWNodePtr node = QWNode::create(merged->name(), QWNodeTypeTag);
    node->setData(ManagedObjectPtr(merged));
    tagsRoot_->addChild(node);
    updateNodeSort();
    placeNewNode(node, tagsRoot_.get(), false);
    moveMergedDocuments(merge);
    return node.get();
}

bool SubSideBarDataSource::moveMergedSlice(TagMerge &merge)
{
    const ContextPtr context = QWContextHelper::defaultContext();
    const auto tag = context ? recordCast<DBTag>(context->existingObjectWithID(merge.tag)) : nullptr;
    std::vector<std::shared_ptr<DBTag>> mergedTags;
    for (const ObjectID &identifier : context ? merge.mergedTags : std::vector<ObjectID>()) {
        if (auto old = recordCast<DBTag>(context->existingObjectWithID(identifier)))
            mergedTags.push_back(std::move(old));
    }
    const auto slice = tag ? documentsCarrying(merge.mergedTags) : std::vector<std::shared_ptr<DBFileInfo>>();
    for (const auto &document : slice) {
        for (const auto &old : mergedTags)
            document->removeTagsObject(old.get());
        document->addTagsObject(tag.get());
        merge.documents.push_back(document->objectID());
    }
    if (!slice.empty() && !QWContextHelper::save(*context)) {
        LogMessage(QStringLiteral("SubSideBar"), 0, QStringLiteral("a merge of tags stopped: its save failed"));
        emit alertRequested(localized(QStringLiteral("The change could not be saved.")));
        return false;
    }
    return slice.size() == size_t(kMergeSlice);
}

void SubSideBarDataSource::moveMergedDocuments(const std::shared_ptr<TagMerge> &merge)
{
    mergeUnderWay_ = merge;
    if (moveMergedSlice(*merge)) {
        platform::dispatch::async(this, [this, merge] { moveMergedDocuments(merge); });
        return;
    }
    mergeUnderWay_.reset();
    rewriteFiles(merge->documents);
    platform::NotificationCenter::defaultCenter().post(
        librarynotice::kRefreshItemCountNotification, librarynotice::kTagCounts);
    emit tagsMerged();
}

void SubSideBarDataSource::finishMergeUnderWay()
{
    const std::shared_ptr<TagMerge> merge = std::exchange(mergeUnderWay_, nullptr);
    if (!merge)
        return;
    while (moveMergedSlice(*merge)) { }
    rewriteFiles(merge->documents);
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
