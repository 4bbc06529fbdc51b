#include "platform/objectstore/PredicateSql.h"

#include "platform/objectstore/KeyPathSql.h"
#include "platform/objectstore/PredicateTree.h"
#include "platform/objectstore/PredicateValue.h"
#include "platform/objectstore/Schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace platform::objectstore {

namespace {

using keypathsql::Resolved;
using keypathsql::Scope;
using predicatevalue::Kind;

// What a compiled operand holds, for the checks that refuse comparisons no
// row could satisfy sensibly (a string against a number column).
enum class SqlType { Null, Text, Number, Object, Binary, List };

SqlType typeOfAttribute(AttributeType type)
{
    switch (type) {
    case AttributeType::String:
        return SqlType::Text;
    case AttributeType::Binary:
        return SqlType::Binary;
    default:
        return SqlType::Number; // booleans, integers, doubles and dates are numbers in the store
    }
}

SqlType typeOfConstant(const QVariant &constant)
{
    switch (predicatevalue::kindOf(constant)) {
    case Kind::Null:
        return SqlType::Null;
    case Kind::String:
        return SqlType::Text;
    case Kind::Number:
    case Kind::Date:
        return SqlType::Number;
    case Kind::Object:
        return SqlType::Object;
    case Kind::List:
        return SqlType::List;
    case Kind::Other:
        break;
    }
    return SqlType::Binary;
}

QString typeName(SqlType type)
{
    switch (type) {
    case SqlType::Null:
        return QStringLiteral("nil");
    case SqlType::Text:
        return QStringLiteral("a string");
    case SqlType::Number:
        return QStringLiteral("a number or date");
    case SqlType::Object:
        return QStringLiteral("an object");
    case SqlType::Binary:
        return QStringLiteral("binary data");
    case SqlType::List:
        return QStringLiteral("a list");
    }
    return {};
}

// One side of a comparison after compiling.
struct Operand {
    enum class Form { Constant, Column, ToMany };
    Form form = Form::Constant;
    QVariant constant;
    const QVariant *source = nullptr; // constants: the tree's own value
    int element = -1; // list elements: the index in `source`
    QString sql;
    QString foldedSql; // columns: the folded column, where there is one
    SqlType type = SqlType::Null;
    QString entity; // objects: their entity
    Resolved toMany;
    QString existence; // counts: the test that the count is above zero
    QString keyPath;
    bool isConstant() const { return form == Form::Constant; }
};

// An expression and the row its key paths start from.
struct Side {
    const Expression *expression;
    Scope scope;
};

QVariant sqlBinding(const QVariant &normalized)
{
    switch (predicatevalue::kindOf(normalized)) {
    case Kind::Date:
        return predicatevalue::referenceSeconds(normalized.toDateTime());
    case Kind::Object:
        return normalized.value<ObjectID>().primaryKey;
    case Kind::Number:
        if (normalized.typeId() == QMetaType::Bool)
            return qint64(normalized.toBool() ? 1 : 0);
        return normalized;
    default:
        return normalized;
    }
}

// The SQL function that runs each string operator, for compiling and for
// registering alike.
struct StringFunction {
    textfolding::StringOperator op;
    const char *name;
};

const StringFunction stringFunctions[] = {
    {textfolding::StringOperator::Like, "pl_like"},
    {textfolding::StringOperator::BeginsWith, "pl_beginswith"},
    {textfolding::StringOperator::EndsWith, "pl_endswith"},
    {textfolding::StringOperator::Contains, "pl_contains"},
};

QString functionOf(ComparisonOperator op)
{
    const textfolding::StringOperator stringOperator = stringOperatorOf(op);
    for (const StringFunction &function : stringFunctions) {
        if (function.op == stringOperator)
            return QString::fromLatin1(function.name);
    }
    return QString::fromLatin1(stringFunctions[0].name);
}

bool isOrdering(ComparisonOperator op)
{
    return op == ComparisonOperator::LessThan || op == ComparisonOperator::LessThanOrEqualTo
        || op == ComparisonOperator::GreaterThan || op == ComparisonOperator::GreaterThanOrEqualTo;
}

// The operator that gives the same answer with its operands swapped.
ComparisonOperator mirrored(ComparisonOperator op)
{
    switch (op) {
    case ComparisonOperator::LessThan:
        return ComparisonOperator::GreaterThan;
    case ComparisonOperator::LessThanOrEqualTo:
        return ComparisonOperator::GreaterThanOrEqualTo;
    case ComparisonOperator::GreaterThan:
        return ComparisonOperator::LessThan;
    case ComparisonOperator::GreaterThanOrEqualTo:
        return ComparisonOperator::LessThanOrEqualTo;
    default:
        return op;
    }
}

// "count op value" tests that hold for every count above zero and fail for
// zero, or the reverse.
struct EmptinessTest {
    ComparisonOperator op;
    int value;
    bool nonEmpty;
};

const EmptinessTest emptinessTests[] = {
    {ComparisonOperator::GreaterThan, 0, true},
    {ComparisonOperator::GreaterThanOrEqualTo, 1, true},
    {ComparisonOperator::NotEqualTo, 0, true},
    {ComparisonOperator::EqualTo, 0, false},
    {ComparisonOperator::LessThan, 1, false},
    {ComparisonOperator::LessThanOrEqualTo, 0, false},
};

// Orderings are written as predicates write them; every other value test
// that reaches SQL as an operator is an equality.
QString sqlOperator(ComparisonOperator op)
{
    return isOrdering(op) ? operatorText(op) : QStringLiteral("=");
}

// In-memory truth is two-valued (a comparison with a missing value is
// false); SQL's NULL must not turn "NOT" of such a comparison into NULL too.
QString negated(const QString &condition)
{
    return QStringLiteral("NOT IFNULL(%1, 0)").arg(condition);
}

// Long AND/OR lists are bracketed as a balanced tree so that SQLite's
// expression depth limit is never reached by a list of a thousand terms.
QString joinedBalanced(const QStringList &terms, const QString &op, qsizetype begin, qsizetype end)
{
    if (end - begin == 1)
        return terms[begin];
    const qsizetype middle = begin + (end - begin) / 2;
    return u'(' + joinedBalanced(terms, op, begin, middle) + op + joinedBalanced(terms, op, middle, end) + u')';
}

const QString kFalse = QStringLiteral("0");
const QString kTrue = QStringLiteral("1");

// How one bound value is made from the predicate's constants (numbered in
// the order constantsOf lists them), so that SQL compiled for one predicate
// serves every predicate of the same shape.
struct BindingSource {
    enum class Transform { Plain, Fold, LikeLiteral };
    int constant = 0;
    int element = -1;
    Transform transform = Transform::Plain;
    int flags = 0;
};

// Every constant of the tree, in one fixed order.
void constantsOf(const Predicate &predicate, std::vector<const QVariant *> &out)
{
    if (auto *comparison = dynamic_cast<const ComparisonPredicate *>(&predicate)) {
        for (const Expression *side : {&comparison->left(), &comparison->right()}) {
            if (side->isConstant())
                out.push_back(&side->constant);
        }
        return;
    }
    if (auto *compound = dynamic_cast<const CompoundPredicate *>(&predicate)) {
        for (const PredicatePtr &subpredicate : compound->subpredicates())
            constantsOf(*subpredicate, out);
    }
}

QVariant boundValue(const BindingSource &source, const std::vector<const QVariant *> &constants)
{
    QVariant value = *constants[size_t(source.constant)];
    if (source.element >= 0)
        value = value.toList().value(source.element);
    switch (source.transform) {
    case BindingSource::Transform::Plain:
        return sqlBinding(value);
    case BindingSource::Transform::Fold:
        return textfolding::fold(value.toString(), source.flags);
    case BindingSource::Transform::LikeLiteral:
        break;
    }
    return textfolding::LikePattern(value.toString(), source.flags).literalText();
}

class SqlCompiler {
public:
    explicit SqlCompiler(const Model &model)
        : model_(model)
    {
    }

