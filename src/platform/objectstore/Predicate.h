#pragma once

#include "platform/foundation/ToVariant.h"
#include "platform/objectstore/Model.h"
#include "platform/objectstore/ObjectID.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

namespace platform::objectstore {

class Predicate;
using PredicatePtr = std::shared_ptr<const Predicate>;

// A parsed predicate or an error text.
struct PredicateResult {
    PredicatePtr predicate;
    QString error;
    bool ok() const { return predicate != nullptr; }
};

// SQL for a WHERE clause over the root table aliased "t0", with every value
// in `bindings`, in order, for "?" placeholders. The clause may read rows
// reached by to-one keys, which `joins` (" LEFT JOIN ...", binding nothing)
// brings in: it follows "FROM <root table> t0" in the statement.
struct SqlFragment {
    QString where;
    QString joins;
    QVariantList bindings;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// A filter over records: parsed once from the system's format strings (or
// built in code), then evaluated in memory over objects, dictionaries and
// strings, or compiled to parameterised SQL. The same tree drives both so
// their answers agree.
class Predicate {
public:
    virtual ~Predicate() = default;

    // Arguments replace %@ %d %i %ld %lu %lld %llu %f %K in order. Objects are
    // passed as QVariant holding ObjectID or ObjectHandle.
    static PredicateResult parse(const QString &format, const QVariantList &arguments = {});

    static PredicatePtr truePredicate();
    static PredicatePtr falsePredicate();
    static PredicatePtr andPredicate(const std::vector<PredicatePtr> &subpredicates);
    static PredicatePtr orPredicate(const std::vector<PredicatePtr> &subpredicates);
    static PredicatePtr notPredicate(const PredicatePtr &subpredicate);

    // The format text; parsing it (without arguments) gives an equal predicate.
    virtual QString predicateFormat() const = 0;
    // `object` is a QVariant holding an ObjectHandle, a QVariantMap or a QString (SELF).
    virtual bool evaluate(const QVariant &object) const = 0;
    // Resolves every key path against `entity` of `model`; an unknown key is an error.
    // The fragment does not restrict the rows to `entity` and its sub-entities
    // (the caller's query does); its bindings hold only QString, qint64 and
    // double. It calls the functions of registerSqlFunctions (PredicateSql.h).
    virtual SqlFragment toSql(const Model &model, const QString &entity) const = 0;
    // Same structure and the same values (numbers by value).
    virtual bool isEqualTo(const Predicate &other) const = 0;
};

template<typename... Args> PredicateResult predicateWithFormat(const QString &format, const Args &...arguments)
{
    return Predicate::parse(format, QVariantList {platform::toVariant(arguments)...});
}

} // namespace platform::objectstore
