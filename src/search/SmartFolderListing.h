#pragma once

#include "database/DBRecords.h"
#include "platform/objectstore/Predicate.h"
#include "search/SmartDateRange.h"
#include "search/SmartFolderData.h"

#include <memory>
#include <vector>

// What a smart folder shows: the documents its rules select, or, when a
// rule asks for document content, what the content search needs to find
// them.
struct SmartFolderListing {
    // The documents of a folder without content rules.
    std::vector<std::shared_ptr<DBFileInfo>> documents;
    // Set when the content search lists the folder; `documents` is empty then.
    bool searchesContent = false;
    SmartFolderContentQuery contentQuery;
    // The rules' query; every document out of the Trash for rules that
    // cannot be read. Null only without a record.
    platform::objectstore::PredicatePtr predicate;
};

// The listing of a smart folder's stored rules at the calendar's moment:
// nothing without a record. Main thread (the main context).
SmartFolderListing smartFolderListing(const DBNode *smartFolder, const SmartCalendar &calendar);
