/*
 * Runs the main window's searches and puts what they find into the shared data-source manager that
 * the browser view shows. A field search lists database matches at once, replacing what was shown.
 * When the query has words, it then starts a content-index search whose batches are resolved to
 * documents, passed through the token clause and appended. A smart-folder search appends content
 * hits that pass the folder's filter and marks its node busy until done. Each kind keeps its
 * current search object, and callbacks compare against it so batches of a replaced search are
 * ignored.
 */
#include "search/SearchRun.h"

#include "browserdata/QWDataSourceManager.h"
#include "contentindex/QWIndexManager.h"
#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "database/QWCoreDataAction.h"
#include "documents/DocumentSections.h"
#include "platform/foundation/Tied.h"
#include "sidebar/QWNode.h"

#include <QUrl>

using platform::objectstore::ManagedObjectPtr;
using platform::objectstore::ObjectHandle;
using platform::objectstore::PredicatePtr;

namespace {

const QString kDBFileInfo = QStringLiteral("DBFileInfo");

void queueRemovalFromIndex(const QVariantMap &hit)
{
    // The removal is keyed by the hit's SKID value, sent as the DocumentID.
    QWIndexManager::indexManager().addRecord(IndexRecordRequest {{QStringLiteral("Type"), QStringLiteral("Delete")},
        {QStringLiteral("DocumentID"), hit.value(QStringLiteral("SKID"))}});
}

// Null for a hit whose document no longer exists.
ManagedObjectPtr documentOfHit(const QVariantMap &hit)
{
    const auto identifier
        = QWStoreHelper::managedObjectIDForURIRepresentation(QUrl(hit.value(QStringLiteral("URI")).toString()));
    const ContextPtr context = DataBaseEngine::dataBaseEngine().context();
    // A URI that names no object, or no open context, gives null.
    if (identifier.isNull() || !context)
        return nullptr;
    const ManagedObjectPtr object = context->existingObjectWithID(identifier);
    // Only an existing, undeleted DBFileInfo counts. Any other object gives null, and its hit is
    // queued for removal.
    return object && !object->isDeleted() && recordCast<DBFileInfo>(object) ? object : nullptr;
}

} // namespace

SearchRun::SearchRun(Host host, QObject *parent)
    : QObject(parent)
    , host_(std::move(host))
{
}

SearchRun::~SearchRun()
{
    // Both searches are cancelled so neither keeps running after the run is gone.
    if (contentSearch_)
        contentSearch_->cancel();
    if (smartSearch_)
        smartSearch_->cancel();
}

void SearchRun::onSearchTextEditorDidChange(const QList<SearchValue> &values)
{
    const SearchQuery query = SearchQuery::fromValues(values);
    // A null last key means no search is current, so even an identical key runs again.
    if (!lastKey_.isNull() && lastKey_ == query.key)
        return;
    if (query.isEmpty()) {
        // An empty or null last key means nothing was shown, so there is nothing to undo.
        if (lastKey_.isEmpty())
            return;
        searchTextEditoring_ = false;
        if (host_.showDocumentsNode)
            host_.showDocumentsNode();
        cancelFieldSearch();
        lastKey_ = QString();
        return;
    }
    // This comes before the key is stored and the searches are started below. Any clearing that
    // the node change does therefore cannot wipe them.
    if (host_.isDocumentsNodeSelected && !host_.isDocumentsNodeSelected()) {
        // The node change this selection runs must leave the field alone.
        searchTextEditoring_ = false;
        if (host_.selectDocumentsNode)
            host_.selectDocumentsNode();
    }
    // What is shown from here on is what the search found, and the window
    // says so, counting it, none included. The field need not have taken the
    // keyboard anew: one emptied by its clear button keeps it.
    searchTextEditoring_ = true;
    lastKey_ = query.key;
    // A field search replaces a smart folder's listing, so that search and its busy mark end too.
    cancelSmartFolderSearch();
    cancelFieldSearch();
    // The filter is kept in a member because content batches arrive later and must pass the same
    // token clause.
    contentFilter_ = query.contentFilter();
    // replace empties the shown set first, so earlier results do not mix with this query's
    // results.
    showRecords(query.databasePredicate(), true);
    // Without words, the database half already holds the whole answer.
    if (!query.hasWords())
        return;
    contentSearch_ = std::make_shared<QWIndexSearchObject>(query.contentTerms);
    contentSearch_->searchByProgressBlock(
        platform::tied(this, [this](QWIndexSearchObject *search, const QVariantList &hits, bool done) {
            if (done) {
                // Only the current search is forgotten. The last batch of a replaced search must
                // not clear its successor.
                if (contentSearch_.get() == search)
                    contentSearch_.reset();
                // The signal is sent for every finished search, current or not.
                emit contentSearchFinished();
                return;
            }
            // Queued batches of a cancelled search are dropped whole.
            if (!search->isCancel() && contentSearch_.get() == search)
                appendHits(hits, contentFilter_);
        }));
}

