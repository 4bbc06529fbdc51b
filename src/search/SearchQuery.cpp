/*
 * Turns the search field's tokens into object-store predicates and a content-index query.
 * fromValues trims each token and drops blank ones. Tag, file-type and author tokens become
 * whole-name tests joined by AND. Words become title-or-comment tests joined by AND, and are also
 * kept as one content group. databasePredicate and contentFilter then add the not-trashed
 * predicate for the two halves of the search.
 */
#include "search/SearchQuery.h"

#include "search/QWSmartDataExport.h"

using platform::objectstore::Predicate;
using platform::objectstore::PredicatePtr;

namespace {

// Names are compared whole, ignoring case and accents: "*" or "?" in a tag
// name match only themselves.
PredicatePtr tokenTest(int kind, const QString &value)
{
    // Text and any unrecognised kind give null, and fromValues takes null as no token test. Such
    // values still add to the key but to no clause.
    switch (kind) {
    case SearchValue::Tag:
        return Predicate::parse(QStringLiteral("ANY tags.name ==[cd] %@"), {value}).predicate;
    case SearchValue::FileType:
        return Predicate::parse(QStringLiteral("pathExtension ==[cd] %@"), {value}).predicate;
    case SearchValue::Author:
        return Predicate::parse(QStringLiteral("ANY authors.name ==[cd] %@"), {value}).predicate;
    default:
        return nullptr;
    }
}

PredicatePtr wordTest(const QString &word)
{
    return Predicate::parse(QStringLiteral("title CONTAINS[cd] %@ || metadata.comment CONTAINS[cd] %@"), {word, word})
        .predicate;
}

PredicatePtr allOf(const std::vector<PredicatePtr> &tests)
{
    return tests.empty() ? nullptr : Predicate::andPredicate(tests);
}

// Kind and length before each value, so no two lists give one key.
QString keyPart(const SearchValue &value)
{
    // A Tag value "ab" gives "1:2:ab;". The length says where the value ends, so a value holding
    // ':' or ';' cannot pass for two values.
    return QStringLiteral("%1:%2:%3;").arg(value.Type).arg(value.Value.size()).arg(value.Value);
}

} // namespace

SearchQuery SearchQuery::fromValues(const QList<SearchValue> &values)
{
    SearchQuery query;
    std::vector<PredicatePtr> tokenTests;
    std::vector<PredicatePtr> wordTests;
    QStringList words;
    for (const SearchValue &value : values) {
        const QString text = value.Value.trimmed();
        if (text.isEmpty())
            continue;
        // The key is built from the trimmed text, so " red" and "red" give one key.
        query.key += keyPart({value.Type, text});
        if (value.Type == SearchValue::Text) {
            wordTests.push_back(wordTest(text));
            words.append(text);
        } else if (PredicatePtr test = tokenTest(value.Type, text)) {
            tokenTests.push_back(std::move(test));
        }
    }
    query.tokenClause = allOf(tokenTests);
    query.wordClause = allOf(wordTests);
    if (!words.isEmpty())
        query.contentTerms.groups.append(words);
    return query;
}

PredicatePtr SearchQuery::databasePredicate() const
{
    if (isEmpty())
        return nullptr;
    return Predicate::andPredicate({tokenClause, wordClause, QWSmartDataExport::notTrashedPredicate()});
}

PredicatePtr SearchQuery::contentFilter() const
{
    return Predicate::andPredicate({tokenClause, QWSmartDataExport::notTrashedPredicate()});
}
