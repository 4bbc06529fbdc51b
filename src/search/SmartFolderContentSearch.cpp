/*
 * Builds a folder's content search from its stored rules: query terms from the content rules'
 * values, plus predicates that join the not-trashed test, the collection clauses and the general
 * clauses. Under "all" (Operation set), each hit must pass all three. Under "any", hits need only
 * the narrowing, and the general clauses instead list documents of their own.
 */
#include "search/SmartFolderContentSearch.h"

#include "contentindex/QWIndexSearchObject.h"
#include "search/QWSmartDataExport.h"

using platform::objectstore::Predicate;

SmartFolderContentSearch SmartFolderContentSearch::fromData(const SmartFolderData &data, const SmartCalendar &calendar)
{
    SmartFolderContentSearch search;
    search.terms = QWIndexSearchObject::termsForValues(data.contentQuery());
    const QWSmartDataExport::Clauses clauses = QWSmartDataExport::smartClausesFromData(data, calendar);
    const auto narrowing = Predicate::andPredicate({QWSmartDataExport::notTrashedPredicate(), clauses.collections});
    if (data.Operation) {
        search.hitFilter = Predicate::andPredicate({narrowing, clauses.general});
        return search;
    }
    search.hitFilter = narrowing;
    // Without general clauses, `listed` stays null, so no documents are listed before a content
    // hit.
    if (clauses.general)
        search.listed = Predicate::andPredicate({narrowing, clauses.general});
    return search;
}
