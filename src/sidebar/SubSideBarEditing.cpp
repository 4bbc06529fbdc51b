// Creating, renaming, renumbering and removing the rows of the second side
// bar and the records behind them.
#include "sidebar/SubSideBarDataSource.h"

#include "browser/ItemRename.h"
#include "database/DataBaseEngine.h"
#include "database/DocumentEdits.h"
#include "database/FileTagWriter.h"
#include "database/LibraryNotices.h"
#include "database/TagChangeRoad.h"
#include "logger/Logger.h"
#include "metadata/TagRule.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/objectstore/Predicate.h"
#include "platform/objectstore/TextFolding.h"
#include "sidebar/TagFilesProgressSheet.h"
#include "support/TakenName.h"

#include <algorithm>

using platform::localized;
using platform::objectstore::ManagedObjectContext;
using platform::objectstore::ManagedObjectPtr;
using platform::objectstore::ObjectID;
using platform::objectstore::predicateWithFormat;
namespace folding = platform::objectstore::textfolding;

namespace {

constexpr int kFold = folding::CaseInsensitive | folding::DiacriticInsensitive;

QString folded(const QString &name)
{
    return folding::fold(name, kFold);
}

// Line ends and other control characters become spaces; blanks around go.
QString cleanedName(const QString &text)
{
    // Each character is copied or swapped for a space, then the ends are trimmed: "Work" + line
    // feed + "Notes " becomes "Work Notes", and text made only of blanks becomes empty, which
    // renameOrRefuse turns down.
    QString name;
    name.reserve(text.size());
    for (const QChar c : text)
        name.append(c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator
                ? QChar(u' ')
                : c);
    return name.trimmed();
}

// Tells listeners of favourites that a record changed, with the kind of change ("Rename" or
// "Remove" in this file) and the record's URI, so a favourite can follow it.
void postFavoriteChange(const QString &type, const ObjectID &record)
{
    platform::NotificationCenter::defaultCenter().post(librarynotice::kFavoriteNodeChange,
        QVariantMap {{QStringLiteral("Type"), type}, {QStringLiteral("URI"), record.uriRepresentation()}});
}

} // namespace

// --- names

QString SubSideBarDataSource::freeChildName(const QWNode *parent, const QString &base, const QString &numbered)
{
    // A candidate counts as taken when it matches, lowercased, the title of any child of parent,
    // so "untitledfolder" blocks "UntitledFolder"; with a null parent no candidate is taken. The
    // name is unique only among these siblings, not across the library.
    return platform::firstFreeName(base, numbered, [parent](const QString &candidate) {
        if (!parent)
            return false;
        return std::any_of(parent->children().begin(), parent->children().end(),
            [&](const QWNodePtr &child) { return child->title().toLower() == candidate.toLower(); });
    });
}

// Unlike freeChildName, uniqueness spans the whole library: every non-trashed record of the entity
// adds its folded name to the set, while names of trashed records stay free to reuse.
QString SubSideBarDataSource::freeLibraryName(const QString &entityName, const QString &base, const QString &numbered)
{
    QSet<QString> taken;
    for (const ManagedObjectPtr &object : DataBaseEngine::dataBaseEngine().queryRecordByName(
             entityName, predicateWithFormat(QStringLiteral("isTrash == NO"))))
        taken.insert(folded(object->valueForKey(QStringLiteral("name")).toString()));
    return platform::firstFreeName(
        base, numbered, [&taken](const QString &candidate) { return taken.contains(folded(candidate)); });
}

// A null node means the top of Collections.
QString SubSideBarDataSource::newSubFolderNameByNode(const QWNode *node) const
{
    return freeChildName(
        node ? node : collectionsRoot_.get(), QStringLiteral("UntitledFolder"), QStringLiteral("AUntitledFolder"));
}

// --- creating

bool SubSideBarDataSource::saveOrUndo(const std::function<void()> &undo)
{
    const ContextPtr context = QWContextHelper::defaultContext();
    // This text stands when there is no context, so the alert still says why nothing was stored.
    QString failure = QStringLiteral("the library database is not open");
    if (context
        && QWContextHelper::saveWithErrorHandler(*context, [&failure](const QString &error) { failure = error; }))
        return true;
    // The undo runs before the alert, so the tree and the records are back as they were when the
    // user reads it; callers' undo lambdas capture by reference, which holds because the undo runs
    // here, synchronously.
    if (undo)
        undo();
    LogMessage(QStringLiteral("SubSideBar"), 0, QStringLiteral("a change of the side bar was not saved: %@"), failure);
    // This alert is also what renameNode watches for to hand a refused name back to the field.
    emit alertRequested(
        localized(QStringLiteral("The change could not be saved: %@")).replace(QStringLiteral("%@"), failure));
    return false;
}

