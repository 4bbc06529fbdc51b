/*
 * Builds the document view's sections, either by passing the shown items to SectionGrouping or by
 * querying the object store for one board. Each builder first clears sections_, then fetches
 * records and appends sections holding shown items or variant maps. Several builders also add to
 * or empty the shared data source and set the shared view type, so the caller reloads the view
 * afterwards. Queries go through fetch or run inside a QWCoreDataAction lookup block, and local
 * days come from the injectable clock.
 */
#include "documents/DocumentSections.h"

#include "browserdata/BrowserSettings.h"
#include "browserdata/QWDataSourceSortManager.h"
#include "browserdata/QWViewSizeManager.h"
#include "database/DBHelper.h"
#include "database/DataBaseEngine.h"
#include "database/QWCoreDataAction.h"
#include "documents/DocumentsSettings.h"
#include "import/QWFileFormatManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"
#include "platform/objectstore/TextFolding.h"
#include "support/FileAttributes.h"

#include <QLocale>
#include <QMap>
#include <QSet>

#include <algorithm>

using namespace platform::objectstore;

namespace {

// Caps the DBRecent records read by the activity board, newest first, so it shows at most this
// many sections.
constexpr int kRecentActivityLimit = 50;

const QString kFileInfo = QStringLiteral("DBFileInfo");

// Every board that sets a view type writes it to the shared view size manager, which later
// grouping reads back.
void setItemViewType(ItemViewType type)
{
    QWViewSizeManager::viewSizeManager().setItemViewType(type);
}

// Binds `arguments` into `format` while parsing, so values never become predicate text.
std::vector<ManagedObjectPtr> fetch(const QString &entity, const QString &format,
    const std::optional<SortDescriptor> &sort = {}, int limit = 0, const QVariantList &arguments = {})
{
    return DataBaseEngine::dataBaseEngine().queryRecordByName(entity, Predicate::parse(format, arguments), sort, limit);
}

// Skips null records and records that are trashed or deleted, so an activity entry whose files are
// all gone contributes nothing.
QList<QWItemDataPtr> liveItems(const std::vector<DBFileInfo *> &records)
{
    QList<QWItemDataPtr> items;
    for (DBFileInfo *record : records)
        if (record && !record->isTrash() && !record->isDeleted())
            items.append(itemForRecord(record));
    return items;
}

// Labels missing from flagOrder rank after every listed one (rank equals the list size, eight), so
// the stable sort keeps their fetch order among themselves.
int flagRank(int label)
{
    const qsizetype index = DocumentSections::flagOrder().indexOf(label);
    return index < 0 ? int(DocumentSections::flagOrder().size()) : int(index);
}

// The distinct extensions of the library's documents, compared without case.
QStringList distinctExtensions()
{
    // Asks for distinct rows of the one property. Distinctness there does not fold case, so the
    // set below drops later spellings such as "PDF" after "pdf" and keeps the first one seen.
    FetchRequest request = FetchRequest::fetchRequestWithEntityName(kFileInfo);
    request.predicate = Predicate::parse(QStringLiteral("isTrash == NO")).predicate;
    request.resultType = FetchResultType::Dictionary;
    request.propertiesToFetch = {QStringLiteral("pathExtension")};
    request.returnsDistinctResults = true;
    QStringList extensions;
    QSet<QString> seen;
    QWCoreDataAction::lookupWithBlock([&](ManagedObjectContext &context) {
        const FetchResult found = context.executeFetchRequest(request);
        for (const QVariantMap &row : found.dictionaries) {
            const QString extension = row.value(QStringLiteral("pathExtension")).toString();
            if (!extension.isEmpty() && !seen.contains(extension.toCaseFolded())) {
                seen.insert(extension.toCaseFolded());
                extensions.append(extension);
            }
        }
    });
    return extensions;
}

} // namespace

// Each extension becomes its own case-insensitive equality clause. The clauses are joined by OR,
// and the result is ANDed with the not-in-trash condition.
PredicatePtr extensionPredicate(const QStringList &extensions)
{
    std::vector<PredicatePtr> clauses;
    for (const QString &extension : extensions)
        clauses.push_back(predicateWithFormat(QStringLiteral("pathExtension ==[c] %@"), extension).predicate);
    return Predicate::andPredicate(
        {Predicate::orPredicate(clauses), Predicate::parse(QStringLiteral("isTrash == NO")).predicate});
}

