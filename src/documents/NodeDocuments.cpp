#include "documents/NodeDocuments.h"

#include "database/DataBaseEngine.h"
#include "documents/DocumentSections.h"
#include "documents/SectionGrouping.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"

#include <QFileInfo>

#include <algorithm>
#include <any>
#include <utility>

using namespace platform::objectstore;

namespace {

const QString kDocumentsFilter = QStringLiteral("isTrash == NO");

QList<QWBrowserItemPtr> fetchDocuments(const PredicateResult &predicate)
{
    return itemsForRecords(DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"), predicate));
}

// The Documents node's records as read ahead at the start; taken once.
DataBaseEngine::RecordsReadAhead &documentsReadAhead()
{
    static DataBaseEngine::RecordsReadAhead ahead;
    return ahead;
}

// The Documents node's records as the read ahead leaves them: wrapped as
// items, and grouped when the grouping reads only the records' own values.
struct DocumentsAhead {
    QList<QWBrowserItemPtr> items;
    QWItemSet itemSet;
    SectionSortSetting setting;
    std::optional<QList<QWSectionDataPtr>> sections;
};

// The records read ahead as items, wrapped on every core: off the main
// thread nothing else waits for the cores.
QList<QWBrowserItemPtr> itemsOnEveryCore(const std::vector<ManagedObjectPtr> &records)
{
    constexpr size_t kRecordsPerChunk = 4096;
    QList<QWBrowserItemPtr> items(qsizetype(records.size()));
    QWBrowserItemPtr *wrapped = items.data();
    platform::dispatch::apply((records.size() + kRecordsPerChunk - 1) / kRecordsPerChunk, [&](size_t chunk) {
        const size_t end = std::min(records.size(), (chunk + 1) * kRecordsPerChunk);
        for (size_t i = chunk * kRecordsPerChunk; i < end; ++i)
            if (auto record = recordCast<DBFileInfo>(records[i]))
                wrapped[i] = std::make_shared<QWItemData>(std::move(record));
    });
    items.removeIf([](const QWBrowserItemPtr &item) { return !item; });
    return items;
}

DocumentsAhead prepareDocuments(const std::vector<ManagedObjectPtr> &records, const SectionSortSetting &setting)
{
    DocumentsAhead ahead {itemsOnEveryCore(records), {}, setting, std::nullopt};
    // The set and the sections only read the items: the one is made while
    // the other is.
    platform::dispatch::apply(2, [&](size_t task) {
        if (task == 0)
            ahead.itemSet.insertNew(ahead.items);
        else if (setting.readsOnlyOwnValues())
            ahead.sections = SectionGrouping(setting, NodeKind::of(QWNodeTypeDocuments).itemViewType)
                                 .sectionsOfRecordsReadAhead(documentItems(ahead.items));
    });
    return ahead;
}

// The library's documents, from the records read ahead when there are some,
// with what was made of them there unless they had to be read again.
void fetchLibraryDocuments(NodeDocuments::Plan &plan, const DataBaseEngine::RecordsReadAhead &ahead)
{
    if (!ahead) {
        plan.items = fetchDocuments(Predicate::parse(kDocumentsFilter));
        return;
    }
    std::any prepared;
    const auto records = DataBaseEngine::dataBaseEngine().queryRecordByName(ahead, &prepared);
    auto *documents = std::any_cast<DocumentsAhead>(&prepared);
    if (!documents) {
        plan.items = itemsForRecords(records);
        return;
    }
    plan.items = std::move(documents->items);
    plan.itemSet = std::move(documents->itemSet);
    if (documents->setting == SectionSortSetting::current()
        && plan.itemViewType == NodeKind::of(QWNodeTypeDocuments).itemViewType)
        plan.sections = std::move(documents->sections);
}

NodeDocuments::SmartFolderLister &smartFolderLister()
{
    static NodeDocuments::SmartFolderLister lister;
    return lister;
}

void appendLive(QList<QWBrowserItemPtr> &items, const std::vector<DBFileInfo *> &records)
{
    for (DBFileInfo *record : records)
        if (record && !record->isTrash() && !record->isDeleted())
            items.append(itemForRecord(record));
}

// A folder path as stored: without a trailing "/", except the root.
QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

bool isDirectlyIn(const QString &filePath, const QString &folder)
{
    const qsizetype slash = filePath.lastIndexOf(u'/');
    return slash >= 0 && QStringView(filePath).left(qMax<qsizetype>(slash, 1)) == folder;
}

} // namespace

QString NodeDocuments::indexPathOf(const NodeContent &node)
{
    if (node.nodeType == QWNodeTypeIndexFolder)
        return node.indexFolder ? node.indexFolder->path() : QString();
    if (node.nodeType == QWNodeTypeSubIndexFolder)
        return node.folderPath;
    return {};
}

NodeDocuments::Plan NodeDocuments::planForNode(const NodeContent &node)
{
    const NodeKind &kind = NodeKind::of(node.nodeType);
    Plan plan;
    plan.show = kind.show;
    plan.itemViewType = kind.itemViewType;
    // The records read ahead serve the first node shown only, if it is
    // Documents; otherwise they are let go rather than kept for later.
    const DataBaseEngine::RecordsReadAhead ahead = std::exchange(documentsReadAhead(), nullptr);
    if (plan.show == Show::List)
        fillList(plan, node, ahead);
    return plan;
}

void NodeDocuments::readDocumentsAhead()
{
    // An item names its record by the record's identifier alone, and the
    // grouping reads the records' own values: both can be done before the
    // main context takes the records.
    documentsReadAhead() = DataBaseEngine::dataBaseEngine().readRecordsAhead(QStringLiteral("DBFileInfo"),
        Predicate::parse(kDocumentsFilter),
        [setting = SectionSortSetting::current()](
            const std::vector<ManagedObjectPtr> &records) { return std::any(prepareDocuments(records, setting)); });
}

void NodeDocuments::fillList(Plan &plan, const NodeContent &node, const DataBaseEngine::RecordsReadAhead &ahead)
{
    switch (node.nodeType) {
    case QWNodeTypeDocuments:
        fetchLibraryDocuments(plan, ahead);
        plan.showNoDocumentView = plan.items.isEmpty();
        break;
    case QWNodeTypeTrash:
        plan.items = fetchDocuments(Predicate::parse(QStringLiteral("isTrash == YES && isNeedDelete == NO")));
        break;
    case QWNodeTypeTag:
        if (node.tag)
            appendLive(plan.items, node.tag->fileInfos());
        break;
    case QWNodeTypeFolder:
        plan.items = allFileInfosByNode(node);
        break;
    case QWNodeTypeIndexFolder:
    case QWNodeTypeSubIndexFolder:
        if (node.boolShowWarning)
            plan.warning = missingFolderMessage(indexPathOf(node));
        else
            plan.items = documentsBelowFolder(indexPathOf(node));
        break;
    case QWNodeTypeICloud:
        plan.items = allFileInfosByIndexNode(node);
        break;
    case QWNodeTypeSmartFolder:
        if (node.dbNode && smartFolderLister()) {
            SmartFolderDocuments documents = smartFolderLister()(node.dbNode);
            plan.items = std::move(documents.items);
            plan.search = std::move(documents.search);
        }
        break;
    default:
        break;
    }
}

void NodeDocuments::setSmartFolderLister(SmartFolderLister lister)
{
    smartFolderLister() = std::move(lister);
}

QList<QWBrowserItemPtr> NodeDocuments::allFileInfosByNode(const NodeContent &node)
{
    QList<QWBrowserItemPtr> items;
    if (!node.dbNode || node.dbNode->isDeleted())
        return items;
    appendLive(items, node.dbNode->files());
    for (const NodeContent &child : node.children)
        items += allFileInfosByNode(child);
    return items;
}

QList<QWBrowserItemPtr> NodeDocuments::allFileInfosByIndexNode(const NodeContent &node)
{
    QList<QWBrowserItemPtr> items;
    const QString path = withoutTrailingSlash(indexPathOf(node));
    if (!path.isEmpty()) {
        // The stored folder hash ignores case; the path itself decides.
        const auto found = DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBIndexFolderMetadata"),
            predicateWithFormat(
                QStringLiteral("folderID == %lld && fileInfo.isTrash == NO"), DataBaseEngine::folderIDForFolder(path)));
        for (const ManagedObjectPtr &metadata : found) {
            auto *record = dynamic_cast<DBFileInfo *>(metadata->objectForKey(QStringLiteral("fileInfo")));
            if (record && !record->isDeleted() && isDirectlyIn(record->path(), path))
                items.append(itemForRecord(record));
        }
    }
    for (const NodeContent &child : node.children)
        items += allFileInfosByIndexNode(child);
    return items;
}

QList<QWBrowserItemPtr> NodeDocuments::documentsBelowFolder(const QString &path)
{
    const QString folder = withoutTrailingSlash(path);
    if (folder.isEmpty())
        return {};
    const QString prefix = folder == QStringLiteral("/") ? folder : folder + u'/';
    return fetchDocuments(
        predicateWithFormat(QStringLiteral("isTrash == NO && isIndex == YES && path BEGINSWITH %@"), prefix));
}

QString NodeDocuments::missingFolderMessage(const QString &path)
{
    if (QFileInfo::exists(path))
        return platform::localized(QStringLiteral("The path for this index folder can not be found."));
    return platform::localized(
        QStringLiteral("The path for this index folder can not be accessed，please reconnect it again."));
}