bool SubSideBarDataSource::saveOrReport()
{
    // With no undo, a failed save leaves the changes pending in the context and only the alert is
    // given.
    return saveOrUndo({});
}

QWNode *SubSideBarDataSource::placeNewNode(const QWNodePtr &node, QWNode *parent, bool editTitle)
{
    // Order matters: the parent is expanded so the new row is shown before it is selected, and the
    // title editor is asked for only afterwards, on the model index the row now has. The returned
    // pointer stays owned by the parent.
    dressNode(*node);
    expandNode(parent);
    selectNode(node.get());
    if (editTitle)
        emit editRequested(model_->indexForNode(node.get()));
    return node.get();
}

QWNode *SubSideBarDataSource::parentForNewFolder() const
{
    // The selected row takes the new folder only when it has a stored record, is not the row of
    // uncollected items, and its kind holds new folders; in every other case, including no
    // selection, the folder goes to the top of Collections.
    QWNode *selected = selectedNode();
    if (selected && selected != uncollectionNode_.get() && selected->dbNode()
        && NodeKind::of(selected->nodeType()).holdsNewFolders)
        return selected;
    return collectionsRoot_.get();
}

QWNode *SubSideBarDataSource::addFolderUnder(
    QWNode *parent, int recordType, const QString &base, const QString &numbered)
{
    // The parent must not be null. The record is made before the context is checked; a missing
    // context or record gives null with nothing added.
    const ContextPtr context = QWContextHelper::defaultContext();
    std::shared_ptr<DBNode> record = DataBaseEngine::dataBaseEngine().createDBNode();
    if (!context || !record)
        return nullptr;
    record->setType(recordType);
    record->setParent(parent->dbNode().get());
    // The title is made unique among the parent's current children, before the new row joins them.
    record->setTitle(freeChildName(parent, base, numbered));
    QWNodePtr node = QWNode::createWithDBNode(record);
    // The row is added and the siblings renumbered before the save, so the new sort numbers are
    // stored with the record.
    parent->addChild(node);
    updateNodeSort();
    // On a failed save the undo takes the row out, deletes the record and renumbers again, leaving
    // the tree as before, and null is returned.
    if (!saveOrUndo([&] {
            parent->removeChild(node.get());
            context->deleteObject(record.get());
            updateNodeSort();
        }))
        return nullptr;
    return placeNewNode(node, parent, true);
}

QWNode *SubSideBarDataSource::addFolder()
{
    // Goes where parentForNewFolder decides, so a selected folder that holds new folders gets a
    // subfolder.
    return addFolderUnder(
        parentForNewFolder(), DBNode::Folder, QStringLiteral("UntitledFolder"), QStringLiteral("AUntitledFolder"));
}

QWNode *SubSideBarDataSource::addFolderByNode(QWNode *parent)
{
    // Refuses a null row, a kind that holds no new folders, and a row without a stored record,
    // which the new record could not name as its parent.
    if (!parent || !NodeKind::of(parent->nodeType()).holdsNewFolders || !parent->dbNode())
        return nullptr;
    return addFolderUnder(parent, DBNode::Folder, QStringLiteral("UntitledFolder"), QStringLiteral("AUntitledFolder"));
}

QWNode *SubSideBarDataSource::addFolderToRoot()
{
    return addFolderUnder(
        collectionsRoot_.get(), DBNode::Folder, QStringLiteral("UntitledFolder"), QStringLiteral("AUntitledFolder"));
}

QWNode *SubSideBarDataSource::addFolderFromSelection()
{
    // The new folder is made at the top of Collections, not in the row the
    // user last chose.
    selectNodes({});
    return addFolderToRoot();
}

QWNode *SubSideBarDataSource::addCollection()
{
    // Collections are made only at the top of the Collections tree, whatever is selected.
    return addFolderUnder(collectionsRoot_.get(), DBNode::Collection, QStringLiteral("UntitledCollection"),
        QStringLiteral("AUntitledCollection"));
}

