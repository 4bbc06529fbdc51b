#pragma once

#include <QString>

namespace platform::searchindex {

// Reads the query words users and smart folders write: blank-separated
// terms that must all occur, "a quoted phrase", OR between alternatives,
// parentheses for grouping and a trailing "*" for a prefix. Everything else
// is a plain word: no user text ever reaches the full-text engine as syntax,
// because every term is written out quoted. Answers the engine's MATCH
// expression, or an empty string when the query holds nothing to find.
QString matchExpressionForQuery(const QString &query);

} // namespace platform::searchindex
