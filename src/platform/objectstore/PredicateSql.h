#pragma once

#include "platform/objectstore/Predicate.h"

struct sqlite3;

// The SQL back end: a predicate tree compiled to a WHERE fragment with every
// value bound, and the SQL functions that fragment calls.
namespace platform::objectstore {

// The implementation of Predicate::toSql.
SqlFragment compileSql(const Predicate &predicate, const Model &model, const QString &entity);

// Registers on one connection the functions predicates compile to, run by
// the same code as the in-memory evaluator:
//   pl_fold(text, flags)                      [c]/[d] folding (flags: 1 case, 2 diacritics)
//   pl_like(text, pattern, flags)             LIKE with "*", "?" and "\"
//   pl_beginswith / pl_endswith / pl_contains(text, argument, flags)
// NULL in gives NULL out. They are deterministic and innocuous, so an index
// on pl_fold(a_name, 3) serves "name LIKE[cd] %@" without wildcards.
// Returns false when SQLite refuses a registration.
bool registerSqlFunctions(sqlite3 *db);

} // namespace platform::objectstore
