#pragma once

#include "platform/searchindex/QueryParser.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// One search hit: "URI" (the document's object-ID URI string) and "SKID"
// (its id in the content index, unsigned).
using IndexSearchResult = QVariantMap;

// One full-text search of the content index, run in the background; the
// matching documents reach the caller in batches on the main queue, each
// document once, until the index has no more matches or the caller cancels.
// Make it with std::make_shared: the running search keeps it alive.
class QWIndexSearchObject : public std::enable_shared_from_this<QWIndexSearchObject> {
public:
    // Called on the main queue, in order: batches with done false, then one
    // last call with no results and done true (also after a cancel).
    using ProgressBlock = std::function<void(QWIndexSearchObject *search, const QVariantList &results, bool done)>;

    // Query words as the user wrote them.
    explicit QWIndexSearchObject(const QString &queryString);
    // A smart folder's content rule: "Operation" (true: all of the terms)
    // and "Value" (strings, each a comma-separated list of terms).
    explicit QWIndexSearchObject(const QVariantMap &searchValues);
    // Terms each searched as written: what the user typed into a field or a
    // rule is never read as query syntax.
    explicit QWIndexSearchObject(platform::searchindex::QueryTerms terms);

    // A smart folder's content rules as terms: each value split at commas,
    // blanks around a term dropped; all: one group of every term; any: one
    // group per rule.
    static platform::searchindex::QueryTerms termsForValues(const QVariantMap &searchValues);

    // The query words the search asks the index for; empty for a search of terms.
    QString queryText() const;

    // Starts the search on a global queue and returns at once.
    void searchByProgressBlock(ProgressBlock block);
    void cancel() { isCancel_ = true; }
    bool isCancel() const { return isCancel_; }

    // A free slot for the caller, e.g. what the search is for, read back in
    // the progress block; safe from any thread.
    QVariant data() const;
    void setData(const QVariant &data);

private:
    void search(const ProgressBlock &block);

    QString queryString_;
    QVariantMap searchValues_;
    std::optional<platform::searchindex::QueryTerms> terms_;
    bool hasQueryString_ = false;
    std::atomic_bool isCancel_ = false;
    mutable std::mutex dataMutex_;
    QVariant data_;
};