    SqlFragment run(const Predicate &predicate, const QString &entity)
    {
        std::vector<const QVariant *> constants;
        constantsOf(predicate, constants);
        for (size_t i = 0; i < constants.size(); ++i)
            constantIndex_.insert(constants[i], int(i));
        SqlFragment fragment;
        if (!model_.entity(entity)) {
            fragment.error = QStringLiteral("unknown entity \"%1\"").arg(entity);
            return fragment;
        }
        const QString where = compile(predicate, Scope {entity, QStringLiteral("t0.pk"), QStringLiteral("t0"), true});
        if (!error_.isEmpty()) {
            fragment.error = error_;
            return fragment;
        }
        fragment.where = where;
        fragment.joins = aliases_.joins();
        fragment.bindings = bindings_;
        return fragment;
    }

    // Where each binding came from; meaningful only when cacheable().
    const std::vector<BindingSource> &sources() const { return sources_; }
    // False when the SQL depends on more than the predicate's shape.
    bool cacheable() const { return cacheable_; }

private:
    QString fail(const QString &message)
    {
        if (error_.isEmpty())
            error_ = message;
        return kFalse;
    }

    QString bind(const QVariant &value, const Operand &from, BindingSource::Transform transform, int flags)
    {
        const auto index = constantIndex_.constFind(from.source);
        if (index == constantIndex_.cend())
            cacheable_ = false;
        else
            sources_.push_back({*index, from.element, transform, flags});
        bindings_.append(sqlBinding(value));
        return QStringLiteral("?");
    }

