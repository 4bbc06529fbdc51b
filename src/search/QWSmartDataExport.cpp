/*
 * Turns the rows of a smart folder's rule editor into one predicate for the object store. Each row
 * is looked up by its caption in the field table, checked against that field's key path and
 * operators, and then built by the clause builder for its kind. A row that cannot be built is
 * logged with its reason and skipped. Collection clauses and the other clauses are each joined
 * with AND or OR by the folder's operation, and the other clauses are first sorted cheapest first.
 * The whole predicate is ANDed with the not-trashed test, and an archive that yields nothing falls
 * back to that test alone.
 */
#include "search/QWSmartDataExport.h"

#include "database/DataBaseEngine.h"
#include "import/QWFileFormatManager.h"
#include "logger/Logger.h"
#include "platform/objectstore/PredicateTree.h"
#include "platform/objectstore/TextFolding.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using namespace platform::objectstore;

// The log tag for every message written here.
const QString kLogTag = QStringLiteral("SmartFolder");

// The options that go with each "[cd]" operator and with file-type matching: case and diacritics
// are ignored.
constexpr int kFolded = textfolding::CaseInsensitive | textfolding::DiacriticInsensitive;
// A size rule beyond this many bytes (8 PiB) is taken for a damaged value.
constexpr double kMaximumSizeBytes = 9007199254740992.0;

// Splits the key path on dots, so "metadata.fileSize" becomes the components "metadata" and
// "fileSize". The Any modifier is passed for to-many paths such as "tags.name", so that one
// matching element is enough.
PredicatePtr compare(const QString &keyPath, ComparisonOperator op, const QVariant &value, int options = 0,
    ComparisonModifier modifier = ComparisonModifier::Direct)
{
    return std::make_shared<ComparisonPredicate>(
        modifier, Expression::makeKeyPath(keyPath.split(u'.')), op, Expression::makeConstant(value), options);
}

// Used as the first term of every folder predicate, and as the whole predicate when the rules give
// nothing.
PredicatePtr notTrashed()
{
    return compare(QStringLiteral("isTrash"), ComparisonOperator::EqualTo, false);
}

// Only Int, LongLong and ULongLong pass. A Double such as 3.0 fails, so a label or rating stored
// as a floating value is rejected.
bool isInteger(const QVariant &value)
{
    return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::ULongLong
        || value.typeId() == QMetaType::Int;
}