QWNode *SubSideBarDataSource::addTag()
{
    const ContextPtr context = QWContextHelper::defaultContext();
    QWNode *selected = selectedNode();
    // A selected tag group with a stored record receives the tag; any other selection puts it at
    // the top of Tags, where no group is set on the record.
    QWNode *parent = selected && selected->nodeType() == QWNodeTypeTagGroup && selected->dataRecord<DBTagGroup>()
        ? selected
        : tagsRoot_.get();
    // The name is computed before the context check and is free among all non-trashed tags of the
    // library, not only those of this group.
    const QString name
        = freeLibraryName(QStringLiteral("DBTag"), QStringLiteral("untitled tag"), QStringLiteral("untitled tag %d"));
    std::shared_ptr<DBTag> tag = DataBaseEngine::dataBaseEngine().createTagByContext(name);
    if (!context || !tag)
        return nullptr;
    if (auto group = parent->dataRecord<DBTagGroup>())
        tag->setGroup(group.get());
    QWNodePtr node = QWNode::create(name, QWNodeTypeTag);
    node->setData(ManagedObjectPtr(tag));
    parent->addChild(node);
    updateNodeSort();
    // As with folders, a failed save takes the row out, deletes the new tag record and renumbers.
    if (!saveOrUndo([&] {
            parent->removeChild(node.get());
            context->deleteObject(tag.get());
            updateNodeSort();
        }))
        return nullptr;
    return placeNewNode(node, parent, true);
}

QWNode *SubSideBarDataSource::addTagGroup()
{
    const ContextPtr context = QWContextHelper::defaultContext();
    const QString name = freeLibraryName(
        QStringLiteral("DBTagGroup"), QStringLiteral("untitled group"), QStringLiteral("untitled group %d"));
    std::shared_ptr<DBTagGroup> group = DataBaseEngine::dataBaseEngine().createTagGroup(name);
    if (!context || !group)
        return nullptr;
    QWNodePtr node = QWNode::create(name, QWNodeTypeTagGroup);
    node->setData(ManagedObjectPtr(group));
    // A new group always goes to the top of Tags, whatever is selected.
    tagsRoot_->addChild(node);
    updateNodeSort();
    if (!saveOrUndo([&] {
            tagsRoot_->removeChild(node.get());
            context->deleteObject(group.get());
            updateNodeSort();
        }))
        return nullptr;
    return placeNewNode(node, tagsRoot_.get(), true);
}

QWNode *SubSideBarDataSource::addTagGroupFromSelection()
{
    // Selected tags are gathered first because addTagGroup selects the new group; the untagged row
    // is left out, and shared pointers keep each row alive while it is moved.
    std::vector<QWNodePtr> tags;
    for (QWNode *node : selectedNodes()) {
        if (node->nodeType() == QWNodeTypeTag && node != untagNode_.get())
            tags.push_back(sharedNode(node));
    }
    // Fewer than two tags makes no group: a single selected tag gives null with nothing created.
    if (tags.size() < 2)
        return nullptr;
    QWNode *group = addTagGroup();
    if (!group)
        return nullptr;
    auto record = group->dataRecord<DBTagGroup>();
    // Each row moves under the group and its record is pointed at the group's record, so tree and
    // store agree before the renumbering and the save.
    for (const QWNodePtr &tag : tags) {
        group->addChild(tag);
        if (auto stored = tag->dataRecord<DBTag>())
            stored->setGroup(record.get());
    }
    updateNodeSort();
    // This save has no undo: if it fails, the group saved by addTagGroup stays, the moves stay
    // pending, and only the alert is shown.
    saveOrReport();
    expandNode(group);
    selectNode(group);
    // The title editor is asked for once more on the group, now that it holds the tags and has
    // been renumbered.
    emit editRequested(model_->indexForNode(group));
    return group;
}

QWNode *SubSideBarDataSource::newSmartFolder(const QString &title, const QByteArray &rules)
{
    const ContextPtr context = QWContextHelper::defaultContext();
    if (!context)
        return nullptr;
    // Unlike folders, the title is taken as given and not made unique, no renumbering is done, and
    // no title editor is opened.
    QWNode *parent = parentForNewFolder();
    auto record = recordCast<DBSmartFolder>(context->insertNewObjectForEntityForName(QStringLiteral("DBSmartFolder")));
    record->setType(DBNode::SmartFolder);
    record->setParent(parent->dbNode().get());
    record->setTitle(title);
    // The rules are kept as raw bytes in the record's data.
    record->setData(rules);
    QWNodePtr node = QWNode::createWithDBNode(record);
    parent->addChild(node);
    if (!saveOrUndo([&] {
            parent->removeChild(node.get());
            context->deleteObject(record.get());
        }))
        return nullptr;
    return placeNewNode(node, parent, false);
}

