/*
 * Runs one full-text search of the shared content index on a global queue and hands its hits to
 * the caller in batches on the main queue. A search is made from query words, from a smart
 * folder's content rule (which the helpers here turn into query text), or from ready terms.
 * search() asks the index for matches step by step, drops documents it has already sent, and
 * always ends with one final call.
 */
#include "contentindex/QWIndexSearchObject.h"

#include "contentindex/QWIndexManager.h"
#include "logger/Logger.h"
#include "platform/foundation/Dispatch.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

// Limits passed to each findMatches step; the cancel flag is checked between steps and between the
// matches of a step.
constexpr int kMatchesPerStep = 100;
constexpr std::chrono::milliseconds kTimePerStep(300);

// A term with whitespace is quoted as one term, and every term ends with a space, e.g. new york
// gives "new york" with the quotes and a space after.
QString term(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s"));
    return text.contains(space) ? QStringLiteral("\"%1\" ").arg(text) : text + u' ';
}

// The split keeps empty parts, so "a,,b" gives "a  b " with an empty term in the middle.
QString termsOf(const QString &value)
{
    QString terms;
    for (const QString &part : value.split(u','))
        terms += term(part);
    return terms;
}

// Chops only when the text is at least atLeast long, so an empty text is left as it is.
void dropLast(QString &text, qsizetype count, qsizetype atLeast)
{
    if (text.size() >= atLeast)
        text.chop(count);
}

// All: every term in a row. Any: one group per value, joined with OR.
QString queryTextForValues(const QVariantMap &values)
{
    const QStringList rules = values.value(QStringLiteral("Value")).toStringList();
    QString text;
    // Operation true: e.g. Value ["a,b c"] gives a "b c" with a trailing space, and that last
    // space is then dropped.
    if (values.value(QStringLiteral("Operation")).toBool()) {
        for (const QString &rule : rules)
            text += termsOf(rule);
        dropLast(text, 1, 2);
        return text;
    }
    // Each rule becomes a bracketed group of its terms, followed by an OR.
    for (const QString &rule : rules) {
        QString group = u'(' + termsOf(rule);
        dropLast(group, 1, 2);
        text += group + QStringLiteral(") OR ");
    }
    dropLast(text, 3, 3);
    return text;
}

} // namespace

QWIndexSearchObject::QWIndexSearchObject(const QString &queryString)
    : queryString_(queryString)
    , hasQueryString_(true)
{
}

QWIndexSearchObject::QWIndexSearchObject(const QVariantMap &searchValues)
    : searchValues_(searchValues)
{
}

QWIndexSearchObject::QWIndexSearchObject(platform::searchindex::QueryTerms terms)
    : terms_(std::move(terms))
{
}

platform::searchindex::QueryTerms QWIndexSearchObject::termsForValues(const QVariantMap &searchValues)
{
    platform::searchindex::QueryTerms terms;
    terms.all = searchValues.value(QStringLiteral("Operation")).toBool();
    for (const QString &rule : searchValues.value(QStringLiteral("Value")).toStringList()) {
        QStringList group;
        for (const QString &part : rule.split(u',', Qt::SkipEmptyParts))
            group.append(part.trimmed());
        // With all, every rule's terms go into the first group; e.g. ["a, b", "c"] gives one group
        // a, b, c, while any gives two groups.
        if (terms.all && !terms.groups.isEmpty())
            terms.groups.front().append(group);
        else
            terms.groups.append(group);
    }
    return terms;
}

QString QWIndexSearchObject::queryText() const
{
    // A search of terms never calls this: search() passes terms_ straight to the index.
    return hasQueryString_ ? queryString_ : queryTextForValues(searchValues_);
}

QVariant QWIndexSearchObject::data() const
{
    std::lock_guard lock(dataMutex_);
    return data_;
}

void QWIndexSearchObject::setData(const QVariant &data)
{
    std::lock_guard lock(dataMutex_);
    data_ = data;
}

void QWIndexSearchObject::searchByProgressBlock(ProgressBlock block)
{
    // shared_from_this needs the object to be owned by a shared_ptr already; the copy held by the
    // task keeps it alive until the search ends.
    platform::dispatch::async(platform::dispatch::globalQueue(),
        [self = shared_from_this(), block = std::move(block)] { self->search(block); });
}

// Without an index the search still ends with its final call, so that the
// caller's busy display ends too. A batch already on its way when the caller
// cancels is dropped: after a cancel only the final call comes.
void QWIndexSearchObject::search(const ProgressBlock &block)
{
    const auto deliver = [self = shared_from_this(), block](const QVariantList &results, bool done) {
        platform::dispatch::async(platform::dispatch::mainQueue(), [self, block, results, done] {
            if (done || !self->isCancel_)
                block(self.get(), results, done);
        });
    };
    const auto index = QWIndexManager::sharedIndex();
    std::unique_ptr<platform::searchindex::IndexSearch> search;
    // Ready terms come first; otherwise the query text is used, for both a string and a smart
    // folder's rule.
    if (index)
        search = terms_ ? index->search(*terms_) : index->search(queryText());
    if (!index)
        LogMessageSimple(QStringLiteral("QWIndexSearchObject: No Index has been created!"));
    // URIs already sent: a document that matches more than once is delivered in only one batch.
    QSet<QString> delivered;
    bool more = search != nullptr;
    while (more && !isCancel_) {
        std::vector<platform::searchindex::IndexMatch> matches;
        // more turns false once the index has no more matches; a step may also yield nothing new,
        // and an empty batch is not sent.
        more = search->findMatches(kMatchesPerStep, kTimePerStep, matches);
        QVariantList batch;
        for (const auto &match : matches) {
            if (isCancel_)
                break;
            if (delivered.contains(match.uri))
                continue;
            delivered.insert(match.uri);
            batch.append(QVariantMap {{QStringLiteral("URI"), match.uri}, {QStringLiteral("SKID"), quint64(match.id)}});
        }
        if (!isCancel_ && !batch.isEmpty())
            deliver(batch, false);
    }
    deliver({}, true);
}