// Size amounts may also be Double or Float.
bool isNumber(const QVariant &value)
{
    return isInteger(value) || value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// The kinds of rule; each field of the rule editor belongs to one.
enum class RuleKind { Text, Name, Number, Size, FileType, Source, Collection, Date };

// One row of the field table.
struct Field {
    // A row is accepted only when its Left equals this path exactly.
    QString keyPath;
    RuleKind kind;
    // A row's Center must be one of these keys.
    QStringList operators;
    qint64 maximum = 0; // Number rules: the largest value
};

// A day given by the row takes only "==", "!=", "AFTER" or "BEFORE". The other keys pass the table
// check and are left to smartDateRange.
const QStringList kDateOperators {QStringLiteral("=="), QStringLiteral("!="), QStringLiteral("AFTER"),
    QStringLiteral("BEFORE"), QStringLiteral("ISTODAY"), QStringLiteral("ISYERTERDAY"), QStringLiteral("ISTHISWEEK"),
    QStringLiteral("ISLASTWEEK"), QStringLiteral("ISTHISMONTH"), QStringLiteral("ISLASTMONTH"),
    QStringLiteral("ISINTHELAST")};
const QStringList kEqualityOperators {QStringLiteral("=="), QStringLiteral("!=")};
const QStringList kNameOperators {
    QStringLiteral("=="), QStringLiteral("!="), QStringLiteral("BEGINSWITH[cd]"), QStringLiteral("ENDSWITH[cd]")};

// The fields by caption, with the key path a row of that caption stores and
// the operators the rule editor offers for it.
const QHash<QString, Field> &fields()
{
    // Keyed by the caption the row stores in Title. Label allows 0 to 7 and Rating allows 0 to 5;
    // the maximum of the other fields stays 0 and is unused.
    static const QHash<QString, Field> table {
        {QStringLiteral("Collection"), {QStringLiteral("source"), RuleKind::Collection, kEqualityOperators}},
        {QStringLiteral("DocumentSource"), {QStringLiteral("documentSource"), RuleKind::Source, kEqualityOperators}},
        {QStringLiteral("Title"),
            {QStringLiteral("title"), RuleKind::Text,
                {QStringLiteral("CONTAINS[cd]"), QStringLiteral("DONTCONTAINS"), QStringLiteral("=="),
                    QStringLiteral("BEGINSWITH[cd]"), QStringLiteral("ENDSWITH[cd]")}}},
        {QStringLiteral("File Type"), {QStringLiteral("pathExtension"), RuleKind::FileType, kEqualityOperators}},
        {QStringLiteral("Size"),
            {QStringLiteral("metadata.fileSize"), RuleKind::Size, {QStringLiteral(">"), QStringLiteral("<")}}},
        {QStringLiteral("Author"), {QStringLiteral("authors"), RuleKind::Name, kNameOperators}},
        {QStringLiteral("Label"), {QStringLiteral("metadata.label"), RuleKind::Number, kEqualityOperators, 7}},
        {QStringLiteral("Rating"),
            {QStringLiteral("metadata.rate"), RuleKind::Number,
                {QStringLiteral(">"), QStringLiteral("<"), QStringLiteral("=="), QStringLiteral("!=")}, 5}},
        {QStringLiteral("Tag"), {QStringLiteral("tags"), RuleKind::Name, kNameOperators}},
        {QStringLiteral("Description"),
            {QStringLiteral("metadata.comment"), RuleKind::Text,
                {QStringLiteral("CONTAINS[cd]"), QStringLiteral("DONTCONTAINS"), QStringLiteral("BEGINSWITH[cd]"),
                    QStringLiteral("ENDSWITH[cd]")}}},
        {QStringLiteral("From"),
            {QStringLiteral("metadata.from"), RuleKind::Text,
                {QStringLiteral("CONTAINS[cd]"), QStringLiteral("BEGINSWITH[cd]")}}},
        {QStringLiteral("Date Created"), {QStringLiteral("metadata.dateCreated"), RuleKind::Date, kDateOperators}},
        {QStringLiteral("Date Last Modified"),
            {QStringLiteral("metadata.dateModified"), RuleKind::Date, kDateOperators}},
        {QStringLiteral("Date Last Opened"), {QStringLiteral("metadata.dateLastOpen"), RuleKind::Date, kDateOperators}},
        {QStringLiteral("Date Imported"), {QStringLiteral("metadata.dateImported"), RuleKind::Date, kDateOperators}},
    };
    return table;
}

// An operator key as the comparison it runs and its folding options.
std::pair<ComparisonOperator, int> comparisonOf(const QString &center)
{
    // "DONTCONTAINS" maps to Contains because textClause wraps the result in NOT.
    static const QHash<QString, std::pair<ComparisonOperator, int>> operators {
        {QStringLiteral("=="), {ComparisonOperator::EqualTo, 0}},
        {QStringLiteral("!="), {ComparisonOperator::NotEqualTo, 0}},
        {QStringLiteral(">"), {ComparisonOperator::GreaterThan, 0}},
        {QStringLiteral("<"), {ComparisonOperator::LessThan, 0}},
        {QStringLiteral("CONTAINS[cd]"), {ComparisonOperator::Contains, kFolded}},
        {QStringLiteral("DONTCONTAINS"), {ComparisonOperator::Contains, kFolded}},
        {QStringLiteral("BEGINSWITH[cd]"), {ComparisonOperator::BeginsWith, kFolded}},
        {QStringLiteral("ENDSWITH[cd]"), {ComparisonOperator::EndsWith, kFolded}},
    };
    // A key missing from this map falls back to a plain EqualTo with no folding.
    return operators.value(center, {ComparisonOperator::EqualTo, 0});
}

// A clause, or the reason why a row gives none.
struct Clause {
    // Null when the row gives no clause; reason then says why.
    PredicatePtr predicate;
    QString reason;
};

Clause ignored(const QString &reason)
{
    // The row is skipped, and reason is written to the log.
    return {nullptr, reason};
}

// How dear a kind of rule is for the store to test, cheapest first.
int costOf(RuleKind kind)
{
    // Every kind other than Name and Text costs 0, so tests on numbers, sizes, file types, sources
    // and dates sort ahead of tag and author names (1) and folded text (2).
    switch (kind) {
    case RuleKind::Name:
        return 1;
    case RuleKind::Text:
        return 2;
    default:
        break;
    }
    return 0;
}

// Builds one clause per row. The calendar it keeps is read only by dateClause.
class RuleTranslator {
public:
    explicit RuleTranslator(const SmartCalendar &calendar)
        : calendar_(calendar)
    {
    }

    // The row's clause and the kind of rule it is.
    Clause translate(const SmartRowData &row, RuleKind *kind) const
    {
        // The caption decides the field, and with it the kind and the allowed operators.
        auto found = fields().constFind(row.Title);
        if (found == fields().constEnd())
            return ignored(QStringLiteral("unknown field \"%1\"").arg(row.Title));
        const Field &field = *found;
        // A caption paired with another key path is refused rather than guessed at.
        if (row.Left != field.keyPath)
            return ignored(QStringLiteral("field \"%1\" with key path \"%2\"").arg(row.Title, row.Left));
        // An operator that this field does not offer, such as ">" on Title, rejects the row.
        if (!field.operators.contains(row.Center))
            return ignored(QStringLiteral("field \"%1\" has no operator \"%2\"").arg(row.Title, row.Center));
        *kind = field.kind;
        switch (field.kind) {
        case RuleKind::Text:
            return textClause(field, row);
        case RuleKind::Name:
            return nameClause(field, row);
        case RuleKind::Number:
            return numberClause(field, row);
        case RuleKind::Size:
            return sizeClause(field, row);
        case RuleKind::FileType:
            return fileTypeClause(field, row);
        case RuleKind::Source:
            return sourceClause(row);
        case RuleKind::Collection:
            return collectionClause(row);
        case RuleKind::Date:
            return dateClause(field, row);
        }
        // Reached only for a kind value outside the enum.
        return ignored(QStringLiteral("unknown field"));
    }

private:
    static Clause textClause(const Field &field, const SmartRowData &row)
    {
        // An absent or non-string value is rejected, not converted.
        if (row.Right.typeId() != QMetaType::QString)
            return ignored(QStringLiteral("the text is not a string"));
        const auto [op, options] = comparisonOf(row.Center);
        const PredicatePtr clause = compare(field.keyPath, op, row.Right, options);
        // "DONTCONTAINS" becomes NOT (title CONTAINS[cd] value).
        return {row.Center == QLatin1StringView("DONTCONTAINS") ? Predicate::notPredicate(clause) : clause, {}};
    }

    // "is" a name: a tag (or author) so named; "is not": none so named. With
    // no name, "is" means none at all and "is not" at least one.
    static Clause nameClause(const Field &field, const SmartRowData &row)
    {
        // An absent value counts as an empty name; any other non-string value is rejected.
        if (row.Right.isValid() && row.Right.typeId() != QMetaType::QString)
            return ignored(QStringLiteral("the name is not a string"));
        const QString name = row.Right.toString();
        const QString count = field.keyPath + QStringLiteral(".@count");
        const QString names = field.keyPath + QStringLiteral(".name");
        const bool negated = row.Center == QLatin1StringView("!=");
        // For example, Tag "==" with no name gives "tags.@count == 0", while "!=" with no name
        // gives "tags.@count > 0".
        if (name.isEmpty() && (negated || row.Center == QLatin1StringView("==")))
            return {
                compare(count, negated ? ComparisonOperator::GreaterThan : ComparisonOperator::EqualTo, qint64(0)), {}};
        // NOT ANY tags.name == name: no tag carries that name. The comparison is not folded.
        if (negated)
            return {
                Predicate::notPredicate(compare(names, ComparisonOperator::EqualTo, name, 0, ComparisonModifier::Any)),
                {}};
        const auto [op, options] = comparisonOf(row.Center);
        // Covers "==", BEGINSWITH and ENDSWITH. For example, "BEGINSWITH[cd]" with "proj" matches
        // a document when any of its tags starts with "proj", ignoring case and diacritics.
        return {compare(names, op, name, options, ComparisonModifier::Any), {}};
    }

    static Clause numberClause(const Field &field, const SmartRowData &row)
    {
        // Negative values and values over the field's maximum are refused, so a Rating of 6 is
        // rejected because its maximum is 5.
        if (!isInteger(row.Right) || row.Right.toLongLong() < 0 || row.Right.toLongLong() > field.maximum)
            return ignored(QStringLiteral("the value is not a whole number from 0 to %1").arg(field.maximum));
        return {compare(field.keyPath, comparisonOf(row.Center).first, row.Right.toLongLong()), {}};
    }

    static Clause sizeClause(const Field &field, const SmartRowData &row)
    {
        // The value must be a map whose "Size" is the amount and whose "Index" is the unit.
        const QVariantMap size = row.Right.toMap();
        const QVariant amount = size.value(QStringLiteral("Size"));
        const QVariant unit = size.value(QStringLiteral("Index"));
        // Index 0, 1 and 2 select KiB, MiB and GiB, as the power below shows.
        if (!isNumber(amount) || !isInteger(unit) || unit.toLongLong() < 0 || unit.toLongLong() > 2)
            return ignored(QStringLiteral("the size is not {\"Size\": number, \"Index\": 0 to 2}"));
        // Stored as a single-precision number; widened as the editor wrote it.
        const double bytes = double(amount.toFloat()) * std::pow(1024.0, double(unit.toLongLong() + 1));
        // For example, Size 1.5 with Index 1 gives 1.5 * 1024^2 = 1572864 bytes. Infinite, NaN,
        // negative and oversized results are refused.
        if (!std::isfinite(bytes) || bytes < 0 || bytes > kMaximumSizeBytes)
            return ignored(QStringLiteral("the size is negative or too large"));
        return {compare(field.keyPath, comparisonOf(row.Center).first, bytes), {}};
    }

    static Clause fileTypeClause(const Field &field, const SmartRowData &row)
    {
        // The range check makes the int cast below exact.
        if (!isInteger(row.Right) || row.Right.toLongLong() < 0 || row.Right.toLongLong() > INT_MAX)
            return ignored(QStringLiteral("the kind is not a kind number"));
        const QStringList extensions
            = QWFileFormatManager::fileFormatManager().extenstionsByKindID(int(row.Right.toLongLong()));
        // A kind with no extensions is rejected, so it never becomes an empty OR.
        if (extensions.isEmpty())
            return ignored(QStringLiteral("kind %1 has no extensions").arg(row.Right.toLongLong()));
        std::vector<PredicatePtr> matches;
        for (const QString &extension : extensions)
            matches.push_back(compare(field.keyPath, ComparisonOperator::EqualTo, extension, kFolded));
        // "==" matches any one of the kind's extensions. "!=", the only other allowed key, matches
        // none of them.
        if (row.Center == QLatin1StringView("=="))
            return {Predicate::orPredicate(matches), {}};
        return {Predicate::notPredicate(Predicate::orPredicate(matches)), {}};
    }

    // The "Documents" entry ("0") stands for the library's own documents;
    // a path for the documents of that watched folder: the path itself or
    // anything below it after a "/".
    static Clause sourceClause(const SmartRowData &row)
    {
        // An empty string is rejected before the length test below, so "0" is the shortest value
        // accepted.
        if (row.Right.typeId() != QMetaType::QString || row.Right.toString().isEmpty())
            return ignored(QStringLiteral("the source is not a path"));
        const bool negated = row.Center == QLatin1StringView("!=");
        const QString path = row.Right.toString();
        // A one-character value, in practice "0", tests isIndex against negated. "==" therefore
        // keeps the library's own documents (isIndex == false), and "!=" keeps the watched ones.
        if (path.size() < 2)
            return {compare(QStringLiteral("isIndex"), ComparisonOperator::EqualTo, negated), {}};
        // cleanPath drops a trailing slash except on the root, so "/a/b/" and "/a/b" give the same
        // clause.
        const QString folder = QDir::cleanPath(path);
        // Adding the slash keeps "/a/bc" from matching the folder "/a/b". The root "/" is left as
        // it is.
        const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
        const PredicatePtr inFolder = Predicate::orPredicate({
            compare(QStringLiteral("path"), ComparisonOperator::EqualTo, folder),
            compare(QStringLiteral("path"), ComparisonOperator::BeginsWith, prefix),
        });
        // The folder test applies only to indexed documents. Under "!=" it keeps indexed documents
        // outside the folder, not library documents.
        return {Predicate::andPredicate({compare(QStringLiteral("isIndex"), ComparisonOperator::EqualTo, true),
                    negated ? Predicate::notPredicate(inFolder) : inFolder}),
            {}};
    }

    // A collection covers its own documents and those of the folders below
    // it; "0", or a collection that no longer exists, stands for no
    // collection at all.
    static Clause collectionClause(const SmartRowData &row)
    {
        // Only integer types are accepted; a node number given as a string or a double is
        // rejected.
        if (!isInteger(row.Right))
            return ignored(QStringLiteral("the collection is not a node number"));
        const bool negated = row.Center == QLatin1StringView("!=");
        // Node 0 is not looked up.
        const QVariantList nodeIDs = row.Right.toLongLong() == 0 ? QVariantList() : collectionNodeIDs(row.Right);
        // With no nodes, "==" matches documents with a null node and "!=" matches those with any
        // node.
        if (nodeIDs.isEmpty())
            return {compare(QStringLiteral("node"),
                        negated ? ComparisonOperator::NotEqualTo : ComparisonOperator::EqualTo, QVariant()),
                {}};
        // The document's node must be one of the collected IDs.
        const PredicatePtr inCollection = compare(QStringLiteral("node.nodeID"), ComparisonOperator::In, nodeIDs);
        return {negated ? Predicate::notPredicate(inCollection) : inCollection, {}};
    }

    // The node and the folders among its descendants; empty when the node
    // is not found or is in the trash.
    static QVariantList collectionNodeIDs(const QVariant &nodeID)
    {
        // Asks the database for the node with this ID that is not in the trash.
        const auto nodes = DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBNode"),
            predicateWithFormat(QStringLiteral("nodeID == %@ && isTrash == NO"), nodeID.toLongLong()));
        if (nodes.empty())
            return {};
        // When several records come back, the last is used. A record that is not a DBNode gives an
        // empty list.
        auto *root = dynamic_cast<DBNode *>(nodes.back().get());
        if (!root)
            return {};
        // The root's ID goes in whatever its type.
        QVariantList ids {root->nodeID()};
        // Marks nodes already visited, so that a node reached twice is expanded once and a cycle
        // cannot loop forever.
        QSet<DBNode *> seen {root};
        std::vector<DBNode *> pending = root->children();
        while (!pending.empty()) {
            DBNode *node = pending.back();
            pending.pop_back();
            if (!node || seen.contains(node))
                continue;
            seen.insert(node);
            // Only folders add their IDs, but the walk goes on through the children of every node.
            if (node->type() == DBNode::Folder)
                ids.append(node->nodeID());
            for (DBNode *child : node->children())
                pending.push_back(child);
        }
        return ids;
    }

    Clause dateClause(const Field &field, const SmartRowData &row) const
    {
        // The date rule must be a dictionary, which smartDateRange interprets.
        if (row.Right.typeId() != QMetaType::QVariantMap)
            return ignored(QStringLiteral("the date value is not a dictionary"));
        QString reason;
        // smartDateRange fills in reason when it gives no range.
        const std::optional<SmartDateRange> range = smartDateRange(row.Right.toMap(), calendar_, &reason);
        if (!range)
            return ignored(reason);
        // The four tests treat the range as half-open, [start, end).
        const PredicatePtr fromStart = compare(field.keyPath, ComparisonOperator::GreaterThanOrEqualTo, range->start);
        const PredicatePtr beforeStart = compare(field.keyPath, ComparisonOperator::LessThan, range->start);
        const PredicatePtr fromEnd = compare(field.keyPath, ComparisonOperator::GreaterThanOrEqualTo, range->end);
        const PredicatePtr beforeEnd = compare(field.keyPath, ComparisonOperator::LessThan, range->end);
        // A relative range, such as this week, gives start <= date < end whatever the operator
        // key.
        if (!range->isGivenDay)
            return {Predicate::andPredicate({fromStart, beforeEnd}), {}};
        if (row.Center == QLatin1StringView("=="))
            return {Predicate::andPredicate({fromStart, beforeEnd}), {}};
        // Outside the day: before its start or from its end on.
        if (row.Center == QLatin1StringView("!="))
            return {Predicate::orPredicate({beforeStart, fromEnd}), {}};
        // "AFTER" a day begins at the next day's start, so the day itself is excluded; "BEFORE"
        // likewise ends before the day.
        if (row.Center == QLatin1StringView("AFTER"))
            return {fromEnd, {}};
        if (row.Center == QLatin1StringView("BEFORE"))
            return {beforeStart, {}};
        return ignored(QStringLiteral("a date takes \"==\", \"!=\", \"AFTER\" or \"BEFORE\""));
    }

    SmartCalendar calendar_;
};

} // namespace

