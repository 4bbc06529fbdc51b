/*
 * Evaluates comparison predicates in memory. valueOf turns each side into a QVariant: a constant,
 * the object itself, or a key path walked by valueForKeyPath. compareValues then applies the
 * operator, and the ANY, ALL and NONE modifiers apply it to each element of the left side. Key
 * lookup depends on the variant's type: an ObjectHandle asks its object, a QVariantMap reads the
 * key, and a list maps over its elements. Equality and ordering go to predicatevalue, and string
 * operators go to textfolding::StringMatcher.
 */
#include "platform/objectstore/PredicateEval.h"

#include "platform/objectstore/ObjectID.h"
#include "platform/objectstore/PredicateTree.h"
#include "platform/objectstore/PredicateValue.h"

namespace platform::objectstore {

namespace {

using predicatevalue::Kind;

// Declared ahead because valueForKey and valuesOfList call each other.
QVariant valueForKey(const QVariant &object, const QString &key);

// A list-valued result is spliced in one level. Example: two maps whose "tags" are [a, b] and [c]
// give [a, b, c]. A missing key adds a nil element, so the result's length need not match the
// input's.
QVariant valuesOfList(const QVariantList &list, const QString &key)
{
    QVariantList values;
    for (const QVariant &element : list) {
        const QVariant value = valueForKey(element, key);
        if (value.typeId() == QMetaType::QVariantList)
            values.append(value.toList());
        else
            values.append(value);
    }
    return values;
}

QVariant valueForKey(const QVariant &object, const QString &key)
{
    if (object.typeId() == qMetaTypeId<ObjectHandle>()) {
        const KeyValueObject *target = object.value<ObjectHandle>().object;
        // A handle without an object reads as nil, like a missing key.
        return target ? target->valueForKey(key) : QVariant();
    }
    if (object.typeId() == QMetaType::QVariantMap)
        return object.toMap().value(key);
    if (object.typeId() == QMetaType::QVariantList)
        return valuesOfList(object.toList(), key);
    // Strings, numbers and other plain values have no keys, so any key on them is nil.
    return {};
}

// Nil counts as 0, so "@count == 0" holds for a missing to-many. A value that is neither nil nor a
// list gives nil rather than a number.
QVariant countOf(const QVariant &value)
{
    if (!value.isValid())
        return qint64(0);
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        return qint64(value.toList().size());
    return {};
}

QVariant valueOf(const Expression &expression, const QVariant &object)
{
    switch (expression.kind) {
    case Expression::Kind::Constant:
        return expression.constant;
    case Expression::Kind::Self:
        return object;
    case Expression::Kind::KeyPath:
        break;
    }
    return valueForKeyPath(object, expression.keyPath);
}

// Nil has no elements, a list gives its elements, and any other value is a one-element list. That
// single element is the value before normalizing.
QVariantList elementsOf(const QVariant &value)
{
    const QVariant normalized = predicatevalue::normalize(value);
    switch (predicatevalue::kindOf(normalized)) {
    case Kind::Null:
        return {};
    case Kind::List:
        return normalized.toList();
    default:
        return {value};
    }
}

// Membership uses the same equality as ==, with the predicate's options, element by element.
bool isMember(const QVariant &element, const QVariant &collection, int options)
{
    const QVariantList elements = elementsOf(collection);
    return std::any_of(elements.begin(), elements.end(),
        [&](const QVariant &candidate) { return predicatevalue::equal(element, candidate, options); });
}

bool isString(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

bool matchString(const ComparisonPredicate &predicate, const QVariant &left, const QVariant &right)
{
    // Both sides must be strings. Nil or a number on either side makes every string operator
    // false.
    if (!isString(left) || !isString(right))
        return false;
    // A matcher prepared by the predicate is reused when it has one. Otherwise one is built from
    // the right side on each call.
    if (const textfolding::StringMatcher *matcher = predicate.constantMatcher())
        return matcher->matches(left.toString());
    return textfolding::StringMatcher(stringOperatorOf(predicate.op()), right.toString(), predicate.options())
        .matches(left.toString());
}

// Called only with the four ordering operators, so the default case is GreaterThanOrEqualTo.
bool orderHolds(ComparisonOperator op, int order)
{
    switch (op) {
    case ComparisonOperator::LessThan:
        return order < 0;
    case ComparisonOperator::LessThanOrEqualTo:
        return order <= 0;
    case ComparisonOperator::GreaterThan:
        return order > 0;
    default:
        return order >= 0;
    }
}

bool compareValues(const ComparisonPredicate &predicate, const QVariant &left, const QVariant &right)
{
    const int options = predicate.options();
    switch (predicate.op()) {
    case ComparisonOperator::EqualTo:
        return predicatevalue::equal(left, right, options);
    case ComparisonOperator::NotEqualTo:
        return !predicatevalue::equal(left, right, options);
    case ComparisonOperator::LessThan:
    case ComparisonOperator::LessThanOrEqualTo:
    case ComparisonOperator::GreaterThan:
    case ComparisonOperator::GreaterThanOrEqualTo: {
        // nullopt means the values cannot be ordered. Then every ordering is false, so both "x <
        // nil" and "x >= nil" fail.
        const std::optional<int> order = predicatevalue::compare(left, right, options);
        return order && orderHolds(predicate.op(), *order);
    }
    case ComparisonOperator::Like:
    case ComparisonOperator::BeginsWith:
    case ComparisonOperator::EndsWith:
        return matchString(predicate, left, right);
    // A string on the left means a substring match. A list on the left means a membership test of
    // the right side. Anything else is false.
    case ComparisonOperator::Contains:
        if (isString(left))
            return matchString(predicate, left, right);
        return predicatevalue::kindOf(predicatevalue::normalize(left)) == Kind::List && isMember(right, left, options);
    case ComparisonOperator::In:
        // IN is false unless the right side normalizes to a list.
        return predicatevalue::kindOf(predicatevalue::normalize(right)) == Kind::List && isMember(left, right, options);
    }
    return false;
}

} // namespace

QVariant valueForKeyPath(const QVariant &object, const QStringList &keyPath)
{
    QVariant current = object;
    for (const QString &key : keyPath) {
        // "@count" ends the walk and counts whatever has been reached, ignoring any later keys.
        if (key == u"@count")
            return countOf(current);
        current = valueForKey(current, key);
    }
    return current;
}

bool evaluateComparison(const ComparisonPredicate &predicate, const QVariant &object)
{
    const QVariant left = valueOf(predicate.left(), object);
    const QVariant right = valueOf(predicate.right(), object);
    if (predicate.modifier() == ComparisonModifier::Direct)
        return compareValues(predicate, left, right);
    // A modifier compares each element of the left side against the whole right side. Example: ANY
    // tags.name == "x" over ["y", "x"] is true. With an empty or nil left side, ANY is false while
    // ALL and NONE are true.
    const QVariantList elements = elementsOf(left);
    auto holds = [&](const QVariant &element) { return compareValues(predicate, element, right); };
    switch (predicate.modifier()) {
    case ComparisonModifier::Any:
        return std::any_of(elements.begin(), elements.end(), holds);
    case ComparisonModifier::All:
        return std::all_of(elements.begin(), elements.end(), holds);
    default:
        return std::none_of(elements.begin(), elements.end(), holds);
    }
}

} // namespace platform::objectstore
