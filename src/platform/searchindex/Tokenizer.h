#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

struct sqlite3;

namespace platform::searchindex {

// How the content index cuts text into words, for documents and queries
// alike. Letters and digits make words, folded for case and diacritics.
// Chinese and Japanese are written without blanks, so a run of such
// characters becomes overlapping pairs ("東京都" gives "東京", "京都") and
// any word inside the run is found as a phrase of pairs. In a document the
// run's last character is also kept alone, so that a one-character query,
// asked as a prefix, finds every place the character stands.
namespace tokenizer {

// Longest word kept, in characters; longer ones are cut, the same way for
// documents and queries, so they still find each other.
constexpr int kMaxWordLength = 64;

enum class Purpose { Document, Query };

// token: folded UTF-8; start and end: byte offsets into `text`.
using TokenSink = std::function<bool(QByteArrayView token, int start, int end)>;

// Calls `sink` for every word in order; stops early when it answers false.
void tokenize(QByteArrayView text, Purpose purpose, const TokenSink &sink);

// Whether the text holds nothing the index could find.
bool hasNoWords(const QString &text);
// Whether the text is one Chinese or Japanese character, which the index
// only finds as the start of a pair.
bool isSingleIdeograph(const QString &text);

// Makes the tokenizer known to a connection as "paperloft"; false when the
// connection has no full-text search.
bool registerWith(sqlite3 *db);

} // namespace tokenizer
} // namespace platform::searchindex
