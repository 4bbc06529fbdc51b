/*
 * Keeps one shared item set, keyed by identity, for the shown documents. addSource clears and
 * refills it, appendSource adds only documents not yet present, removeSource drops items by
 * identity, and filterDataWithTitle derives a title-filtered set. The set object is made once in
 * the constructor and only its contents change, so anyone holding dataSource() sees every edit.
 */
#include "browserdata/QWDataSourceManager.h"

#include "browserdata/SharedInstance.h"
#include "platform/objectstore/TextFolding.h"

namespace textfolding = platform::objectstore::textfolding;

void QWItemSet::insert(const QWBrowserItemPtr &item)
{
    if (item)
        items_.insert(item->identity(), item);
}

void QWItemSet::insertNew(const QList<QWBrowserItemPtr> &items)
{
    items_.reserve(items_.size() + items.size());
    for (const QWBrowserItemPtr &item : items) {
        if (!item)
            continue;
        // operator[] makes an empty slot when the key is absent, so one look-up both finds and
        // reserves it. Unlike insert, an item already there is kept.
        QWBrowserItemPtr &slot = items_[item->identity()];
        if (!slot)
            slot = item;
    }
}

QWDataSourceManager &QWDataSourceManager::shareDataSourceManager()
{
    return SharedInstance<QWDataSourceManager>::instance();
}

void QWDataSourceManager::resetForTesting()
{
    SharedInstance<QWDataSourceManager>::reset();
}

QWDataSourceManager::QWDataSourceManager()
    : dataSource_(std::make_shared<QWItemSet>())
{
}

void QWDataSourceManager::addSource(const QList<QWBrowserItemPtr> &items)
{
    // Clearing in place, rather than making a new set, keeps the live set the same object.
    dataSource_->clear();
    appendSource(items);
}

void QWDataSourceManager::appendSource(const QList<QWBrowserItemPtr> &items)
{
    dataSource_->insertNew(items);
}

void QWDataSourceManager::removeSource(const QList<QWBrowserItemPtr> &items)
{
    for (const QWBrowserItemPtr &item : items)
        if (item)
            dataSource_->remove(*item);
}

QWItemSetPtr QWDataSourceManager::filterDataWithTitle(const QString &text) const
{
    if (text.isEmpty())
        return dataSource_;
    const textfolding::StringMatcher matcher(
        textfolding::StringOperator::Contains, text, textfolding::CaseInsensitive | textfolding::DiacriticInsensitive);
    auto filtered = std::make_shared<QWItemSet>();
    for (const QWBrowserItemPtr &item : dataSource_->values()) {
        // Titles exist only after the first load, so filtering loads every item not yet loaded.
        if (!item->bLoadedDataContent())
            item->loadDataContent();
        if (matcher.matches(item->title()))
            filtered->insert(item);
    }
    return filtered;
}