// Shares ownership through shared_from_this, so the record must already be held by a shared
// pointer.
QWItemDataPtr itemForRecord(DBFileInfo *record)
{
    return std::make_shared<QWItemData>(std::static_pointer_cast<DBFileInfo>(record->shared_from_this()));
}

// Objects that do not cast to DBFileInfo are left out without notice.
QList<QWBrowserItemPtr> itemsForRecords(const std::vector<ManagedObjectPtr> &records)
{
    QList<QWBrowserItemPtr> items;
    items.reserve(qsizetype(records.size()));
    for (const ManagedObjectPtr &object : records)
        if (auto record = recordCast<DBFileInfo>(object))
            items.append(std::make_shared<QWItemData>(std::move(record)));
    return items;
}

QList<QWBrowserItemPtr> browserItems(const QList<QWItemDataPtr> &items)
{
    return QList<QWBrowserItemPtr>(items.begin(), items.end());
}

const QList<int> &DocumentSections::flagOrder()
{
    static const QList<int> order {6, 7, 5, 2, 4, 3, 1, 0};
    return order;
}

// Sections are cleared before the empty check, so a null or empty set leaves the view with no
// sections rather than stale ones.
void DocumentSections::createDataAndFileDataByGroupSortSetting(
    const QWItemSetPtr &items, const std::optional<QVariantMap> &sortInfo)
{
    const SectionSortSetting setting
        = sortInfo ? SectionSortSetting::applyingSortInfo(*sortInfo) : SectionSortSetting::current();
    sections_.clear();
    if (!items || items->count() == 0)
        return;
    const SectionGrouping grouping(setting, QWViewSizeManager::viewSizeManager().itemViewType(), clock());
    sections_ = grouping.sections(documentItems(items->values()));
}

// The time is printed in the clock's zone with the C locale, so it never depends on the user's
// locale. Day 0 gives "Today", day 1 gives "Yesterday", and any other count gives the local date
// as year-month-day.
QString DocumentSections::recentTitle(const QDateTime &date, const DayClock &clock)
{
    const QDateTime local = date.toTimeZone(clock.zone);
    // In the 24-hour form of the documents' own dates, "Today 14:05".
    const QString time = QLocale::c().toString(local, QStringLiteral("HH:mm"));
    switch (clock.daysBefore(date)) {
    case 0:
        return platform::format(platform::localized(QStringLiteral("Today %@")), time);
    case 1:
        return platform::format(platform::localized(QStringLiteral("Yesterday %@")), time);
    default:
        return QStringLiteral("%1 %2").arg(local.toString(QStringLiteral("yyyy-MM-dd")), time);
    }
}

void DocumentSections::createRecentDataAndFillData()
{
    sections_.clear();
    // Filter type 0 groups by activity entries, 1 lists by last-opened date after refreshing it
    // from the file system, and 2 lists by modification date. Any other value leaves no sections.
    switch (DocumentsSettings::documentRecentFilterType()) {
    case 0:
        recentByActivity();
        break;
    case 1:
        recentByDate(
            QStringLiteral("metadata.dateLastOpen != nil && isTrash == NO"), QWFileSortTypeDateLastOpened, true);
        break;
    case 2:
        recentByDate(
            QStringLiteral("metadata.dateModified != nil && isTrash == NO"), QWFileSortTypeDateModified, false);
        break;
    default:
        break;
    }
}

void DocumentSections::keepTitlesContaining(const QString &text)
{
    // An empty filter keeps every section untouched.
    if (text.isEmpty())
        return;
    const textfolding::StringMatcher matcher(
        textfolding::StringOperator::Contains, text, textfolding::CaseInsensitive | textfolding::DiacriticInsensitive);
    for (const QWSectionDataPtr &section : sections_) {
        QVariantList &datas = section->datas();
        datas.erase(std::remove_if(datas.begin(), datas.end(),
                        [&matcher](const QVariant &data) {
                            const QWItemDataPtr item = data.value<QWItemDataPtr>();
                            // Content is loaded before matching so the title is read from loaded
                            // data. Entries that are not document items are removed.
                            if (item && !item->bLoadedDataContent())
                                item->loadDataContent();
                            return !item || !matcher.matches(item->title());
                        }),
            datas.end());
    }
    // Runs after filtering so that sections emptied by it disappear.
    sections_.erase(std::remove_if(sections_.begin(), sections_.end(),
                        [](const QWSectionDataPtr &section) { return section->itemCount() == 0; }),
        sections_.end());
}

