#pragma once

#include "platform/objectstore/Predicate.h"
#include "platform/searchindex/QueryParser.h"
#include "search/SmartDateRange.h"
#include "search/SmartFolderData.h"

// The content half of a smart folder with content rules, and what the
// documents it lists must pass. The collection rules always narrow: under
// "any" a content hit must still lie in the folder's collections.
struct SmartFolderContentSearch {
    platform::searchindex::QueryTerms terms;
    // The documents listed before any content hit; null when the other
    // rules give none of their own (under "all", or when only collection
    // rules or none stand beside the content rules), so that the list
    // never falls back to every document.
    platform::objectstore::PredicatePtr listed;
    // What each content hit must pass (never null).
    platform::objectstore::PredicatePtr hitFilter;

    static SmartFolderContentSearch fromData(const SmartFolderData &data, const SmartCalendar &calendar);
};
