#pragma once

#include "browserdata/QWBrowserItem.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

// A set of shown items in which two items of one document count once.
class QWItemSet {
public:
    qsizetype count() const { return items_.size(); }
    bool contains(const QWBrowserItem &item) const { return items_.contains(item.identity()); }
    // An item equal to one already there is not added again.
    void insert(const QWBrowserItemPtr &item);
    // The items not there yet, each found by one look-up.
    void insertNew(const QList<QWBrowserItemPtr> &items);
    void remove(const QWBrowserItem &item) { items_.remove(item.identity()); }
    void clear() { items_.clear(); }
    QList<QWBrowserItemPtr> values() const { return items_.values(); }

private:
    QHash<QString, QWBrowserItemPtr> items_;
};

using QWItemSetPtr = std::shared_ptr<QWItemSet>;

// The one set of items shown for the current side-bar selection; the main
// window replaces, extends and shrinks it, and filters it by title for
// type-to-find.
class QWDataSourceManager {
public:
    static QWDataSourceManager &shareDataSourceManager();
    static void resetForTesting();

    QWDataSourceManager(const QWDataSourceManager &) = delete;
    QWDataSourceManager &operator=(const QWDataSourceManager &) = delete;

    // The set itself, live.
    const QWItemSetPtr &dataSource() const { return dataSource_; }
    void removeAllObjects() { dataSource_->clear(); }
    void addSource(const QList<QWBrowserItemPtr> &items);
    // The same with the items already in a set (made off the main thread);
    // the live set stays the same object.
    void addSource(QWItemSet items) { *dataSource_ = std::move(items); }
    void appendSource(const QList<QWBrowserItemPtr> &items);
    void removeSource(const QList<QWBrowserItemPtr> &items);
    // The very set for a null or empty text; otherwise a new set of the items
    // whose title contains the text, ignoring case and diacritics.
    QWItemSetPtr filterDataWithTitle(const QString &text) const;

private:
    template<class> friend class SharedInstance;
    QWDataSourceManager();

    QWItemSetPtr dataSource_;
};