void DocumentSections::recentByActivity()
{
    // The clock is read once, so every section title is measured against the same "now".
    const DayClock day = clock();
    QList<QWItemDataPtr> shown;
    QWCoreDataAction::lookupWithBlock([&](ManagedObjectContext &) {
        const auto recents = fetch(QStringLiteral("DBRecent"), QStringLiteral("fileInfos.@count > 0"),
            SortDescriptor::sortDescriptorWithKey(QStringLiteral("date"), false), kRecentActivityLimit);
        for (const ManagedObjectPtr &object : recents) {
            const auto recent = recordCast<DBRecent>(object);
            if (!recent)
                continue;
            const QList<QWItemDataPtr> items = liveItems(recent->fileInfos());
            shown += items;
            // Items still go to the data source even when empty, but only non-empty entries get a
            // section, titled by the entry's date.
            if (!items.isEmpty())
                sections_.append(
                    std::make_shared<QWSectionData>(recentTitle(recent->date(), day), itemVariants(items)));
        }
    });
    QWDataSourceManager::shareDataSourceManager().addSource(browserItems(shown));
    setItemViewType(ItemViewType::Documents);
}

void DocumentSections::recentByDate(const QString &predicate, int fileSortType, bool refreshLastUsed)
{
    const auto records = fetch(kFileInfo, predicate);
    // Writes the file system's last-used date into the metadata only when it is valid and differs
    // from the stored one.
    if (refreshLastUsed) {
        for (const ManagedObjectPtr &object : records) {
            const auto record = recordCast<DBFileInfo>(object);
            DBFileInfoMetadata *metadata = record ? record->metadata() : nullptr;
            if (!metadata)
                continue;
            const QDateTime used = LastUsedDateOfFile(DBHelper::CombinFileAbsolutePath(record.get()));
            if (used.isValid() && used != metadata->dateLastOpen())
                metadata->setDateLastOpen(used);
        }
    }
    QWDataSourceManager &shown = QWDataSourceManager::shareDataSourceManager();
    shown.addSource(itemsForRecords(records));
    setItemViewType(ItemViewType::PlainList);
    // The sort settings must be set before createDataAndFillData, because grouping reads them from
    // the sort manager. The list then comes out newest first by the chosen date.
    QWDataSourceSortManager &sort = QWDataSourceSortManager::shareDataSourceSortManager();
    sort.setFileSortType(fileSortType);
    sort.setFileAscending(false);
    createDataAndFillData(shown.dataSource());
}

void DocumentSections::createFlagDataAndFillData()
{
    sections_.clear();
    QMap<int, QList<QWItemDataPtr>> byLabel;
    for (const QWBrowserItemPtr &item :
        itemsForRecords(fetch(kFileInfo, QStringLiteral("metadata.label > 0 && isTrash == NO")))) {
        auto document = std::static_pointer_cast<QWItemData>(item);
        // Each flagged document goes under its metadata's label value.
        byLabel[document->data()->metadata()->label()].append(document);
    }
    QList<int> labels = byLabel.keys();
    std::stable_sort(labels.begin(), labels.end(), [](int a, int b) { return flagRank(a) < flagRank(b); });
    QVariantList flags;
    for (int label : labels)
        flags.append(QVariantMap {
            {QStringLiteral("Label"), label}, {QStringLiteral("Items"), itemVariants(byLabel.value(label))}});
    // A single untitled section holds one map per label, with "Label" and its "Items", ordered by
    // flagRank.
    sections_.append(std::make_shared<QWSectionData>(QString(), flags));
}

