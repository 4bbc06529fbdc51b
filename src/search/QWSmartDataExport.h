#pragma once

#include "platform/objectstore/Predicate.h"
#include "search/SmartDateRange.h"
#include "search/SmartFolderData.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// Turns a smart folder's rules into one query over documents. The query is
// built as a predicate tree whose values are typed constants, so no text a
// user typed, no tag name read from a file and no folder path can change its
// structure; its text is printed from the tree. Rules on content give no
// clause: they go to the content search. A rule that cannot be read is left
// out with a logged reason. Collection rules read the current node tree
// through the main context, so this runs on the main thread.
class QWSmartDataExport {
public:
    // The predicate text for an unarchived smart folder, or a null string when
    // the rule list is empty or missing.
    static QString smartStringFromData(const QVariantMap &smartFolderData);
    static QString smartStringFromData(const SmartFolderData &data, const SmartCalendar &calendar);

    // The rules' clauses before they are joined: the collection rules (list
    // B), which always narrow, and the other rules (list A), each joined by
    // the folder's "all" or "any"; null where a list gave no clause.
    struct Clauses {
        platform::objectstore::PredicatePtr collections;
        platform::objectstore::PredicatePtr general;
    };
    static Clauses smartClausesFromData(const SmartFolderData &data, const SmartCalendar &calendar);
    // Only documents not in the trash.
    static platform::objectstore::PredicatePtr notTrashedPredicate();

    // The tree behind that text; null when the rule list is empty.
    static platform::objectstore::PredicatePtr smartPredicateFromData(
        const SmartFolderData &data, const SmartCalendar &calendar);

    // What a stored smart folder lists: its rules' query, or, for an empty,
    // damaged or unreadable archive, every document not in the trash (with
    // a logged reason). Never null.
    static platform::objectstore::PredicatePtr predicateFromArchivedData(
        const QByteArray &archive, const SmartCalendar &calendar);
};
