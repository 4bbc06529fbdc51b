// Feeds arbitrary text to the predicate parser; whatever parses must format,
// parse back to an equal predicate, evaluate and compile to SQL without
// crashing, and the SQL must prepare on a database laid out by the schema.

#include "platform/objectstore/Model.h"
#include "platform/objectstore/Predicate.h"
#include "platform/objectstore/PredicateSql.h"

#include <QDateTime>
#include <QVariantMap>

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>

using namespace platform::objectstore;

namespace {

// Doc links to Node through node and to Tag through tags, and the inverse names pair each link
// with the other entity's docs. The last field is false only for Doc.node, the link that
// fuzzDatabase stores as the r_node column rather than in a join table.
Model fuzzModel()
{
    using T = AttributeType;
    Model model(QStringLiteral("Fuzz"), 1);
    model.addEntity({QStringLiteral("Doc"), {},
        {{QStringLiteral("title"), T::String}, {QStringLiteral("size"), T::Integer64},
            {QStringLiteral("isTrash"), T::Boolean}, {QStringLiteral("date"), T::Date}},
        {{QStringLiteral("node"), QStringLiteral("Node"), QStringLiteral("docs"), false},
            {QStringLiteral("tags"), QStringLiteral("Tag"), QStringLiteral("docs"), true}}});
    model.addEntity({QStringLiteral("Node"), {}, {{QStringLiteral("title"), T::String}},
        {{QStringLiteral("docs"), QStringLiteral("Doc"), QStringLiteral("node"), true}}});
    model.addEntity({QStringLiteral("Tag"), {}, {{QStringLiteral("name"), T::String}},
        {{QStringLiteral("docs"), QStringLiteral("Doc"), QStringLiteral("tags"), true}}});
    return model;
}

// The tables follow the layout the SQL compiler is run against: t_<entity> with pk and entity
// columns, a_<attribute>, r_<to-one>, and j_Doc_tags for the to-many link. One row each gives
// queries something to match. The functions are registered before any fragment that calls them is
// prepared. Failures of open and exec are not checked.
sqlite3 *fuzzDatabase()
{
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    registerSqlFunctions(db);
    sqlite3_exec(db,
        "CREATE TABLE t_Doc (pk INTEGER PRIMARY KEY, entity TEXT, a_title TEXT, a_size INTEGER, "
        "a_isTrash INTEGER NOT NULL DEFAULT 0, a_date REAL, r_node INTEGER);"
        "CREATE TABLE t_Node (pk INTEGER PRIMARY KEY, entity TEXT, a_title TEXT);"
        "CREATE TABLE t_Tag (pk INTEGER PRIMARY KEY, entity TEXT, a_name TEXT);"
        "CREATE TABLE j_Doc_tags (src INTEGER NOT NULL, dst INTEGER NOT NULL);"
        "INSERT INTO t_Doc VALUES (1, 'Doc', 'Straße', 5, 0, 3.5, 1);"
        "INSERT INTO t_Node VALUES (1, 'Node', 'n');"
        "INSERT INTO t_Tag VALUES (1, 'Tag', 'a*b');"
        "INSERT INTO j_Doc_tags VALUES (1, 1);",
        nullptr, nullptr, nullptr);
    return db;
}

void runSql(sqlite3 *db, const SqlFragment &fragment)
{
    // The fragment is compiled against the alias t0, so it is wrapped in a count over t_Doc named
    // t0.
    const QByteArray sql = (QStringLiteral("SELECT count(*) FROM t_Doc t0 WHERE ") + fragment.where).toUtf8();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
        // Only SQLite's own size limits may refuse a compiled fragment (its
        // parser stack holds fewer levels than the predicate parser allows).
        const QByteArray message = sqlite3_errmsg(db);
        if (!message.contains("too large") && !message.contains("too many") && !message.contains("stack overflow"))
            abort();
        return;
    }
    // The fragment must bind exactly as many values as its SQL has parameters.
    if (sqlite3_bind_parameter_count(statement) != fragment.bindings.size())
        abort();
    for (int i = 0; i < fragment.bindings.size(); ++i) {
        const QVariant &value = fragment.bindings[i];
        // Strings bind as text and doubles as reals. Every other type goes through toLongLong,
        // which gives 0 for a value that does not convert. Parameters are 1-based, hence i + 1.
        if (value.typeId() == QMetaType::QString) {
            const QByteArray text = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the text, since the byte array ends with this
            // block.
            sqlite3_bind_text(statement, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        } else if (value.typeId() == QMetaType::Double) {
            sqlite3_bind_double(statement, i + 1, value.toDouble());
        } else {
            sqlite3_bind_int64(statement, i + 1, value.toLongLong());
        }
    }
    // Steps through all rows; a step error simply ends the loop.
    while (sqlite3_step(statement) == SQLITE_ROW) { }
    sqlite3_finalize(statement);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Built once per process and shared by every input.
    static const Model model = fuzzModel();
    static sqlite3 *const db = fuzzDatabase();
    static const QVariantMap record {{QStringLiteral("title"), QStringLiteral("Straße")}, {QStringLiteral("size"), 5},
        {QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(978307200, Qt::UTC)},
        {QStringLiteral("tags"), QVariantList {QVariantMap {{QStringLiteral("name"), QStringLiteral("a*b")}}}},
        {QStringLiteral("node"), QVariantMap {{QStringLiteral("title"), QStringLiteral("n")}}}};
    static const QVariantList arguments {QStringLiteral("x*"), 3, QStringLiteral("title"), 2.5,
        QVariant::fromValue(ObjectID {QStringLiteral("s"), QStringLiteral("Node"), 1})};

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // As many arguments as the text has '%' characters, capped at the five available by mid. For
    // example, "title LIKE %@" gets ["x*"], and seven '%' signs get all five.
    const QVariantList given = arguments.mid(0, text.count(u'%'));
    const PredicateResult parsed = Predicate::parse(text, given);
    if (!parsed.ok())
        return 0;
    const QString format = parsed.predicate->predicateFormat();
    // Reparsed with no arguments, so the format must carry its values inline. It must also be a
    // fixed point: formatting the reparsed predicate gives the same text.
    const PredicateResult again = Predicate::parse(format);
    if (!again.ok() || !again.predicate->isEqualTo(*parsed.predicate) || again.predicate->predicateFormat() != format)
        abort();
    // The results are ignored; only crashes count. Evaluation runs on a record map and on a bare
    // string.
    parsed.predicate->evaluate(record);
    parsed.predicate->evaluate(QStringLiteral("Straße"));
    const SqlFragment fragment = parsed.predicate->toSql(model, QStringLiteral("Doc"));
    // Only fragments the compiler accepts are prepared and run.
    if (fragment.ok())
        runSql(db, fragment);
    return 0;
}