bool SubSideBarDataSource::updateSmartFolder(QWNode *node, const QString &title, const QByteArray &rules)
{
    // Only rows backed by a DBSmartFolder record qualify; any other row gives false.
    const auto record = node ? std::dynamic_pointer_cast<DBSmartFolder>(node->dbNode()) : nullptr;
    if (!record)
        return false;
    const QByteArray oldRules = record->data();
    record->setData(rules);
    // The rules are stored first, with an undo restoring the old bytes; the rename is a separate
    // step with its own checks and save, so a refused title leaves the new rules in place and
    // still returns true.
    if (!saveOrUndo([&] { record->setData(oldRules); }))
        return false;
    renameNode(node, title);
    // The selected smart folder is reloaded so the documents it shows follow the new rules.
    if (node == selectedNode())
        reloadSelectNode();
    return true;
}

// --- renumbering

void SubSideBarDataSource::updateNodeSort()
{
    // Renumbers without saving; callers save afterwards. The Collections tree is walked depth
    // first with a stack, each sibling list numbered from 1 on both the row and its record, so a
    // folder holding three subfolders numbers them 1, 2, 3.
    std::vector<QWNode *> stack {collectionsRoot_.get()};
    while (!stack.empty()) {
        QWNode *parent = stack.back();
        stack.pop_back();
        int number = 1;
        for (const QWNodePtr &child : parent->children()) {
            child->setSortID(number);
            if (auto record = child->dbNode())
                record->setSortID(number);
            ++number;
            if (child->childCount() > 0)
                stack.push_back(child.get());
        }
    }
    // Tags number differently: the row gets place + 1 but the record gets place, so the third tag
    // shows 3 while its record stores 2.
    const auto numberTags = [](QWNode *parent) {
        int place = 0;
        for (const QWNodePtr &child : parent->children()) {
            child->setSortID(place + 1);
            if (auto tag = child->dataRecord<DBTag>())
                tag->setSortID(place);
            else if (auto group = child->dataRecord<DBTagGroup>())
                group->setSortID(place);
            ++place;
        }
    };
    // Only two levels are numbered: the top of Tags, then the children of each tag group directly
    // under it.
    numberTags(tagsRoot_.get());
    for (const QWNodePtr &child : tagsRoot_->children()) {
        if (child->nodeType() == QWNodeTypeTagGroup)
            numberTags(child.get());
    }
}

// --- renaming

bool SubSideBarDataSource::refuseTakenName(const QString &name)
{
    // Returns false so callers can refuse in one statement; the alert also marks the rename as
    // refused for renameNode.
    emit alertRequested(takenNameMessage(name));
    return false;
}

// A name refused with a word to the user goes back into the field to be
// mended, as a document's does, rather than being thrown away.
bool SubSideBarDataSource::renameNode(QWNode *node, const QString &text)
{
    bool refused = false;
    // Every alert emitted while renameOrRefuse runs sets refused, whether for a taken name, a bad
    // name or a failed save; silent refusals such as an empty or unchanged name do not.
    const QMetaObject::Connection watch
        = connect(this, &SubSideBarDataSource::alertRequested, this, [&refused] { refused = true; });
    const bool renamed = renameOrRefuse(node, text);
    // Disconnecting before return keeps the lambda from touching refused after this call ends.
    disconnect(watch);
    if (refused && node)
        emit renameRefused(model_->indexForNode(node), text);
    return renamed;
}

bool SubSideBarDataSource::renameOrRefuse(QWNode *node, const QString &text)
{
    const QString name = cleanedName(text);
    // Cleaning comes first, so a name that differs from the title only by surrounding blanks
    // counts as unchanged and returns false without an alert.
    if (!node || name.isEmpty() || name == node->title() || !shouldEditNode(node))
        return false;
    // A folder's name is checked as a document's is, limit told.
    if (NodeKind::of(node->nodeType()).isUserFolder)
        return renameFolderOrCollection(node, name);
    // The limit is counted in UTF-16 code units, as QString::size gives them.
    if (name.size() > kMaximumNameLength) {
        emit alertRequested(platform::format(
            localized(QStringLiteral(
                "The name is too long: it can hold at most %ld characters. Please choose a shorter name.")),
            qint64(kMaximumNameLength)));
        return false;
    }
    // Only tags and tag groups are renamed here; any other kind returns false with no alert.
    switch (node->nodeType()) {
    case QWNodeTypeTag:
        return renameTag(node, name);
    case QWNodeTypeTagGroup:
        return renameTagGroup(node, name);
    default:
        return false;
    }
}

