#pragma once

#include "platform/objectstore/Predicate.h"
#include "platform/searchindex/QueryParser.h"

#include <QList>
#include <QString>
#include <QStringList>

// One finished token of the search field: its kind and its text without
// the prefix that chose the kind.
struct SearchValue {
    enum Kind { Text = 0, Tag = 1, FileType = 2, Author = 3 };

    int Type = Text;
    QString Value;

    bool operator==(const SearchValue &other) const = default;
};

// What a list of tokens asks of the library. Tag, file-type and author
// tokens must all hold (the token clause); every word must stand in the
// title or the comment (the word clause) for the database half, or in the
// document's text for the content half. Each value enters its clause once,
// as a bound constant, so any text is matched as written.
struct SearchQuery {
    platform::objectstore::PredicatePtr tokenClause;
    platform::objectstore::PredicatePtr wordClause;
    // One group of words for the content index; a word with blanks is a phrase.
    platform::searchindex::QueryTerms contentTerms;
    // Equal exactly for equal token lists (kinds and values, in order).
    QString key;

    // Tokens whose value holds nothing but blanks take no part.
    static SearchQuery fromValues(const QList<SearchValue> &values);

    bool isEmpty() const { return !tokenClause && !wordClause; }
    bool hasWords() const { return wordClause != nullptr; }
    // The documents the database half lists: both clauses and not trashed.
    platform::objectstore::PredicatePtr databasePredicate() const;
    // What a content hit must pass: the token clause and not trashed.
    platform::objectstore::PredicatePtr contentFilter() const;
};
