#pragma once

#include "platform/objectstore/Predicate.h"
#include "platform/objectstore/TextFolding.h"

#include <QStringList>

#include <memory>
#include <vector>

// The parse tree both back ends walk. Built by the parser or in code.
namespace platform::objectstore {

enum class ComparisonOperator {
    EqualTo,
    NotEqualTo,
    LessThan,
    LessThanOrEqualTo,
    GreaterThan,
    GreaterThanOrEqualTo,
    Like,
    BeginsWith,
    EndsWith,
    Contains,
    In
};

enum class ComparisonModifier { Direct, Any, All, None };

// One side of a comparison: a constant, a key path or the object itself.
// Constants are normalised (see PredicateValue.h): invalid for nil, bool,
// qint64, double, QString, QDateTime, ObjectID or a QVariantList of those.
struct Expression {
    enum class Kind { Constant, KeyPath, Self };
    Kind kind = Kind::Constant;
    QVariant constant;
    QStringList keyPath; // the last component may be "@count"

    static Expression makeConstant(const QVariant &value) { return {Kind::Constant, value, {}}; }
    static Expression makeKeyPath(const QStringList &path) { return {Kind::KeyPath, {}, path}; }
    static Expression makeSelf() { return {Kind::Self, {}, {}}; }
    bool isConstant() const { return kind == Kind::Constant; }
    bool isKeyPath() const { return kind == Kind::KeyPath; }
    bool isList() const { return kind == Kind::Constant && constant.typeId() == QMetaType::QVariantList; }
};

bool operator==(const Expression &a, const Expression &b);

// "left OP[options] right", optionally quantified over a to-many key path.
class ComparisonPredicate final : public Predicate {
public:
    ComparisonPredicate(
        ComparisonModifier modifier, Expression left, ComparisonOperator op, Expression right, int options);

    ComparisonModifier modifier() const { return modifier_; }
    const Expression &left() const { return left_; }
    ComparisonOperator op() const { return op_; }
    const Expression &right() const { return right_; }
    // textfolding::FoldFlag bits: [c] and [d].
    int options() const { return options_; }
    // Prepared once when the right side is a constant string of a string operator.
    const textfolding::StringMatcher *constantMatcher() const { return matcher_.get(); }

    QString predicateFormat() const override;
    bool evaluate(const QVariant &object) const override;
    SqlFragment toSql(const Model &model, const QString &entity) const override;
    bool isEqualTo(const Predicate &other) const override;

private:
    ComparisonModifier modifier_;
    Expression left_;
    ComparisonOperator op_;
    Expression right_;
    int options_;
    std::shared_ptr<const textfolding::StringMatcher> matcher_;
};

// AND and OR of any number of predicates, or NOT of one.
class CompoundPredicate final : public Predicate {
public:
    enum class Type { And, Or, Not };
    CompoundPredicate(Type type, std::vector<PredicatePtr> subpredicates);

    Type type() const { return type_; }
    const std::vector<PredicatePtr> &subpredicates() const { return subpredicates_; }

    QString predicateFormat() const override;
    bool evaluate(const QVariant &object) const override;
    SqlFragment toSql(const Model &model, const QString &entity) const override;
    bool isEqualTo(const Predicate &other) const override;

private:
    Type type_;
    std::vector<PredicatePtr> subpredicates_;
};

// TRUEPREDICATE and FALSEPREDICATE.
class ConstantPredicate final : public Predicate {
public:
    explicit ConstantPredicate(bool value)
        : value_(value)
    {
    }
    bool value() const { return value_; }

    QString predicateFormat() const override;
    bool evaluate(const QVariant &) const override { return value_; }
    SqlFragment toSql(const Model &model, const QString &entity) const override;
    bool isEqualTo(const Predicate &other) const override;

private:
    bool value_;
};

// Maps an operator to the string operator it runs, when it is one.
bool isStringOperator(ComparisonOperator op);
textfolding::StringOperator stringOperatorOf(ComparisonOperator op);

// The operator as the predicate format writes it ("==", "<=", "BEGINSWITH", ...).
QString operatorText(ComparisonOperator op);

} // namespace platform::objectstore
