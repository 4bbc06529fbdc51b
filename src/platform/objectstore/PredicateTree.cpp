/*
 * Builds predicate trees, writes them back as predicate format text and compares them, while
 * evaluation against an object and SQL compilation are handed to evaluateComparison and compileSql
 * along with the node itself. The static factories on Predicate shape each tree. AND and OR drop
 * null operands, turn an empty list into a constant predicate and return a single operand as
 * itself, and NOT of null gives FALSEPREDICATE. predicateFormat recurses through
 * CompoundPredicate, which brackets compound operands so the text groups as the tree does, down to
 * ComparisonPredicate, which writes its modifier, both expressions, operator and option letters.
 * isEqualTo compares the structure recursively and in order.
 */
#include "platform/objectstore/PredicateTree.h"

#include "platform/objectstore/PredicateEval.h"
#include "platform/objectstore/PredicateParser.h"
#include "platform/objectstore/PredicateSql.h"
#include "platform/objectstore/PredicateValue.h"

#include <QLocale>

namespace platform::objectstore {

namespace {

using predicatevalue::Kind;

// Wraps text in double quotes and puts a backslash before each quote or backslash, so a"b becomes
// "a\"b"; newline, tab and carriage return are written as \n, \t and \r.
QString quoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + u'"';
}

// Booleans print as YES or NO and qint64 as plain decimal; every other value is read as a double.
QString formatNumber(const QVariant &number)
{
    if (number.typeId() == QMetaType::Bool)
        return number.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    if (number.typeId() == QMetaType::LongLong)
        return QString::number(number.toLongLong());
    // Shortest text that reads back to the same double, always with a point
    // or an exponent so that it reads back as a double.
    QString text = QString::number(number.toDouble(), 'g', QLocale::FloatingPointShortest);
    // For example 3.0 prints as "3" and becomes "3.0", while 0.5 and 1e+20 are kept as they are.
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

// Writes a normalised constant as predicate literal text; Kind::Other has no literal, falls out of
// the switch and is written as nil.
QString formatConstant(const QVariant &value)
{
    switch (predicatevalue::kindOf(value)) {
    case Kind::Null:
        return QStringLiteral("nil");
    case Kind::Number:
        return formatNumber(value);
    case Kind::String:
        return quoted(value.toString());
    // A date is written as its seconds from the reference date, cast to NSDate; referenceSeconds
    // gives a double, so formatNumber always adds a point or an exponent.
    case Kind::Date:
        return QStringLiteral("CAST(%1, \"NSDate\")")
            .arg(formatNumber(predicatevalue::referenceSeconds(value.toDateTime())));
    // An object ID gives its store identifier and entity quoted and its primary key as a bare
    // number.
    case Kind::Object: {
        const ObjectID id = value.value<ObjectID>();
        return QStringLiteral("OBJECTID(%1, %2, %3)")
            .arg(quoted(id.storeIdentifier), quoted(id.entity))
            .arg(id.primaryKey);
    }
    // normalize leaves list elements as they are, so each element is normalised here before its
    // kind is looked up; nested lists recurse.
    case Kind::List: {
        QStringList elements;
        for (const QVariant &element : value.toList())
            elements.append(formatConstant(predicatevalue::normalize(element)));
        return u'{' + elements.join(QStringLiteral(", ")) + u'}';
    }
    case Kind::Other:
        break;
    }
    return QStringLiteral("nil");
}

// A key that isReservedWord reports is prefixed with #; every other key is written unchanged.
QString formatKey(const QString &key)
{
    return isReservedWord(key) ? u'#' + key : key;
}

// SELF and constants have their own text; a key path is written as its components, reserved ones
// marked with #, joined by dots, so {"a", "@count"} gives a.@count.
QString formatExpression(const Expression &expression)
{
    switch (expression.kind) {
    case Expression::Kind::Constant:
        return formatConstant(expression.constant);
    case Expression::Kind::Self:
        return QStringLiteral("SELF");
    case Expression::Kind::KeyPath:
        break;
    }
    QStringList keys;
    for (const QString &key : expression.keyPath)
        keys.append(formatKey(key));
    return keys.join(u'.');
}

// A direct comparison takes no prefix; the other modifiers end in a space so the left expression
// follows directly.
QString modifierText(ComparisonModifier modifier)
{
    switch (modifier) {
    case ComparisonModifier::Any:
        return QStringLiteral("ANY ");
    case ComparisonModifier::All:
        return QStringLiteral("ALL ");
    case ComparisonModifier::None:
        return QStringLiteral("NONE ");
    case ComparisonModifier::Direct:
        break;
    }
    return {};
}

// Both folding flags give "[cd]" and one gives "[c]" or "[d]"; with neither, the result is an
// empty string and no brackets are written.
QString optionsText(int options)
{
    QString letters;
    if (options & textfolding::CaseInsensitive)
        letters += u'c';
    if (options & textfolding::DiacriticInsensitive)
        letters += u'd';
    return letters.isEmpty() ? letters : u'[' + letters + u']';
}

// A compound operand is bracketed so that the text groups as the tree does.
QString formatOperand(const PredicatePtr &predicate)
{
    // NOT is left unbracketed because it takes a single operand, so a AND NOT b needs no brackets
    // while NOT (a AND b) gets them from the inner AND; comparisons and constants are never
    // bracketed.
    const QString text = predicate->predicateFormat();
    auto compound = std::dynamic_pointer_cast<const CompoundPredicate>(predicate);
    return compound && compound->type() != CompoundPredicate::Type::Not ? u'(' + text + u')' : text;
}

// Order matters: a AND b is not equal to b AND a here.
bool sameSubpredicates(const std::vector<PredicatePtr> &a, const std::vector<PredicatePtr> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!a[i]->isEqualTo(*b[i]))
            return false;
    }
    return true;
}