    QString compile(const Predicate &predicate, const Scope &scope)
    {
        if (auto *comparison = dynamic_cast<const ComparisonPredicate *>(&predicate))
            return compare(comparison->modifier(), Side {&comparison->left(), scope}, comparison->op(),
                Side {&comparison->right(), scope}, comparison->options());
        if (auto *compound = dynamic_cast<const CompoundPredicate *>(&predicate))
            return compileCompound(*compound, scope);
        if (auto *constant = dynamic_cast<const ConstantPredicate *>(&predicate))
            return constant->value() ? kTrue : kFalse;
        return fail(QStringLiteral("unknown kind of predicate"));
    }

    QString compileCompound(const CompoundPredicate &compound, const Scope &scope)
    {
        QStringList terms;
        for (const PredicatePtr &subpredicate : compound.subpredicates())
            terms.append(compile(*subpredicate, scope));
        switch (compound.type()) {
        case CompoundPredicate::Type::And:
            return joinedBalanced(terms, QStringLiteral(" AND "), 0, terms.size());
        case CompoundPredicate::Type::Or:
            return joinedBalanced(terms, QStringLiteral(" OR "), 0, terms.size());
        case CompoundPredicate::Type::Not:
            break;
        }
        return negated(terms.front());
    }

    Operand compileOperand(const Side &side)
    {
        Operand operand;
        const Expression &expression = *side.expression;
        if (expression.isConstant()) {
            operand.constant = expression.constant;
            operand.source = &expression.constant;
            operand.type = typeOfConstant(expression.constant);
            return operand;
        }
        operand.keyPath = expression.isKeyPath() ? expression.keyPath.join(u'.') : QStringLiteral("SELF");
        Resolved resolved = keypathsql::resolve(model_, side.scope, expression.keyPath, aliases_);
        if (!resolved.error.isEmpty()) {
            fail(resolved.error);
            return operand;
        }
        operand.form = Operand::Form::Column;
        operand.sql = resolved.expression;
        switch (resolved.kind) {
        case Resolved::Kind::Attribute:
            operand.type = typeOfAttribute(resolved.attribute->type);
            operand.foldedSql = resolved.foldedExpression;
            break;
        case Resolved::Kind::Count:
            operand.type = SqlType::Number;
            operand.existence = resolved.existence;
            break;
        case Resolved::Kind::Object:
            operand.type = SqlType::Object;
            operand.entity = resolved.entity;
            break;
        case Resolved::Kind::ToMany:
            operand.form = Operand::Form::ToMany;
            operand.toMany = resolved;
            break;
        }
        return operand;
    }

    // Whether the keys cross a to-many relationship, read from the model alone.
    bool crossesToMany(QString entity, const QStringList &keys) const
    {
        for (const QString &key : keys) {
            const RelationshipDescription *relationship = model_.relationship(entity, key);
            if (!relationship)
                return false;
            if (relationship->toMany)
                return true;
            entity = relationship->destination;
        }
        return false;
    }

    QString compare(
        ComparisonModifier modifier, const Side &left, ComparisonOperator op, const Side &right, int options)
    {
        if (modifier != ComparisonModifier::Direct)
            return quantified(modifier, left, op, right, options);
        if (isIndexedLookUpOneHopAway(left, op, right, options))
            return viaForeignKey(left, op, right, options);
        Operand a = compileOperand(left);
        Operand b = compileOperand(right);
        if (!error_.isEmpty())
            return kFalse;
        if (a.form == Operand::Form::ToMany && op == ComparisonOperator::Contains)
            return quantified(ComparisonModifier::Any, left, ComparisonOperator::EqualTo, right, options);
        if (b.form == Operand::Form::ToMany && op == ComparisonOperator::In)
            return quantified(ComparisonModifier::Any, right, ComparisonOperator::EqualTo, left, options);
        for (const Operand *operand : {&a, &b}) {
            if (operand->form == Operand::Form::ToMany)
                return fail(
                    QStringLiteral("the to-many key path \"%1\" needs ANY, ALL, NONE or @count").arg(operand->keyPath));
        }
        if (const QString test = emptinessTest(a, op, b); !test.isEmpty())
            return test;
        if (a.isConstant() && b.isConstant()) {
            cacheable_ = false; // the answer depends on the values
            return ComparisonPredicate(modifier, *left.expression, op, *right.expression, options).evaluate({})
                ? kTrue
                : kFalse;
        }
        return direct(a, op, b, options);
    }