bool SubSideBarDataSource::renameFolderOrCollection(QWNode *node, const QString &typed)
{
    const std::shared_ptr<DBNode> record = node->dbNode();
    if (!record)
        return false;
    // Folders take the names documents may take.
    const itemrename::NameCheck check = itemrename::checkName(typed);
    // A refused name alerts with the checker's own error text.
    if (!check.ok()) {
        emit alertRequested(check.error);
        return false;
    }
    // The checker's name, which may differ from what was typed, is what is compared and stored.
    const QString &name = check.name;
    const int type = node->nodeType();
    // Where the kind demands it, only siblings of the same type are compared, lowercased: a folder
    // may share a name with a collection beside it, and case alone does not make names differ,
    // though diacritics do.
    if (NodeKind::of(type).namesUniqueAmongSiblings && node->parent()) {
        for (const QWNodePtr &sibling : node->parent()->children()) {
            if (sibling.get() != node && sibling->nodeType() == type && sibling->title().toLower() == name.toLower())
                return refuseTakenName(name);
        }
    }
    const QString oldTitle = node->title();
    // Record and row change together before the save, and the undo restores both to the old title.
    record->setTitle(name);
    node->setTitle(name);
    if (!saveOrUndo([&] {
            record->setTitle(oldTitle);
            node->setTitle(oldTitle);
        }))
        return false;
    // A favourite may show it under its old name.
    if (NodeKind::of(type).favorable)
        postFavoriteChange(QStringLiteral("Rename"), record->objectID());
    return true;
}

bool SubSideBarDataSource::renameTag(QWNode *node, const QString &name)
{
    const std::shared_ptr<DBTag> tag = node->dataRecord<DBTag>();
    if (!tag)
        return false;
    // The tag rule may reshape the name; from here on checked.tag, not the input, is compared and
    // stored.
    const tagrule::Checked checked = tagrule::checkNew(name);
    if (checked.verdict != tagrule::Verdict::Accepted) {
        // An empty reason falls back to a general message.
        emit alertRequested(
            checked.reason.isEmpty() ? localized(QStringLiteral("This name cannot be a tag.")) : checked.reason);
        return false;
    }
    // Tag names are unique across the library, compared folded against every non-trashed tag
    // except this one.
    for (const ManagedObjectPtr &other : DataBaseEngine::dataBaseEngine().queryRecordByName(
             QStringLiteral("DBTag"), predicateWithFormat(QStringLiteral("isTrash == NO")))) {
        if (other != tag && folded(recordCast<DBTag>(other)->name()) == folded(checked.tag))
            return refuseTakenName(checked.tag);
    }
    // The tagged documents are listed before the change so the road can mark their files as owed
    // the renamed tag.
    const std::vector<ObjectID> documents = tagDocuments(*tag);
    const bool renamed = changeTags(documents, [&](ManagedObjectContext &) {
        tag->setName(checked.tag);
        // The apply step only renames; it reports success and the same documents as changed.
        return TagChangeApplied {true, documents, {}};
    });
    if (!renamed)
        return false;
    // The row's title changes only after the road stored the rename; on failure the row keeps the
    // old title and changeTags has already alerted.
    node->setTitle(checked.tag);
    emit nodeRenamed(node);
    postFavoriteChange(QStringLiteral("Rename"), tag->objectID());
    return true;
}

bool SubSideBarDataSource::renameTagGroup(QWNode *node, const QString &name)
{
    const std::shared_ptr<DBTagGroup> group = node->dataRecord<DBTagGroup>();
    if (!group)
        return false;
    // Group names are unique library-wide, compared folded, like tag names.
    for (const ManagedObjectPtr &other : DataBaseEngine::dataBaseEngine().queryRecordByName(
             QStringLiteral("DBTagGroup"), predicateWithFormat(QStringLiteral("isTrash == NO")))) {
        if (other != group && folded(recordCast<DBTagGroup>(other)->name()) == folded(name))
            return refuseTakenName(name);
    }
    const QString oldName = group->name();
    // No documents' files are touched here: a plain saveOrUndo, whose undo restores both record
    // and row.
    group->setName(name);
    node->setTitle(name);
    return saveOrUndo([&] {
        group->setName(oldName);
        node->setTitle(oldName);
    });
}

// --- removing

std::vector<ObjectID> SubSideBarDataSource::tagDocuments(const DBTag &tag)
{
    // Object identifiers of every document the tag's relation holds.
    std::vector<ObjectID> documents;
    for (DBFileInfo *document : tag.fileInfos())
        documents.push_back(document->objectID());
    return documents;
}