// Drops null pointers and keeps the rest in their order.
std::vector<PredicatePtr> withoutNulls(const std::vector<PredicatePtr> &predicates)
{
    std::vector<PredicatePtr> kept;
    for (const PredicatePtr &predicate : predicates) {
        if (predicate)
            kept.push_back(predicate);
    }
    return kept;
}

// With no operands left, AND gives TRUEPREDICATE and OR gives FALSEPREDICATE, the identity of
// each; a single operand is returned unwrapped, so andPredicate({nullptr, p}) returns p itself.
PredicatePtr combined(CompoundPredicate::Type type, const std::vector<PredicatePtr> &subpredicates)
{
    std::vector<PredicatePtr> kept = withoutNulls(subpredicates);
    if (kept.empty())
        return type == CompoundPredicate::Type::And ? Predicate::truePredicate() : Predicate::falsePredicate();
    if (kept.size() == 1)
        return kept.front();
    return std::make_shared<CompoundPredicate>(type, std::move(kept));
}

} // namespace

// Constants must share a kind as well as a value, so 1 equals 1.0, but a date never equals the
// number of its reference seconds even though predicatevalue::equal compares those by value;
// strings compare without folding. SELF has an empty key path, so two SELF expressions are equal.
bool operator==(const Expression &a, const Expression &b)
{
    if (a.kind != b.kind)
        return false;
    if (a.kind == Expression::Kind::Constant)
        return predicatevalue::kindOf(a.constant) == predicatevalue::kindOf(b.constant)
            && predicatevalue::equal(a.constant, b.constant);
    return a.keyPath == b.keyPath;
}

// CONTAINS is not counted here, though stringOperatorOf maps it to its own string operator.
bool isStringOperator(ComparisonOperator op)
{
    return op == ComparisonOperator::Like || op == ComparisonOperator::BeginsWith || op == ComparisonOperator::EndsWith;
}

// Every operator without a string counterpart falls back to Like; the ComparisonPredicate
// constructor calls this only for LIKE, BEGINSWITH, ENDSWITH and CONTAINS.
textfolding::StringOperator stringOperatorOf(ComparisonOperator op)
{
    switch (op) {
    case ComparisonOperator::BeginsWith:
        return textfolding::StringOperator::BeginsWith;
    case ComparisonOperator::EndsWith:
        return textfolding::StringOperator::EndsWith;
    case ComparisonOperator::Contains:
        return textfolding::StringOperator::Contains;
    default:
        return textfolding::StringOperator::Like;
    }
}

// A value outside the enumeration gives an empty string.
QString operatorText(ComparisonOperator op)
{
    switch (op) {
    case ComparisonOperator::EqualTo:
        return QStringLiteral("==");
    case ComparisonOperator::NotEqualTo:
        return QStringLiteral("!=");
    case ComparisonOperator::LessThan:
        return QStringLiteral("<");
    case ComparisonOperator::LessThanOrEqualTo:
        return QStringLiteral("<=");
    case ComparisonOperator::GreaterThan:
        return QStringLiteral(">");
    case ComparisonOperator::GreaterThanOrEqualTo:
        return QStringLiteral(">=");
    case ComparisonOperator::Like:
        return QStringLiteral("LIKE");
    case ComparisonOperator::BeginsWith:
        return QStringLiteral("BEGINSWITH");
    case ComparisonOperator::EndsWith:
        return QStringLiteral("ENDSWITH");
    case ComparisonOperator::Contains:
        return QStringLiteral("CONTAINS");
    case ComparisonOperator::In:
        return QStringLiteral("IN");
    }
    return {};
}

// --- Predicate ---

PredicateResult Predicate::parse(const QString &format, const QVariantList &arguments)
{
    return parsePredicate(format, arguments);
}

// One shared instance is created on first use; function-local static initialisation is
// thread-safe.
PredicatePtr Predicate::truePredicate()
{
    static const PredicatePtr predicate = std::make_shared<ConstantPredicate>(true);
    return predicate;
}

PredicatePtr Predicate::falsePredicate()
{
    static const PredicatePtr predicate = std::make_shared<ConstantPredicate>(false);
    return predicate;
}

PredicatePtr Predicate::andPredicate(const std::vector<PredicatePtr> &subpredicates)
{
    return combined(CompoundPredicate::Type::And, subpredicates);
}