    // A count compared so that only zero differs from every other count asks
    // whether the relationship is empty, which EXISTS answers at the first
    // element instead of counting them all. Empty when it is another test.
    static QString emptinessTest(const Operand &a, ComparisonOperator op, const Operand &b)
    {
        const bool countFirst = !a.existence.isEmpty();
        const Operand &count = countFirst ? a : b;
        const Operand &value = countFirst ? b : a;
        if (count.existence.isEmpty() || !value.isConstant() || value.type != SqlType::Number)
            return {};
        const ComparisonOperator countOp = countFirst ? op : mirrored(op);
        for (const EmptinessTest &test : emptinessTests) {
            if (test.op == countOp && value.constant.toDouble() == test.value)
                return test.nonEmpty ? count.existence : QStringLiteral("NOT ") + count.existence;
        }
        return {};
    }

    // Whether the left side is an indexed attribute of the row one to-one
    // hop from a row of the statement, tested for equality with a value or
    // membership in a list of values, none of them nil: a test that fails
    // when the row is missing.
    bool isIndexedLookUpOneHopAway(const Side &left, ComparisonOperator op, const Side &right, int options) const
    {
        const Expression &path = *left.expression;
        const Expression &value = *right.expression;
        if (!left.scope.joinable || !path.isKeyPath() || path.keyPath.size() != 2 || !value.isConstant()
            || options != 0)
            return false;
        const auto isValue = [](const QVariant &constant) {
            const Kind kind = predicatevalue::kindOf(constant);
            return kind == Kind::String || kind == Kind::Number || kind == Kind::Date;
        };
        if (op == ComparisonOperator::In) {
            const QVariantList elements = value.constant.toList();
            if (predicatevalue::kindOf(value.constant) != Kind::List
                || !std::all_of(elements.cbegin(), elements.cend(), isValue))
                return false;
        } else if (op != ComparisonOperator::EqualTo || !isValue(value.constant)) {
            return false;
        }
        const RelationshipDescription *relationship = model_.relationship(left.scope.entity, path.keyPath[0]);
        if (!relationship || relationship->toMany)
            return false;
        const AttributeDescription *attribute = model_.attribute(relationship->destination, path.keyPath[1]);
        return attribute && attribute->indexed;
    }

    // The test as membership of the foreign key in the keys of the rows that
    // pass it: the attribute's index finds those few rows and the foreign
    // key's index the rows that refer to them, where a join would read the
    // related row of every candidate first.
    QString viaForeignKey(const Side &left, ComparisonOperator op, const Side &right, int options)
    {
        const RelationshipDescription &relationship
            = *model_.relationship(left.scope.entity, left.expression->keyPath[0]);
        const keypathsql::ToOneSource source = keypathsql::toOneSource(model_, left.scope, relationship, aliases_);
        if (!source.error.isEmpty())
            return fail(source.error);
        const Expression attribute = Expression::makeKeyPath({left.expression->keyPath[1]});
        const QString condition
            = compare(ComparisonModifier::Direct, Side {&attribute, source.element}, op, right, options);
        return QStringLiteral("%1 IN (SELECT %2 FROM %3 WHERE %4)")
            .arg(source.foreignKey, source.element.pkExpression, source.from, condition);
    }

    // ANY/ALL/NONE over the to-many relationship in the left key path. A
    // condition an index can drive becomes a membership test of the owner in
    // an uncorrelated sub-select, which SQLite runs once from that index and
    // which can in turn drive the owner's rows by their keys. Any other
    // condition is tested per owner by a correlated EXISTS, which stops at
    // the owner's first element that passes, where the membership set would
    // hold every element of every owner that passes.
    QString quantified(
        ComparisonModifier modifier, const Side &path, ComparisonOperator op, const Side &other, int options)
    {
        const Expression &expression = *path.expression;
        if (!expression.isKeyPath())
            return fail(QStringLiteral("ANY, ALL and NONE need a key path"));
        Resolved resolved = keypathsql::resolve(model_, path.scope, expression.keyPath, aliases_);
        if (!resolved.error.isEmpty())
            return fail(resolved.error);
        if (resolved.kind != Resolved::Kind::ToMany)
            return fail(QStringLiteral("ANY, ALL and NONE need a to-many relationship in the key path \"%1\"")
                            .arg(expression.keyPath.join(u'.')));
        const keypathsql::ToManySource source = keypathsql::toManySource(
            model_, resolved.entity, *resolved.relationship, !resolved.rest.isEmpty(), aliases_);
        if (!source.error.isEmpty())
            return fail(source.error);
        const Expression element
            = resolved.rest.isEmpty() ? Expression::makeSelf() : Expression::makeKeyPath(resolved.rest);
        QString condition
            = compare(elementModifier(modifier, resolved), Side {&element, source.element}, op, other, options);
        // ALL asks that no element fails the condition, and a negated
        // condition never picks its rows through an index.
        if (modifier == ComparisonModifier::All)
            condition = negated(condition);
        else if (isIndexDriven(resolved.relationship->destination, resolved.rest, op, *other.expression, options))
            return ownerAmong(modifier, resolved.expression, source, condition);
        return ownerHasElement(modifier, resolved.expression, source, condition);
    }

