// Feeds arbitrary bytes to the word splitter, as document text and as a
// query, and to the query reader: every expression it writes must be one
// the full-text engine accepts, whatever the user typed.

#include "platform/searchindex/QueryParser.h"
#include "platform/searchindex/Tokenizer.h"

#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>

namespace tk = platform::searchindex::tokenizer;

namespace {

sqlite3 *database()
{
    static sqlite3 *db = [] {
        sqlite3 *opened = nullptr;
        sqlite3_open(":memory:", &opened);
        if (!tk::registerWith(opened)
            || sqlite3_exec(opened,
                   "CREATE VIRTUAL TABLE t USING fts5(text, tokenize='paperloft');"
                   "INSERT INTO t VALUES('some words 東京都 café');",
                   nullptr, nullptr, nullptr)
                != SQLITE_OK)
            abort();
        return opened;
    }();
    return db;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const tk::Purpose purpose : {tk::Purpose::Document, tk::Purpose::Query}) {
        tk::tokenize(bytes, purpose, [&](QByteArrayView word, int start, int end) {
            if (word.isEmpty() || start < 0 || start > end || end > bytes.size())
                abort();
            return true;
        });
    }
    const QByteArray expression = platform::searchindex::matchExpressionForQuery(QString::fromUtf8(bytes)).toUtf8();
    if (expression.isEmpty())
        return 0;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(database(), "SELECT count(*) FROM t WHERE t MATCH ?1", -1, &statement, nullptr) != SQLITE_OK)
        abort();
    sqlite3_bind_text(statement, 1, expression.constData(), int(expression.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(statement) != SQLITE_ROW)
        abort(); // the reader wrote something the engine refuses
    sqlite3_finalize(statement);
    return 0;
}