void SearchRun::onSearchTextEditorExit()
{
    // If Documents is already selected, its node change is run again; otherwise selecting it runs
    // one.
    if (host_.isDocumentsNodeSelected && host_.isDocumentsNodeSelected()) {
        if (host_.showDocumentsNode)
            host_.showDocumentsNode();
    } else if (host_.selectDocumentsNode) {
        host_.selectDocumentsNode();
    }
    // Forgetting the key lets the same tokens run again later.
    lastKey_ = QString();
}

void SearchRun::onNodeChange()
{
    cancelFieldSearch();
    cancelSmartFolderSearch();
    lastKey_ = QString();
}

void SearchRun::doSearchBySmartFolderNode(const std::shared_ptr<QWNode> &node, const SmartFolderContentSearch &search)
{
    // Cancelling first clears the busy mark of the previous folder node.
    cancelSmartFolderSearch();
    smartFilter_ = search.hitFilter;
    smartSearch_ = std::make_shared<QWIndexSearchObject>(search.terms);
    smartNode_ = node;
    setNodeBusy(node.get(), true);
    // replace is false: the folder's listed records are appended to what is shown, and content
    // hits follow.
    if (search.listed)
        showRecords(search.listed, false);
    // The callback holds the node weakly, so a node freed meanwhile is simply not unmarked.
    std::weak_ptr<QWNode> weakNode = node;
    smartSearch_->searchByProgressBlock(
        platform::tied(this, [this, weakNode](QWIndexSearchObject *object, const QVariantList &hits, bool done) {
            if (done) {
                if (smartSearch_.get() == object) {
                    // A node that is already gone gives null, and setNodeBusy then does nothing.
                    setNodeBusy(weakNode.lock().get(), false);
                    smartSearch_.reset();
                }
                emit contentSearchFinished();
                return;
            }
            if (!object->isCancel() && smartSearch_.get() == object)
                appendHits(hits, smartFilter_);
        }));
}

void SearchRun::cancelFieldSearch()
{
    if (contentSearch_)
        contentSearch_->cancel();
    // The cancelled object is dropped here. Its queued batches fail the isCancel and identity
    // checks in the callback.
    contentSearch_.reset();
    contentFilter_.reset();
}

void SearchRun::cancelSmartFolderSearch()
{
    if (smartSearch_) {
        smartSearch_->cancel();
        // The mark is cleared only when a search was running. An expired node yields null and is
        // skipped.
        setNodeBusy(smartNode_.lock().get(), false);
    }
    smartSearch_.reset();
    smartFilter_.reset();
    smartNode_.reset();
}

void SearchRun::setNodeBusy(QWNode *node, bool busy)
{
    if (!node)
        return;
    node->setIsBusy(busy);
    if (host_.redrawNode)
        host_.redrawNode(node);
}

// A fetch that fails lists nothing; the view is refilled all the same.
void SearchRun::showRecords(const PredicatePtr &predicate, bool replace)
{
    QWDataSourceManager &shown = QWDataSourceManager::shareDataSourceManager();
    // With replace, the shared set first receives an empty source; the records are then appended.
    if (replace)
        shown.addSource(QList<QWBrowserItemPtr>());
    if (predicate)
        shown.appendSource(itemsForRecords(DataBaseEngine::dataBaseEngine().queryRecordByName(kDBFileInfo, predicate)));
    refill();
}

void SearchRun::refill()
{
    if (host_.refill)
        host_.refill();
}

QList<QWBrowserItemPtr> SearchRun::resolveHits(const QVariantList &hits, const PredicatePtr &filter)
{
    std::vector<ManagedObjectPtr> kept;
    for (const QVariant &entry : hits) {
        const QVariantMap hit = entry.toMap();
        const ManagedObjectPtr document = documentOfHit(hit);
        if (!document) {
            queueRemovalFromIndex(hit);
            continue;
        }
        // A hit is kept only when a filter is set and the document passes it. A null filter keeps
        // nothing.
        if (filter && filter->evaluate(QVariant::fromValue(ObjectHandle {document.get()})))
            kept.push_back(document);
    }
    return itemsForRecords(kept);
}

void SearchRun::appendHits(const QVariantList &hits, const PredicatePtr &filter)
{
    const QList<QWBrowserItemPtr> items = resolveHits(hits, filter);
    // An empty batch leaves the view alone rather than refilling it.
    if (items.isEmpty())
        return;
    QWDataSourceManager::shareDataSourceManager().appendSource(items);
    refill();
}