    // How each element is tested. Past a nested to-many the values are all
    // the leaves: ALL of them holds when every element passes ALL of its
    // own, ANY and NONE ask whether some element has ANY leaf that passes.
    ComparisonModifier elementModifier(ComparisonModifier modifier, const Resolved &resolved) const
    {
        if (!crossesToMany(resolved.relationship->destination, resolved.rest))
            return ComparisonModifier::Direct;
        return modifier == ComparisonModifier::All ? ComparisonModifier::All : ComparisonModifier::Any;
    }

    // ANY (NONE negated) as membership of the owner among the owners of the
    // elements that pass.
    static QString ownerAmong(ComparisonModifier modifier, const QString &owner, const keypathsql::ToManySource &source,
        const QString &condition)
    {
        const QString membership = QStringLiteral("%1 IN (SELECT %2 FROM %3 WHERE %4)")
                                       .arg(owner, source.ownerColumn, source.from, condition);
        return modifier == ComparisonModifier::Any ? membership : negated(membership);
    }

    // ANY (NONE and ALL negated) as the owner having an element that passes;
    // EXISTS is never NULL, even for a missing owner.
    static QString ownerHasElement(ComparisonModifier modifier, const QString &owner,
        const keypathsql::ToManySource &source, const QString &condition)
    {
        const QString exists = QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE %2 = %3 AND %4)")
                                   .arg(source.from, source.ownerColumn, owner, condition);
        return modifier == ComparisonModifier::Any ? exists : QStringLiteral("NOT ") + exists;
    }

    // Whether the elements of `entity` that pass "<keys> op value" are found
    // through an index rather than by reading every element: the value is a
    // constant (or a list of them) without nil, tested for equality with the
    // element itself, a to-one relationship's foreign key, an indexed
    // attribute (strings exactly or by the folded index of [cd]), or through
    // a nested to-many that is itself index-driven. A boolean's index does
    // not count: with two values it splits the elements rather than picking
    // a few of them.
    bool isIndexDriven(const QString &entity, const QStringList &keys, ComparisonOperator op, const Expression &value,
        int options) const
    {
        if (!isEqualityWithConstants(op, value, options))
            return false;
        if (keys.isEmpty())
            return true;
        if (const RelationshipDescription *relationship = model_.relationship(entity, keys.front())) {
            if (relationship->toMany)
                return isIndexDriven(relationship->destination, keys.mid(1), op, value, options);
            return keys.size() == 1;
        }
        const AttributeDescription *attribute = model_.attribute(entity, keys.front());
        if (!attribute || keys.size() != 1 || !attribute->indexed || attribute->type == AttributeType::Boolean)
            return false;
        const int folded = textfolding::CaseInsensitive | textfolding::DiacriticInsensitive;
        return options == 0 || (options == folded && attribute->type == AttributeType::String);
    }

    // Whether "x op value" is x equal to one of a known set of values, none
    // of them nil: ==, IN a list, or LIKE a pattern without wildcards.
    static bool isEqualityWithConstants(ComparisonOperator op, const Expression &value, int options)
    {
        if (!value.isConstant())
            return false;
        const auto isKnown = [](const QVariant &constant) {
            const Kind kind = predicatevalue::kindOf(constant);
            return kind != Kind::Null && kind != Kind::List && kind != Kind::Other;
        };
        switch (op) {
        case ComparisonOperator::EqualTo:
            return isKnown(value.constant);
        case ComparisonOperator::In: {
            const QVariantList elements = value.constant.toList();
            return value.isList() && std::all_of(elements.cbegin(), elements.cend(), isKnown);
        }
        case ComparisonOperator::Like:
            return predicatevalue::kindOf(value.constant) == Kind::String
                && textfolding::LikePattern(value.constant.toString(), options).isLiteral();
        default:
            return false;
        }
    }