QString QWSmartDataExport::smartStringFromData(const QVariantMap &smartFolderData)
{
    // Reads the map into rows and uses the calendar of the present moment, so relative dates
    // resolve against now.
    return smartStringFromData(SmartFolderData::fromVariant(smartFolderData), SmartCalendar::current());
}

QString QWSmartDataExport::smartStringFromData(const SmartFolderData &data, const SmartCalendar &calendar)
{
    const PredicatePtr predicate = smartPredicateFromData(data, calendar);
    // An empty string means the data gave no predicate.
    return predicate ? predicate->predicateFormat() : QString();
}

PredicatePtr QWSmartDataExport::notTrashedPredicate()
{
    return notTrashed();
}

PredicatePtr QWSmartDataExport::smartPredicateFromData(const SmartFolderData &data, const SmartCalendar &calendar)
{
    // No rows gives null; predicateFromArchivedData then falls back to the not-trashed test.
    if (data.SmartData.isEmpty())
        return nullptr;
    const Clauses clauses = smartClausesFromData(data, calendar);
    // Collection rules narrow the other rules, also when any rule may hold.
    // The cheap and narrow tests come first, so that the store tests the
    // rules on text and dates only for documents that can still match.
    return Predicate::andPredicate({notTrashed(), clauses.collections, clauses.general});
}

