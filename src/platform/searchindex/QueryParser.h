#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace platform::searchindex {

// Reads the query words users and smart folders write: blank-separated
// terms that must all occur, "a quoted phrase", OR between alternatives,
// parentheses for grouping and a trailing "*" for a prefix. Everything else
// is a plain word: no user text ever reaches the full-text engine as syntax,
// because every term is written out quoted. Answers the engine's MATCH
// expression, or an empty string when the query holds nothing to find.
QString matchExpressionForQuery(const QString &query);

// Words to find, each taken as written: no word is read as syntax, so
// "OR", quotes, parentheses, "*" and "-" are searched like any other text.
// A term holding blanks is a phrase.
struct QueryTerms {
    // Each group holds terms that must all occur.
    QList<QStringList> groups;
    // True: every group must match; false: one group is enough.
    bool all = true;
};

// The engine's MATCH expression for the terms, or an empty string when they
// hold nothing to find. Terms and groups without words drop out.
QString matchExpressionForTerms(const QueryTerms &terms);

} // namespace platform::searchindex