    // SQL for an operand; constants are bound, strings folded here already.
    QString sqlOf(const Operand &operand, int fold)
    {
        if (!operand.isConstant()) {
            if (!fold || operand.type != SqlType::Text)
                return operand.sql;
            if (fold == schema::foldedColumnFlags() && !operand.foldedSql.isEmpty())
                return operand.foldedSql;
            return QStringLiteral("pl_fold(%1, %2)").arg(operand.sql).arg(fold);
        }
        if (fold && operand.type == SqlType::Text)
            return bind(
                textfolding::fold(operand.constant.toString(), fold), operand, BindingSource::Transform::Fold, fold);
        return bind(operand.constant, operand, BindingSource::Transform::Plain, 0);
    }

    QString direct(const Operand &a, ComparisonOperator op, const Operand &b, int options)
    {
        switch (op) {
        case ComparisonOperator::In:
            if (!b.isConstant())
                return fail(QStringLiteral("IN needs a list or a to-many key path, not \"%1\"").arg(b.keyPath));
            return membership(a, b, options);
        case ComparisonOperator::Contains:
            if (a.isConstant() && a.type == SqlType::List)
                return membership(b, a, options);
            return stringTest(a, op, b, options);
        case ComparisonOperator::Like:
        case ComparisonOperator::BeginsWith:
        case ComparisonOperator::EndsWith:
            return stringTest(a, op, b, options);
        default:
            return valueTest(a, op, b, options);
        }
    }

    bool checkTypes(const Operand &a, const Operand &b)
    {
        const auto compatible = [](SqlType x, SqlType y) {
            return x == SqlType::Null || y == SqlType::Null || (x == y && x != SqlType::Binary);
        };
        if (compatible(a.type, b.type))
            return true;
        fail(QStringLiteral("cannot compare %1 with %2").arg(describe(a), describe(b)));
        return false;
    }

    static QString describe(const Operand &operand)
    {
        if (operand.isConstant())
            return typeName(operand.type);
        return QStringLiteral("\"%1\" (%2)").arg(operand.keyPath, typeName(operand.type));
    }

    // An object constant of an entity the column cannot hold matches no row.
    static bool isForeignObject(const Model &model, const Operand &constant, const Operand &column)
    {
        return constant.type == SqlType::Object
            && !model.isKindOf(constant.constant.value<ObjectID>().entity, column.entity);
    }