void DocumentSections::createDateDataAndFileDate()
{
    sections_.clear();
    const QTimeZone zone = clock().zone;
    // year -> month -> items, in fetch order.
    QMap<QString, QMap<QString, QVariantList>> years;
    const auto records = fetch(kFileInfo, QStringLiteral("isTrash == NO"),
        SortDescriptor::sortDescriptorWithKey(QStringLiteral("metadata.dateModified")));
    for (const QWBrowserItemPtr &item : itemsForRecords(records)) {
        auto document = std::static_pointer_cast<QWItemData>(item);
        const std::optional<QDateTime> created = document->dateCreated();
        if (!created)
            continue;
        // Documents are filed by their creation date in the clock's zone; records with no creation
        // date are skipped.
        const QDate day = created->toTimeZone(zone).date();
        // Keys are zero-padded text, so map order matches numeric order ("09" before "10").
        years[day.toString(QStringLiteral("yyyy"))][day.toString(QStringLiteral("MM"))].append(
            QVariant::fromValue(document));
    }
    for (auto year = years.constKeyValueBegin(); year != years.constKeyValueEnd(); ++year) {
        QVariantList months;
        for (auto month = year->second.constKeyValueBegin(); month != year->second.constKeyValueEnd(); ++month)
            months.append(QVariantMap {{QStringLiteral("Month"), month->first}, {QStringLiteral("Year"), year->first},
                {QStringLiteral("Items"), month->second}});
        // Years are walked in ascending order and prepended, so the newest year comes first while
        // months inside a year stay ascending.
        sections_.prepend(std::make_shared<QWSectionData>(year->first, months));
    }
}

void DocumentSections::createFileTypeAndFileData()
{
    sections_.clear();
    QWDataSourceManager::shareDataSourceManager().removeAllObjects();
    const QWFileFormatManager &formats = QWFileFormatManager::fileFormatManager();
    const QVariantMap groups = formats.groupList();
    // group -> its kinds, each extension in the first group listing it.
    QMap<QString, QList<int>> kindsOfGroup;
    // An extension is counted only under the first group, in the group list's key order, that
    // lists it ignoring case. A kind is added once per group even when several extensions map to
    // it.
    for (const QString &extension : distinctExtensions()) {
        for (auto group = groups.constKeyValueBegin(); group != groups.constKeyValueEnd(); ++group) {
            const QStringList listed = group->second.toStringList();
            if (!listed.contains(extension, Qt::CaseInsensitive))
                continue;
            const int kindID = formats.kindIDByExtenstion(extension);
            if (!kindsOfGroup[group->first].contains(kindID))
                kindsOfGroup[group->first].append(kindID);
            break;
        }
    }
    // A single lookup context serves all the counts. Each kind counts every extension of that
    // kind, and kinds with no extensions are skipped. Groups that matched no extension get no
    // section.
    QWCoreDataAction::lookupWithBlock([&](ManagedObjectContext &context) {
        for (auto group = kindsOfGroup.constKeyValueBegin(); group != kindsOfGroup.constKeyValueEnd(); ++group) {
            QVariantList kinds;
            for (int kindID : group->second) {
                const QStringList extensions = formats.extenstionsByKindID(kindID);
                if (extensions.isEmpty())
                    continue;
                const RecordCount count = DataBaseEngine::dataBaseEngine().countByObject(
                    kFileInfo, extensionPredicate(extensions), &context);
                kinds.append(QVariantMap {{QStringLiteral("ID"), kindID}, {QStringLiteral("ItemCount"), count.value}});
            }
            sections_.append(std::make_shared<QWSectionData>(group->first, kinds));
        }
    });
    setItemViewType(ItemViewType::FileTypeTiles);
}

void DocumentSections::createAuthorDataAndFillData()
{
    sections_.clear();
    QWDataSourceManager::shareDataSourceManager().removeAllObjects();
    QVariantList authors;
    // Keeps authors who have at least one file and at least one file outside the trash, sorted by
    // name, in one untitled section.
    for (const ManagedObjectPtr &object :
        fetch(QStringLiteral("DBAuthor"), QStringLiteral("fileInfos.@count > 0 && (ANY fileInfos.isTrash == NO)"),
            SortDescriptor::sortDescriptorWithKey(QStringLiteral("name"))))
        if (auto author = recordCast<DBAuthor>(object))
            authors.append(QVariant::fromValue(author));
    sections_.append(std::make_shared<QWSectionData>(QString(), authors));
    setItemViewType(ItemViewType::AuthorTiles);
}
