#pragma once

#include "platform/objectstore/Predicate.h"

#include <QHash>

#include <memory>
#include <mutex>

struct sqlite3;

// The SQL back end: a predicate tree compiled to a WHERE fragment with every
// value bound, and the SQL functions that fragment calls.
namespace platform::objectstore {

// The implementation of Predicate::toSql.
SqlFragment compileSql(const Predicate &predicate, const Model &model, const QString &entity);

// Compiled fragments of one model by the shape of their predicate: its
// structure, key paths, operators and options, and of each constant what
// the SQL depends on (nil or not, the kind of value, whether a number is
// zero or one, an object's entity, the elements of a list, whether a LIKE
// pattern has wildcards). A predicate of
// a known shape gets the known SQL and only its values bound afresh, so the
// side bars' many counts of one predicate compile it once. Thread-safe.
class SqlFragmentCache {
public:
    SqlFragmentCache();
    ~SqlFragmentCache();
    SqlFragmentCache(const SqlFragmentCache &) = delete;
    SqlFragmentCache &operator=(const SqlFragmentCache &) = delete;

    // The same fragment compileSql gives.
    SqlFragment compile(const Predicate &predicate, const Model &model, const QString &entity);
    // The key two predicates share exactly when one compiled SQL serves both.
    static QString shapeOf(const Predicate &predicate, const QString &entity);

private:
    struct Entry;
    static constexpr qsizetype kMaximumShapes = 1024;
    std::mutex mutex_;
    QHash<QString, std::shared_ptr<const Entry>> entries_;
};

// Registers on one connection the functions predicates compile to, run by
// the same code as the in-memory evaluator:
//   pl_fold(text, flags)                      [c]/[d] folding (flags: 1 case, 2 diacritics)
//   pl_like(text, pattern, flags)             LIKE with "*", "?" and "\"
//   pl_beginswith / pl_endswith / pl_contains(text, argument, flags)
// NULL in gives NULL out. They are deterministic and innocuous. No schema
// calls them (other tools must be able to check and write the file), so
// "name LIKE[cd] %@" without wildcards compares the folded column instead.
// Returns false when SQLite refuses a registration.
bool registerSqlFunctions(sqlite3 *db);

} // namespace platform::objectstore
