#pragma once

#include "browserdata/QWDataSourceManager.h"
#include "database/DBRecords.h"
#include "documents/SectionGrouping.h"
#include "platform/objectstore/Predicate.h"

#include <QList>
#include <QMetaType>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

using DBAuthorPtr = std::shared_ptr<DBAuthor>;
Q_DECLARE_METATYPE(DBAuthorPtr)

// The window's sections of the document view: rebuilt from the shown set by
// the current grouping, or built from the library by one of the five boards
// (Recent, Flagged, Document Date, File Type, Author). Building never
// reloads the view; the caller does.
class DocumentSections {
public:
    // The Flagged board's order of colour labels; others come after them.
    static const QList<int> &flagOrder();

    QList<QWSectionDataPtr> &sections() { return sections_; }
    const QList<QWSectionDataPtr> &sections() const { return sections_; }

    // Where "now" and the local day come from (tests set a fixed one).
    void setClock(std::function<DayClock()> clock) { clock_ = std::move(clock); }
    DayClock clock() const { return clock_ ? clock_() : DayClock::current(); }

    // Groups the shown set by the sort manager's settings, or by a node's
    // sort info, which is also written back into the manager.
    void createDataAndFileDataByGroupSortSetting(
        const QWItemSetPtr &items, const std::optional<QVariantMap> &sortInfo = std::nullopt);
    void createDataAndFillData(const QWItemSetPtr &items) { createDataAndFileDataByGroupSortSetting(items); }

    // The boards. Recent and the two plain lists of recent documents also
    // replace the shown set; File Type and Author empty it.
    void createRecentDataAndFillData();
    void createFlagDataAndFillData();
    void createDateDataAndFileDate();
    void createFileTypeAndFileData();
    void createAuthorDataAndFillData();
    // Leaves in each section the documents whose title holds `text`, case
    // and diacritics aside, and drops the sections left empty.
    void keepTitlesContaining(const QString &text);

    // A document record's title with its local time: "Today 09:05 AM",
    // "Yesterday 11:30 PM" or "2024-03-04 09:05 AM".
    static QString recentTitle(const QDateTime &date, const DayClock &clock);

private:
    void recentByActivity();
    void recentByDate(const QString &predicate, int fileSortType, bool refreshLastUsed);

    QList<QWSectionDataPtr> sections_;
    std::function<DayClock()> clock_;
};

// Documents out of the trash whose extension equals one of `extensions`,
// ignoring case; each extension is a bound value, never predicate text.
platform::objectstore::PredicatePtr extensionPredicate(const QStringList &extensions);

// A document record as a shown item.
QWItemDataPtr itemForRecord(DBFileInfo *record);
QList<QWBrowserItemPtr> itemsForRecords(const std::vector<platform::objectstore::ManagedObjectPtr> &records);
QList<QWBrowserItemPtr> browserItems(const QList<QWItemDataPtr> &items);