    QString valueTest(const Operand &a, ComparisonOperator op, const Operand &b, int options)
    {
        const bool equality = op == ComparisonOperator::EqualTo;
        const Operand &column = a.isConstant() ? b : a;
        const Operand &other = a.isConstant() ? a : b;
        if (other.isConstant() && other.type == SqlType::Null) {
            if (isOrdering(op))
                return kFalse;
            return column.sql + (equality ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL"));
        }
        if (!checkTypes(a, b))
            return kFalse;
        if (column.type == SqlType::Object && isOrdering(op))
            return fail(QStringLiteral("objects have no order (\"%1\")").arg(column.keyPath));
        if (other.isConstant() && isForeignObject(model_, other, column))
            return equality ? kFalse : kTrue;
        const QString left = sqlOf(a, options);
        const QString right = sqlOf(b, options);
        if (op == ComparisonOperator::NotEqualTo)
            return QStringLiteral("%1 IS NOT %2").arg(left, right);
        // Two key paths that are both nil are equal, as in memory.
        if (equality && !a.isConstant() && !b.isConstant())
            return QStringLiteral("%1 IS %2").arg(left, right);
        return QStringLiteral("%1 %2 %3").arg(left, sqlOperator(op), right);
    }

    QString membership(const Operand &value, const Operand &list, int options)
    {
        if (value.isConstant())
            return fail(QStringLiteral("IN and CONTAINS need a key path beside their list"));
        QStringList placeholders;
        bool includesNil = false;
        const QVariantList elements = list.constant.toList();
        for (qsizetype i = 0; i < elements.size(); ++i) {
            const QVariant &element = elements[i];
            Operand constant;
            constant.constant = element;
            constant.source = list.source;
            constant.element = int(i);
            constant.type = typeOfConstant(element);
            if (constant.type == SqlType::Null) {
                includesNil = true;
                continue;
            }
            if (!checkTypes(value, constant))
                return kFalse;
            if (!isForeignObject(model_, constant, value))
                placeholders.append(sqlOf(constant, options));
        }
        const QString column = sqlOf(value, options);
        QString test
            = placeholders.isEmpty() ? kFalse : QStringLiteral("%1 IN (%2)").arg(column, placeholders.join(u", "));
        if (includesNil)
            test = QStringLiteral("(%1 OR %2 IS NULL)").arg(test, value.sql);
        return test;
    }

    QString stringTest(const Operand &a, ComparisonOperator op, const Operand &b, int options)
    {
        for (const Operand *operand : {&a, &b}) {
            if (operand->type == SqlType::Null)
                return kFalse;
            if (operand->type != SqlType::Text)
                return fail(QStringLiteral("this string operator cannot take %1").arg(describe(*operand)));
        }
        if (op == ComparisonOperator::Like && b.isConstant() && !a.isConstant()) {
            const textfolding::LikePattern pattern(b.constant.toString(), options);
            if (pattern.isLiteral()) {
                // No wildcard: a plain equality that an index can serve.
                const QString column = sqlOf(a, options);
                return QStringLiteral("%1 = %2").arg(
                    column, bind(pattern.literalText(), b, BindingSource::Transform::LikeLiteral, options));
            }
        }
        const QString text = sqlOf(a, 0);
        const QString argument = sqlOf(b, 0);
        return QStringLiteral("%1(%2, %3, %4)").arg(functionOf(op), text, argument).arg(options);
    }

    const Model &model_;
    keypathsql::Aliases aliases_;
    QVariantList bindings_;
    QString error_;
    QHash<const QVariant *, int> constantIndex_;
    std::vector<BindingSource> sources_;
    bool cacheable_ = true;
};

// --- Shapes ---

// Appends what of a constant decides the SQL compiled for it: its kind,
// whether a number is zero or one, an object's entity, a list's elements,
// and for a LIKE pattern whether it has wildcards.
void appendConstantShape(const QVariant &value, bool likePattern, int options, QString &key)
{
    const Kind kind = predicatevalue::kindOf(value);
    key += QChar(u'a' + int(kind));
    switch (kind) {
    case Kind::Number:
        // Zero and one can turn a count into a test of emptiness.
        key += value.toDouble() == 0 ? u'0' : value.toDouble() == 1 ? u'1' : u'n';
        break;
    case Kind::String:
        if (likePattern)
            key += textfolding::LikePattern(value.toString(), options).isLiteral() ? u'l' : u'w';
        break;
    case Kind::Object:
        key += value.value<ObjectID>().entity + u'\x1';
        break;
    case Kind::List:
        key += u'[';
        for (const QVariant &element : value.toList())
            appendConstantShape(element, false, options, key);
        key += u']';
        break;
    case Kind::Other:
        key += QString::number(value.typeId()) + u'\x1';
        break;
    default:
        break;
    }
}

void appendExpressionShape(const Expression &expression, bool likePattern, int options, QString &key)
{
    switch (expression.kind) {
    case Expression::Kind::Constant:
        appendConstantShape(expression.constant, likePattern, options, key);
        return;
    case Expression::Kind::Self:
        key += u'S';
        return;
    case Expression::Kind::KeyPath:
        break;
    }
    key += u'k';
    for (const QString &component : expression.keyPath) {
        key += component;
        key += u'\x1';
    }
}

// The predicate with every constant replaced by what of it decides the SQL:
// predicates of one shape compile to the same SQL and differ only in their
// bindings.
void appendShape(const Predicate &predicate, QString &key)
{
    if (auto *comparison = dynamic_cast<const ComparisonPredicate *>(&predicate)) {
        // Small enumerations and option bits, one character each.
        key += u'C';
        key += QChar(u'0' + int(comparison->modifier()));
        key += QChar(u'a' + int(comparison->op()));
        key += QChar(u'0' + comparison->options());
        key += u'(';
        appendExpressionShape(comparison->left(), false, comparison->options(), key);
        key += u',';
        appendExpressionShape(
            comparison->right(), comparison->op() == ComparisonOperator::Like, comparison->options(), key);
        key += u')';
        return;
    }
    if (auto *compound = dynamic_cast<const CompoundPredicate *>(&predicate)) {
        key += u'P';
        key += QChar(u'0' + int(compound->type()));
        for (const PredicatePtr &subpredicate : compound->subpredicates())
            appendShape(*subpredicate, key);
        key += u')';
        return;
    }
    if (auto *constant = dynamic_cast<const ConstantPredicate *>(&predicate))
        key += constant->value() ? u'T' : u'F';
}

// --- SQL functions ---

QString textOf(sqlite3_value *value)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(value)), sqlite3_value_bytes(value));
}