std::vector<ObjectID> SubSideBarDataSource::tagsDocuments(const std::vector<DBTag *> &tags)
{
    // Lists are joined as they come: a document carrying two of the tags appears twice.
    std::vector<ObjectID> documents;
    for (const DBTag *tag : tags) {
        const std::vector<ObjectID> tagged = tagDocuments(*tag);
        documents.insert(documents.end(), tagged.begin(), tagged.end());
    }
    return documents;
}

// The tag of a tag's row, or those of a group's; `liveOnly` leaves out
// those in the trash already.
std::vector<DBTag *> SubSideBarDataSource::tagsOfRow(const QWNode *node, bool liveOnly)
{
    // A row that is neither a tag nor a group gives an empty list; a group's tags are copied into
    // the local vector, so filtering leaves the group untouched.
    std::vector<DBTag *> tags;
    if (const auto tag = node->dataRecord<DBTag>())
        tags.push_back(tag.get());
    else if (const auto group = node->dataRecord<DBTagGroup>())
        tags = group->tags();
    if (liveOnly)
        std::erase_if(tags, [](const DBTag *tag) { return tag->isTrash(); });
    return tags;
}

bool SubSideBarDataSource::changeTags(
    const std::vector<ObjectID> &owed, const TagChangeRoad::Apply &apply, std::function<void()> handedOver)
{
    // Every tag change goes through a TagChangeRoad over the shared file writes, which runs apply
    // over the owed documents and may hand back a batch of files to rewrite.
    TagChangeRoad road(fileWrites());
    const TagChangeOutcome outcome = road.change(owed, apply);
    // On failure the alert is shown and handedOver is dropped, so it never runs.
    if (!outcome.ok()) {
        emit alertRequested(localized(outcome.error));
        handedOver = nullptr;
    } else if (!outcome.files && handedOver) {
        std::exchange(handedOver, nullptr)();
    }
    // With files, handedOver waits for the progress sheet to finish.
    followFileWrites(outcome.files, std::move(handedOver));
    return outcome.ok();
}

void SubSideBarDataSource::rewriteFiles(const std::vector<ObjectID> &documents, std::function<void()> handedOver)
{
    // Nothing to rewrite runs handedOver at once.
    if (documents.empty()) {
        if (handedOver)
            handedOver();
        return;
    }
    // Without a rewriter set, nothing happens and handedOver is not run.
    if (!rewriteFileTags_)
        return;
    // The writer reads each document's tags from the store when it reaches
    // the file: the documents are journaled as owed their tags, then what
    // changed is stored, or the files are left alone.
    changeTags(
        documents,
        [&documents](ManagedObjectContext &) {
            // The apply step changes nothing and reports every document as changed, so each file
            // gets its tags written again.
            return TagChangeApplied {true, documents, {}};
        },
        std::move(handedOver));
}

void SubSideBarDataSource::setDocumentEdits(std::shared_ptr<DocumentEdits> edits)
{
    // The rewriter shares ownership of edits, keeping it alive as long as the rewriter is set.
    setFileTagsRewriter([edits = std::move(edits)](
                            const std::vector<ObjectID> &documents) { return edits->rewriteFileTags(documents); });
}

void SubSideBarDataSource::followFileWrites(
    const std::shared_ptr<FileTagBatch> &batch, std::function<void()> handedOver)
{
    // A null batch means no files to write; handedOver has then already run in changeTags, or been
    // dropped.
    if (!batch)
        return;
    // The sheet belongs to the sheet window, not to this object.
    auto *progress = new TagFilesProgressSheet(batch, sheetWindow_);
    // Connected before the report below, so handedOver runs first when the sheet finishes; its
    // context is the sheet, so the connection goes with it.
    if (handedOver)
        connect(progress, &TagFilesProgressSheet::done, progress, [handedOver] { handedOver(); });
    // Files that refused their tags are named one per line under a single alert; an empty list
    // says nothing.
    connect(progress, &TagFilesProgressSheet::done, this, [this](const QStringList &refused) {
        if (refused.isEmpty())
            return;
        emit alertRequested(localized(QStringLiteral("These files could not take their new tags:")) + QLatin1Char('\n')
            + refused.join(QLatin1Char('\n')));
    });
    emit fileTagsWriting(progress);
}

void SubSideBarDataSource::trashTag(DBTag *tag)
{
    // Detaches the tag from each document before marking it trashed, so no document keeps it;
    // trashTagOnly marks without detaching.
    for (DBFileInfo *document : tag->fileInfos())
        document->removeTagsObject(tag);
    trashTagOnly(tag);
}

