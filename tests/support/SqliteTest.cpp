/*
 * Tests SQLiteDataBase against an items table with integer, text, real and blob columns. It covers
 * connecting, values bound and read back whole, empty results, failures carrying SQLite's message,
 * and several statements in one exec.
 */
#include "support/SQLiteDataBase.h"

#include "testsupport/TempHome.h"

#include <gtest/gtest.h>

namespace {

class SqliteTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Every SqliteTest starts connected, with the items table created.
        ASSERT_TRUE(database.connect());
        ASSERT_TRUE(database.execSQL("CREATE TABLE items (id INTEGER, name TEXT, ratio REAL, data BLOB)"));
    }

    SQLiteDataBase database {testsupport::homePath() + "/test.db"};
};

TEST_F(SqliteTest, ConnectTwiceKeepsTheOneConnection)
{
    sqlite3 *first = database.database();
    EXPECT_TRUE(database.connect());
    // A second connect keeps the open handle instead of opening another.
    EXPECT_EQ(database.database(), first);
    database.disconnect();
    EXPECT_FALSE(database.connected());
    EXPECT_EQ(database.database(), nullptr);
}

TEST(SqliteWithoutConnection, QueryAndExecFail)
{
    SQLiteDataBase database(testsupport::homePath() + "/never.db");
    EXPECT_FALSE(database.queryBySQL("SELECT 1").has_value());
    EXPECT_FALSE(database.execSQL("CREATE TABLE t (a)"));
    // Without connect the file is never created, so the constructor opens nothing.
    EXPECT_FALSE(QFile::exists(testsupport::homePath() + "/never.db"));
}

TEST_F(SqliteTest, BoundValuesComeBackWhole)
{
    // 2^40 + 5 needs more than 32 bits, so a truncating bind would show.
    const qint64 big = (qint64(1) << 40) + 5;
    // Once bound, the SQL text is stored as a plain string and the table survives.
    const QString hostile = "'); DROP TABLE items; --";
    // A NUL and a 0xff byte check that the blob is neither cut at the NUL nor decoded as text.
    const QByteArray blob("\x00\x01\xff", 3);
    ASSERT_TRUE(database.execSQL("INSERT INTO items VALUES (?, ?, ?, ?)", {big, hostile, 0.25, blob}));
    // A null QVariant binds SQL NULL and reads back as a null value.
    ASSERT_TRUE(database.execSQL("INSERT INTO items VALUES (?, ?, ?, ?)", {-big, QVariant(), 1.5, QVariant()}));

    // Each row is a QVariantList in the order of the selected columns.
    const auto rows = database.queryBySQL("SELECT id, name, ratio, data FROM items WHERE id = ?", {big});
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 1);
    const QVariantList &row = rows->first();
    EXPECT_EQ(row.at(0).toLongLong(), big);
    EXPECT_EQ(row.at(1).toString(), hostile);
    EXPECT_DOUBLE_EQ(row.at(2).toDouble(), 0.25);
    EXPECT_EQ(row.at(3).toByteArray(), blob);

    const auto nulls = database.queryBySQL("SELECT name, data, id FROM items WHERE id < 0");
    ASSERT_TRUE(nulls.has_value());
    ASSERT_EQ(nulls->size(), 1);
    EXPECT_TRUE(nulls->first().at(0).isNull());
    EXPECT_TRUE(nulls->first().at(1).isNull());
    EXPECT_EQ(nulls->first().at(2).toLongLong(), -big);
}

TEST_F(SqliteTest, NoMatchingRowGivesAnEmptyList)
{
    const auto rows = database.queryBySQL("SELECT * FROM items WHERE name = ?", {"nobody"});
    ASSERT_TRUE(rows.has_value());
    // No match gives an empty list, while a failed query gives no value at all.
    EXPECT_TRUE(rows->isEmpty());
}

struct FailingStatement {
    const char *sql;
    QVariantList arguments;
    const char *messagePart;
};

class SqliteFailureTest : public SqliteTest, public testing::WithParamInterface<FailingStatement> { };

TEST_P(SqliteFailureTest, FailsWithSQLitesMessage)
{
    const FailingStatement &statement = GetParam();
    EXPECT_FALSE(database.queryBySQL(statement.sql, statement.arguments).has_value());
    EXPECT_TRUE(database.lastErrorMessage().contains(statement.messagePart))
        << database.lastErrorMessage().toStdString();
    // Only statements with values are also run through execSQL; without values, it runs the whole
    // text, as ExecRunsSeveralStatementsWithoutValues shows.
    if (!statement.arguments.isEmpty()) {
        EXPECT_FALSE(database.execSQL(statement.sql, statement.arguments));
    }
}

// Bound values must match the placeholders in number, too many or too few, and text with values
// may hold only one statement.
INSTANTIATE_TEST_SUITE_P(Statements, SqliteFailureTest,
    testing::Values(FailingStatement {"SELECT * FROM missing", {}, "no such table"},
        FailingStatement {"SELEC 1", {}, "syntax error"},
        FailingStatement {"SELECT * FROM items WHERE id = ?", {1, 2}, "takes 1 values, 2 given"},
        FailingStatement {"SELECT * FROM items WHERE id = ?", {}, "takes 1 values, 0 given"},
        FailingStatement {"INSERT INTO missing VALUES (?)", {1}, "no such table"},
        FailingStatement {"DELETE FROM items WHERE id = ?; DROP TABLE items", {1}, "only one statement"}));

TEST_F(SqliteTest, ExecRunsSeveralStatementsWithoutValues)
{
    ASSERT_TRUE(database.execSQL("INSERT INTO items (id) VALUES (1); INSERT INTO items (id) VALUES (2);"));
    const auto rows = database.queryBySQL("SELECT count(*) FROM items");
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->first().first().toLongLong(), 2);
}

TEST(SqliteOpen, UnopenableFileFails)
{
    SQLiteDataBase database(testsupport::homePath() + "/missing-folder/x.db");
    // Opening a file in a folder that does not exist fails and leaves a message.
    EXPECT_FALSE(database.connect());
    EXPECT_FALSE(database.connected());
    EXPECT_FALSE(database.lastErrorMessage().isEmpty());
}

} // namespace