// The value's UTF-8 bytes, valid until the value changes.
QByteArrayView utf8Of(sqlite3_value *value)
{
    const char *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return QByteArrayView(text, sqlite3_value_bytes(value));
}

// ASCII text, most of a library's titles and names, is tested on its bytes.
bool matchesValue(const textfolding::StringMatcher &matcher, sqlite3_value *value)
{
    if (const std::optional<bool> matched = matcher.matchesAscii(utf8Of(value)))
        return *matched;
    return matcher.matches(textOf(value));
}

void foldFunction(sqlite3_context *context, int, sqlite3_value **arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const int flags = sqlite3_value_int(arguments[1]);
    QVarLengthArray<char, 256> asciiFolded;
    if (textfolding::foldAsciiUtf8(utf8Of(arguments[0]), flags, asciiFolded)) {
        sqlite3_result_text(context, asciiFolded.constData(), int(asciiFolded.size()), SQLITE_TRANSIENT);
        return;
    }
    const QByteArray folded = textfolding::fold(textOf(arguments[0]), flags).toUtf8();
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

// The prepared argument of one string test, kept by SQLite while the
// argument stays the same bound value.
struct CachedMatcher {
    int flags;
    textfolding::StringMatcher matcher;
};

void destroyMatcher(void *cached)
{
    std::unique_ptr<CachedMatcher>(static_cast<CachedMatcher *>(cached));
}

void matchFunction(sqlite3_context *context, int, sqlite3_value **arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL || sqlite3_value_type(arguments[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto op = *static_cast<const textfolding::StringOperator *>(sqlite3_user_data(context));
    const int flags = sqlite3_value_int(arguments[2]);
    auto *cached = static_cast<CachedMatcher *>(sqlite3_get_auxdata(context, 1));
    if (cached && cached->flags == flags) {
        sqlite3_result_int(context, matchesValue(cached->matcher, arguments[0]) ? 1 : 0);
        return;
    }
    auto fresh = std::make_unique<CachedMatcher>(CachedMatcher {flags, {op, textOf(arguments[1]), flags}});
    sqlite3_result_int(context, matchesValue(fresh->matcher, arguments[0]) ? 1 : 0);
    sqlite3_set_auxdata(context, 1, fresh.release(), destroyMatcher);
}

} // namespace

SqlFragment compileSql(const Predicate &predicate, const Model &model, const QString &entity)
{
    return SqlCompiler(model).run(predicate, entity);
}

struct SqlFragmentCache::Entry {
    QString where;
    QString joins;
    std::vector<BindingSource> sources;
};

SqlFragmentCache::SqlFragmentCache() = default;
SqlFragmentCache::~SqlFragmentCache() = default;

QString SqlFragmentCache::shapeOf(const Predicate &predicate, const QString &entity)
{
    QString key;
    key.reserve(96);
    key += entity;
    key += u'\x3';
    appendShape(predicate, key);
    return key;
}

SqlFragment SqlFragmentCache::compile(const Predicate &predicate, const Model &model, const QString &entity)
{
    const QString key = shapeOf(predicate, entity);
    std::shared_ptr<const Entry> entry;
    {
        std::lock_guard lock(mutex_);
        entry = entries_.value(key);
    }
    if (entry) {
        std::vector<const QVariant *> constants;
        constantsOf(predicate, constants);
        SqlFragment fragment;
        fragment.where = entry->where;
        fragment.joins = entry->joins;
        fragment.bindings.reserve(qsizetype(entry->sources.size()));
        for (const BindingSource &source : entry->sources)
            fragment.bindings.append(boundValue(source, constants));
        return fragment;
    }
    SqlCompiler compiler(model);
    SqlFragment fragment = compiler.run(predicate, entity);
    if (fragment.ok() && compiler.cacheable()) {
        std::lock_guard lock(mutex_);
        if (entries_.size() >= kMaximumShapes)
            entries_.clear();
        entries_.insert(key, std::make_shared<const Entry>(Entry {fragment.where, fragment.joins, compiler.sources()}));
    }
    return fragment;
}

bool registerSqlFunctions(sqlite3 *db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    bool ok = sqlite3_create_function_v2(db, "pl_fold", 2, flags, nullptr, foldFunction, nullptr, nullptr, nullptr)
        == SQLITE_OK;
    for (const StringFunction &function : stringFunctions) {
        void *op = const_cast<textfolding::StringOperator *>(&function.op);
        ok = sqlite3_create_function_v2(db, function.name, 3, flags, op, matchFunction, nullptr, nullptr, nullptr)
                == SQLITE_OK
            && ok;
    }
    return ok;
}

} // namespace platform::objectstore