QWSmartDataExport::Clauses QWSmartDataExport::smartClausesFromData(
    const SmartFolderData &data, const SmartCalendar &calendar)
{
    // One translator serves every row, so all date rules share the same calendar.
    const RuleTranslator translator(calendar);
    std::vector<std::pair<int, PredicatePtr>> general;
    std::vector<PredicatePtr> collections;
    // The index is kept so that the log can name the rule by its 1-based position.
    for (qsizetype i = 0; i < data.SmartData.size(); ++i) {
        const SmartRowData &row = data.SmartData.at(i);
        // Content rows are passed over here and give no clause.
        if (row.isContent())
            continue;
        RuleKind kind = RuleKind::Text;
        const Clause clause = translator.translate(row, &kind);
        if (!clause.predicate) {
            // A skipped row drops only its own clause; the other rules still apply.
            LogMessage(kLogTag, 1, QStringLiteral("smart-folder rule %@ ignored: %@"), i + 1, clause.reason);
            continue;
        }
        // Collections are kept out of the cost sort and returned apart from the other clauses.
        if (kind == RuleKind::Collection)
            collections.push_back(clause.predicate);
        else
            general.emplace_back(costOf(kind), clause.predicate);
    }
    // Tests on plain values first, folded text last: the store then folds
    // text only for documents that can still match.
    std::stable_sort(general.begin(), general.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // stable_sort keeps the editor's order among rules of the same cost.
    std::vector<PredicatePtr> generalClauses;
    for (const auto &entry : general)
        generalClauses.push_back(entry.second);
    // Operation true joins the clauses with AND and false with OR. No clauses gives null rather
    // than an empty compound.
    auto joined = [&](const std::vector<PredicatePtr> &clauses) -> PredicatePtr {
        if (clauses.empty())
            return nullptr;
        return data.Operation ? Predicate::andPredicate(clauses) : Predicate::orPredicate(clauses);
    };
    // Either part may be null when it had no usable rows.
    return {joined(collections), joined(generalClauses)};
}

PredicatePtr QWSmartDataExport::predicateFromArchivedData(const QByteArray &archive, const SmartCalendar &calendar)
{
    SmartFolderData data;
    QString error;
    // An empty archive is reported without being decoded.
    if (archive.isEmpty())
        error = QStringLiteral("the smart folder has no rules");
    else if (SmartFolderData::fromArchivedData(archive, &data, &error) && data.SmartData.isEmpty())
        error = QStringLiteral("the smart folder's rule list is empty");
    // The predicate is built only when no error was recorded.
    PredicatePtr predicate = error.isEmpty() ? smartPredicateFromData(data, calendar) : nullptr;
    if (predicate)
        return predicate;
    // The fallback is logged at level 0, beside the level-1 messages for single skipped rows.
    LogMessage(kLogTag, 0, QStringLiteral("smart folder lists every document: %@"), error);
    // With no usable rules, the folder shows every document that is not in the trash.
    return notTrashed();
}