PredicatePtr Predicate::orPredicate(const std::vector<PredicatePtr> &subpredicates)
{
    return combined(CompoundPredicate::Type::Or, subpredicates);
}

PredicatePtr Predicate::notPredicate(const PredicatePtr &subpredicate)
{
    // A missing predicate means "every record"; its negation matches none.
    if (!subpredicate)
        return falsePredicate();
    // A NOT node always holds exactly one operand, which predicateFormat and evaluate read with
    // front().
    return std::make_shared<CompoundPredicate>(CompoundPredicate::Type::Not, std::vector<PredicatePtr> {subpredicate});
}

// --- ComparisonPredicate ---

ComparisonPredicate::ComparisonPredicate(
    ComparisonModifier modifier, Expression left, ComparisonOperator op, Expression right, int options)
    : modifier_(modifier)
    , left_(std::move(left))
    , op_(op)
    , right_(std::move(right))
    , options_(options)
{
    // A matcher is built only for a constant QString on the right of LIKE, BEGINSWITH, ENDSWITH or
    // CONTAINS; a list, a key path or any other constant leaves matcher_ null, and constantMatcher
    // then returns nullptr.
    const bool stringArgument = right_.isConstant() && right_.constant.typeId() == QMetaType::QString;
    if (stringArgument && (isStringOperator(op_) || op_ == ComparisonOperator::Contains))
        matcher_
            = std::make_shared<textfolding::StringMatcher>(stringOperatorOf(op_), right_.constant.toString(), options_);
}

QString ComparisonPredicate::predicateFormat() const
{
    // Gives for example ANY tags BEGINSWITH[c] "x": the modifier, the left side, a space, the
    // operator with its option letters, a space, then the right side.
    return modifierText(modifier_) + formatExpression(left_) + u' ' + operatorText(op_) + optionsText(options_) + u' '
        + formatExpression(right_);
}

bool ComparisonPredicate::evaluate(const QVariant &object) const
{
    // Evaluation and SQL for a comparison live in evaluateComparison and compileSql; these methods
    // only pass the node to them.
    return evaluateComparison(*this, object);
}

SqlFragment ComparisonPredicate::toSql(const Model &model, const QString &entity) const
{
    return compileSql(*this, model, entity);
}

bool ComparisonPredicate::isEqualTo(const Predicate &other) const
{
    auto *that = dynamic_cast<const ComparisonPredicate *>(&other);
    // matcher_ is not compared, because it is derived from op_, right_ and options_.
    return that && modifier_ == that->modifier_ && op_ == that->op_ && options_ == that->options_
        && left_ == that->left_ && right_ == that->right_;
}

// --- CompoundPredicate ---

CompoundPredicate::CompoundPredicate(Type type, std::vector<PredicatePtr> subpredicates)
    : type_(type)
    , subpredicates_(std::move(subpredicates))
{
}

QString CompoundPredicate::predicateFormat() const
{
    // A NOT node reads its first and only operand, so its vector must not be empty.
    if (type_ == Type::Not)
        return QStringLiteral("NOT ") + formatOperand(subpredicates_.front());
    QStringList operands;
    for (const PredicatePtr &predicate : subpredicates_)
        operands.append(formatOperand(predicate));
    // Operands are joined with " AND " or " OR ", and formatOperand brackets each compound one.
    return operands.join(type_ == Type::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
}

bool CompoundPredicate::evaluate(const QVariant &object) const
{
    // all_of and any_of stop at the first operand that decides the result, so later operands are
    // not evaluated; an empty AND is true and an empty OR is false.
    switch (type_) {
    case Type::And:
        return std::all_of(
            subpredicates_.begin(), subpredicates_.end(), [&](const PredicatePtr &p) { return p->evaluate(object); });
    case Type::Or:
        return std::any_of(
            subpredicates_.begin(), subpredicates_.end(), [&](const PredicatePtr &p) { return p->evaluate(object); });
    case Type::Not:
        break;
    }
    return !subpredicates_.front()->evaluate(object);
}

SqlFragment CompoundPredicate::toSql(const Model &model, const QString &entity) const
{
    return compileSql(*this, model, entity);
}

bool CompoundPredicate::isEqualTo(const Predicate &other) const
{
    auto *that = dynamic_cast<const CompoundPredicate *>(&other);
    return that && type_ == that->type_ && sameSubpredicates(subpredicates_, that->subpredicates_);
}

// --- ConstantPredicate ---

QString ConstantPredicate::predicateFormat() const
{
    return value_ ? QStringLiteral("TRUEPREDICATE") : QStringLiteral("FALSEPREDICATE");
}

SqlFragment ConstantPredicate::toSql(const Model &model, const QString &entity) const
{
    return compileSql(*this, model, entity);
}

bool ConstantPredicate::isEqualTo(const Predicate &other) const
{
    auto *that = dynamic_cast<const ConstantPredicate *>(&other);
    return that && value_ == that->value_;
}

} // namespace platform::objectstore