void SubSideBarDataSource::trashTagOnly(DBTag *tag)
{
    tag->setIsTrash(true);
}

void SubSideBarDataSource::dropFavorites(const std::vector<ObjectID> &records)
{
    // One Remove notice per record.
    for (const ObjectID &record : records)
        postFavoriteChange(QStringLiteral("Remove"), record);
}

void SubSideBarDataSource::trashSubtree(QWNode *top)
{
    // Visits top and every row below it, depth first. Children are pushed before the record check,
    // so a row without a record is skipped but its descendants are still trashed.
    std::vector<QWNode *> stack {top};
    while (!stack.empty()) {
        QWNode *node = stack.back();
        stack.pop_back();
        for (const QWNodePtr &child : node->children())
            stack.push_back(child.get());
        const std::shared_ptr<DBNode> record = node->dbNode();
        if (!record)
            continue;
        record->setIsTrash(true);
        // Only a plain folder sends its documents to the trash; a collection or smart folder marks
        // just its own record.
        if (node->nodeType() == QWNodeTypeFolder) {
            for (DBFileInfo *document : record->files())
                document->setIsTrash(true);
        }
        // Favourites hear of the removal as each record is marked, before the caller saves.
        if (NodeKind::of(node->nodeType()).favorable)
            postFavoriteChange(QStringLiteral("Remove"), record->objectID());
    }
}

std::vector<QWNode *> SubSideBarDataSource::shownRows() const
{
    // Lists rows in display order, top to bottom, as a pre-order walk from the root row, which is
    // itself left out.
    std::vector<QWNode *> rows;
    std::vector<QWNode *> stack;
    const auto pushChildren = [&stack](const QWNode *node) {
        const auto &children = node->children();
        // Children go on the stack in reverse so the first child is popped first.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            stack.push_back(child->get());
    };
    pushChildren(rootNode_.get());
    while (!stack.empty()) {
        QWNode *node = stack.back();
        stack.pop_back();
        rows.push_back(node);
        // A collapsed row's descendants are skipped: an open Collections header holding F1 and F2,
        // followed by Tags, gives Collections, F1, F2, Tags and so on.
        if (isShownOpen(node))
            pushChildren(node);
    }
    return rows;
}

bool SubSideBarDataSource::isShownOpen(const QWNode *node) const
{
    // Header rows are open unless listed in collapsedHeaders_; folder rows follow their record's
    // expand flag, tag groups their group's; any other row counts as closed.
    if (node->nodeType() == QWNodeTypeRoot)
        return !collapsedHeaders_.contains(node);
    if (const auto record = node->dbNode())
        return record->expand();
    const auto group = node->dataRecord<DBTagGroup>();
    return group && group->expand();
}

QWNode *SubSideBarDataSource::rowAboveOrFirst(int row) const
{
    const std::vector<QWNode *> rows = shownRows();
    // Row 1 is the tree's header, which is never selected.
    const int above = row - 1 <= 1 ? 0 : std::min(row - 1, int(rows.size()) - 1);
    // No shown rows gives null, so nothing is selected.
    return rows.empty() ? nullptr : rows[size_t(above)];
}

void SubSideBarDataSource::removeNode(QWNode *node)
{
    // Fixed rows and tree roots cannot be removed.
    if (!node || isFixedRow(node) || node->isRoot())
        return;
    const std::vector<QWNode *> rows = shownRows();
    // The row index is taken before anything changes; a node not found gives the row count, which
    // rowAboveOrFirst clamps to the last row.
    const int row = int(std::find(rows.begin(), rows.end(), node) - rows.begin());
    // Shared ownership keeps the row alive after removeFromParentNode, up to the end of this call.
    const QWNodePtr kept = sharedNode(node);
    const int type = node->nodeType();
    const bool tags = type == QWNodeTypeTag || type == QWNodeTypeTagGroup;
    // The row stays when the library keeps the tags; the change of tags
    // tells the counts itself.
    if (tags && !trashTagsOfRows({node}, false))
        return;
    if (!tags) {
        // Folders, collections and smart folders trash their whole subtree; other kinds only lose
        // their row.
        if (type == QWNodeTypeFolder || type == QWNodeTypeCollection || type == QWNodeTypeSmartFolder)
            trashSubtree(node);
        // saveOrReport has no undo, and the row is taken out whatever it returns.
        saveOrReport();
    }
    node->removeFromParentNode();
    // Selection falls on the row just above the removed one.
    selectNode(rowAboveOrFirst(row));
    if (!tags)
        platform::NotificationCenter::defaultCenter().post(librarynotice::kRefreshItemCountNotification);
}

// The tags of the rows and the groups among them go to the trash (with
// `liveOnly`, only those not there yet), their documents' files rewritten,
// on the road of every change of tags; false when the library keeps them.
bool SubSideBarDataSource::trashTagsOfRows(const std::vector<QWNode *> &rows, bool liveOnly)
{
    std::vector<DBTag *> trashed;
    std::vector<std::shared_ptr<DBTagGroup>> groups;
    for (QWNode *row : rows) {
        for (DBTag *tag : tagsOfRow(row, liveOnly)) {
            // A tag picked both on its own row and inside a selected group is trashed once.
            if (std::find(trashed.begin(), trashed.end(), tag) == trashed.end())
                trashed.push_back(tag);
        }
        if (auto group = row->dataRecord<DBTagGroup>())
            groups.push_back(std::move(group));
    }
    // Documents and identifiers are collected before the change because trashTag detaches every
    // document from its tag.
    const std::vector<ObjectID> touched = tagsDocuments(trashed);
    std::vector<ObjectID> gone;
    for (const DBTag *tag : trashed)
        gone.push_back(tag->objectID());
    const bool stored = changeTags(touched, [&](ManagedObjectContext &) {
        // Groups are marked trashed inside apply, so they are stored only together with their
        // tags.
        for (const auto &group : groups)
            group->setIsTrash(true);
        for (DBTag *tag : trashed)
            trashTag(tag);
        // touched may hold a document more than once when it carried several of the tags.
        return TagChangeApplied {true, touched, {}};
    });
    // A favourite goes with its tag once the trashing is stored, never before.
    if (stored)
        dropFavorites(gone);
    return stored;
}

bool SubSideBarDataSource::removeNodesOnly(const std::vector<QWNode *> &nodes)
{
    std::vector<QWNodePtr> removed;
    std::vector<QWNode *> rows;
    for (QWNode *node : nodes) {
        // Only tag and tag group rows count; null rows, the untagged row and any other kind are
        // passed over.
        if (!node || node == untagNode_.get()
            || (node->nodeType() != QWNodeTypeTag && node->nodeType() != QWNodeTypeTagGroup))
            continue;
        removed.push_back(sharedNode(node));
        rows.push_back(node);
    }
    // Tags already in the trash are left out; false when no row qualifies or the library keeps the
    // tags, in which case every row stays.
    if (removed.empty() || !trashTagsOfRows(rows, true))
        return false;
    for (const QWNodePtr &node : removed)
        node->removeFromParentNode();
    // Selection then moves to the first top-level row.
    selectNode(rootNode_->childAt(0));
    return true;
}

void SubSideBarDataSource::removeNodes(const std::vector<QWNode *> &nodes)
{
    // The tag counts are refreshed only when rows were removed.
    if (removeNodesOnly(nodes))
        platform::NotificationCenter::defaultCenter().post(
            librarynotice::kRefreshItemCountNotification, librarynotice::kTagCounts);
}

bool SubSideBarDataSource::tagHasDocuments(const QWNode *node)
{
    const auto tag = node ? node->dataRecord<DBTag>() : nullptr;
    if (!tag)
        return false;
    // Counts non-trashed documents carrying the tag; a failed count reads as no documents.
    const RecordCount count = DataBaseEngine::dataBaseEngine().countByObject(QStringLiteral("DBFileInfo"),
        predicateWithFormat(QStringLiteral("isTrash == NO && (ANY tags == %@)"), QVariant::fromValue(tag->objectID())));
    return count.ok() && count.value > 0;
}

void SubSideBarDataSource::removeTagFromAllDocuments(QWNode *node)
{
    const auto tag = node ? node->dataRecord<DBTag>() : nullptr;
    if (!tag)
        return;
    // Documents are listed before the change, since apply empties the tag's relation.
    const std::vector<ObjectID> touched = tagDocuments(*tag);
    const bool untagged = changeTags(touched, [&](ManagedObjectContext &) {
        for (DBFileInfo *document : tag->fileInfos())
            document->removeTagsObject(tag.get());
        // A tag with no documents reports nothing applied.
        return TagChangeApplied {!touched.empty(), touched, {}};
    });
    if (!untagged)
        return;
    // Documents that kept other tags are not untagged after all: the road's
    // notice has the counts made again, and takes the documents out of the
    // tag's grid.
    untagNode_->setRightNumber(untagNode_->rightNumber() + node->rightNumber());
    node->setRightNumber(0);
}
