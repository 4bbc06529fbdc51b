/*
 * Tests opening a store file: creating and reopening it, refusing invalid models and unsound or
 * foreign files without changing a byte, adding indexes over folded text that a file lacks,
 * merging the write-ahead log, and building and resolving object IDs. queryColumn opens its own
 * sqlite3 connection to the file, so tests can read query plans and alter the schema outside the
 * store, then reopen the store to see how it copes. Stores are mostly closed by leaving an inner
 * scope before the file is read or reopened.
 */
#include "StoreFixture.h"

#include "platform/objectstore/LogCheckpoints.h"
#include "platform/objectstore/PredicateSql.h"

#include <QFile>
#include <QFileInfo>

namespace storetest {
namespace {

// An unopenable path gives an empty array, which the refusal test rejects before comparing.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(PersistentStoreOpen, CreatesReopensAndKeepsItsIdentifier)
{
    // The first store and its context live only in this scope, so they are closed before the file
    // is opened again.
    QString identifier;
    {
        auto store = openStore();
        ASSERT_TRUE(store);
        identifier = store->identifier();
        auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
        context->insertNewObjectForEntityForName(QStringLiteral("Tag"))
            ->setValueForKey(QStringLiteral("red"), QStringLiteral("name"));
        ASSERT_TRUE(context->save());
    }
    auto reopened = PersistentStore::open(libraryModel(), storePath(), PersistentStore::OpenMode::OpenExisting);
    ASSERT_TRUE(reopened.store) << reopened.error.toStdString();
    EXPECT_EQ(reopened.store->identifier(), identifier);
    auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, reopened.store);
    EXPECT_EQ(titles(context->executeFetchRequest(request(QStringLiteral("Tag"))).objects, QStringLiteral("name")),
        QStringList {QStringLiteral("red")});
}

TEST(PersistentStoreOpen, MissingFileIsCreatedOnlyWhenAsked)
{
    // No file exists yet, and OpenExisting must neither open nor create one.
    auto result = PersistentStore::open(libraryModel(), storePath(), PersistentStore::OpenMode::OpenExisting);
    EXPECT_FALSE(result.store);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_FALSE(QFile::exists(storePath()));
}

TEST(PersistentStoreOpen, InvalidModelIsRefused)
{
    auto model = libraryModel();
    // A second Tag entity makes the model invalid, and opening reports it as such.
    model->addEntity({QStringLiteral("Tag")});
    auto result = PersistentStore::open(model, storePath(), PersistentStore::OpenMode::CreateIfMissing);
    EXPECT_FALSE(result.store);
    EXPECT_TRUE(result.error.contains(QStringLiteral("invalid model")));
}

// Runs `sql` on the store file through a connection of our own and gives one
// column of each row.
QStringList queryColumn(const QString &path, const QString &sql, const QVariantList &bindings = {}, int column = 0)
{
    sqlite3 *db = nullptr;
    // Opened read-write without SQLITE_OPEN_CREATE, so a missing file is not created here.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // Registers the store's SQL functions on this connection, so statements using pl_fold, such as
    // the index made below, can be prepared and run.
    EXPECT_TRUE(registerSqlFunctions(db));
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = sql.toUtf8();
    EXPECT_EQ(sqlite3_prepare_v2(db, text.constData(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    for (qsizetype i = 0; i < bindings.size(); ++i) {
        const QByteArray value = bindings[i].toString().toUtf8();
        // Strings bind as text and every other value as a 64-bit integer; parameters are numbered
        // from 1.
        if (bindings[i].typeId() == QMetaType::QString)
            sqlite3_bind_text(statement, int(i + 1), value.constData(), int(value.size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_int64(statement, int(i + 1), bindings[i].toLongLong());
    }
    QStringList rows;
    while (sqlite3_step(statement) == SQLITE_ROW)
        rows.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column))));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// How SQLite would run the look-up of Tag records by `format`.
QString tagLookUpPlan(const QString &path, const QString &format)
{
    // Builds the WHERE clause a fetch of Tag would use, with Café as its one argument.
    const SqlFragment fragment = where(format, {QStringLiteral("Café")})->toSql(*libraryModel(), QStringLiteral("Tag"));
    EXPECT_TRUE(fragment.ok()) << fragment.error.toStdString();
    // The rows of a plan are (id, parent, notused, detail); the detail names the index.
    return queryColumn(path, QStringLiteral("EXPLAIN QUERY PLAN SELECT t0.pk FROM t_Tag t0 WHERE ") + fragment.where,
        fragment.bindings, 3)
        .join(QStringLiteral("; "));
}

// The index over the folded copy of Tag's name that folded look-ups are expected to use.
const QString foldedTagIndex = QStringLiteral("i_t_Tag_f_name");

void dropFoldedIndexes(const QString &path)
{
    queryColumn(path, QStringLiteral("DROP INDEX ") + foldedTagIndex);
}

TEST(PersistentStoreIndexes, FoldedLookUpsOfIndexedStringsUseAnIndex)
{
    {
        auto store = openStore();
        auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
        for (const QString &name : {QStringLiteral("cafe"), QStringLiteral("Bar")})
            context->insertNewObjectForEntityForName(QStringLiteral("Tag"))
                ->setValueForKey(name, QStringLiteral("name"));
        ASSERT_TRUE(context->save());
        auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
        EXPECT_EQ(fresh->countForFetchRequest(request(
                      QStringLiteral("Tag"), where(QStringLiteral("name ==[cd] %@"), {QStringLiteral("CAFÉ")}))),
            1);
    }
    // An equality joined to another condition and a LIKE must both use the folded index too.
    for (const QString &format :
        {QStringLiteral("isTrash == NO && name ==[cd] %@"), QStringLiteral("name LIKE[cd] %@")})
        EXPECT_TRUE(tagLookUpPlan(storePath(), format).contains(foldedTagIndex)) << format.toStdString();
}

TEST(PersistentStoreIndexes, AStoreWithoutTheFoldedIndexGetsItWhenOpened)
{
    openStore();
    dropFoldedIndexes(storePath());
    const QString format = QStringLiteral("name ==[cd] %@");
    // The index is confirmed missing first, so finding it afterwards shows the reopen made it.
    ASSERT_FALSE(tagLookUpPlan(storePath(), format).contains(foldedTagIndex));
    auto reopened = PersistentStore::open(libraryModel(), storePath(), PersistentStore::OpenMode::OpenExisting);
    ASSERT_TRUE(reopened.store) << reopened.error.toStdString();
    EXPECT_TRUE(tagLookUpPlan(storePath(), format).contains(foldedTagIndex));
}

// Turns a store into one made before the folded columns: its folded
// look-ups then went through an index over our folding function.
void makeStoreOfFunctionIndexes(const QString &path)
{
    // Drops the folded column together with its trigger, the z_refold table and its index, then
    // adds the older index over pl_fold(a_name, 3), which needs the function registered by
    // queryColumn.
    for (const char *statement :
        {"DROP TRIGGER z_t_Tag_f_name_updated", "DROP TABLE z_refold", "DROP INDEX i_t_Tag_f_name",
            "ALTER TABLE t_Tag DROP COLUMN f_name", "CREATE INDEX i_t_Tag_a_name_folded ON t_Tag (pl_fold(a_name, 3))"})
        queryColumn(path, QString::fromLatin1(statement));
    // An empty result from table_info shows that f_name is gone.
    ASSERT_EQ(queryColumn(path, QStringLiteral("SELECT name FROM pragma_table_info('t_Tag') WHERE name = 'f_name'")),
        QStringList());
}

TEST(PersistentStoreIndexes, AStoreOfFunctionIndexesKeepsEveryRecordAndNeedsNoFunctionAfterOpening)
{
    {
        auto store = openStore();
        auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
        // Names that match only when folded: CAFE finds Café, strasse finds Straße and Plain finds
        // plain.
        for (const QString &name : {QStringLiteral("Café"), QStringLiteral("Straße"), QStringLiteral("plain")})
            context->insertNewObjectForEntityForName(QStringLiteral("Tag"))
                ->setValueForKey(name, QStringLiteral("name"));
        ASSERT_TRUE(context->save());
    }
    makeStoreOfFunctionIndexes(storePath());

    // Opening must rebuild the folded data for the existing rows without losing any.
    auto reopened = PersistentStore::open(libraryModel(), storePath(), PersistentStore::OpenMode::OpenExisting);
    ASSERT_TRUE(reopened.store) << reopened.error.toStdString();
    auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, reopened.store);
    EXPECT_EQ(titles(context->executeFetchRequest(request(QStringLiteral("Tag"))).objects, QStringLiteral("name")),
        (QStringList {QStringLiteral("Café"), QStringLiteral("Straße"), QStringLiteral("plain")}));
    for (const QString &name : {QStringLiteral("CAFE"), QStringLiteral("strasse"), QStringLiteral("Plain")})
        EXPECT_EQ(context->countForFetchRequest(
                      request(QStringLiteral("Tag"), where(QStringLiteral("name ==[cd] %@"), {name}))),
            1)
            << name.toStdString();
    // The ESCAPE makes !_ a literal underscore, so only schema text naming pl_ matches; none may
    // remain, so the file no longer needs the function once opened.
    EXPECT_EQ(
        queryColumn(storePath(), QStringLiteral("SELECT name FROM sqlite_master WHERE sql LIKE '%pl!_%' ESCAPE '!'")),
        QStringList());
    EXPECT_TRUE(tagLookUpPlan(storePath(), QStringLiteral("name ==[cd] %@")).contains(foldedTagIndex));
}

struct RefusedCase {
    const char *name;
    std::function<QString()> makeFile; // returns the path of a file the library model must refuse
};

class PersistentStoreRefuses : public ::testing::TestWithParam<RefusedCase> { };

TEST_P(PersistentStoreRefuses, AndLeavesTheFileUntouched)
{
    // makeFile writes the file under test; its bytes are kept to compare at the end, and an empty
    // read would make that comparison meaningless.
    const QString path = GetParam().makeFile();
    const QByteArray before = readAll(path);
    ASSERT_FALSE(before.isEmpty());
    // Each of the two modes, with and without a check run ahead, must refuse the file: four
    // attempts in all.
    for (auto mode : {PersistentStore::OpenMode::OpenExisting, PersistentStore::OpenMode::CreateIfMissing})
        for (const bool checkedAhead : {false, true}) {
            auto result = PersistentStore::open(libraryModel(), path, mode,
                checkedAhead ? PersistentStore::checkIntegrityAhead(path) : PersistentStore::IntegrityCheck());
            EXPECT_FALSE(result.store) << "checked ahead: " << checkedAhead;
            EXPECT_FALSE(result.error.isEmpty());
        }
    // Opened for reading while its check runs, the file is refused at the
    // latest when the opening ends, and nothing can be written to it.
    {
        // openBeforeCheck may refuse at once, or return a store that reads while its check runs.
        auto result
            = PersistentStore::openBeforeCheck(libraryModel(), path, PersistentStore::checkIntegrityAhead(path));
        if (result.store) {
            // If it did open, finishOpening must report the failed check and the save must then
            // fail.
            EXPECT_FALSE(result.store->finishOpening().isEmpty());
            auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, result.store);
            context->insertNewObjectForEntityForName(QStringLiteral("Tag"));
            EXPECT_FALSE(context->save());
        } else {
            EXPECT_FALSE(result.error.isEmpty());
        }
    }
    // Not one byte of the file may change across all five attempts.
    EXPECT_EQ(readAll(path), before);
}

// Writes a store with one Tag under the given model to other.db and closes it before returning the
// path.
QString storeOf(std::shared_ptr<Model> model)
{
    const QString path = storePath(QStringLiteral("other.db"));
    {
        auto store = openStore(path, std::move(model));
        auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
        context->insertNewObjectForEntityForName(QStringLiteral("Tag"));
        EXPECT_TRUE(context->save());
    }
    return path;
}

INSTANTIATE_TEST_SUITE_P(Files, PersistentStoreRefuses,
    ::testing::Values(RefusedCase {"garbage",
                          [] {
                              // 8192 bytes from a fixed formula, so the file is not a store and is
                              // the same on each run.
                              QByteArray bytes;
                              for (int i = 0; i < 8192; ++i)
                                  bytes.append(char((i * 7919) % 251));
                              return testsupport::writeFile(QStringLiteral("store/garbage.db"), bytes);
                          }},
        RefusedCase {"damagedHeader",
            [] {
                QByteArray bytes = readAll(storeOf(libraryModel()));
                // Overwrites four bytes of the file header starting at offset 16.
                bytes.replace(16, 4, QByteArray("\xff\xff\xff\xff", 4));
                return testsupport::writeFile(QStringLiteral("store/damaged.db"), bytes);
            }},
        RefusedCase {"damagedLastPage",
            [] {
                // The first pages, the metadata's among them, still read; only the
                // full check finds the damage.
                QByteArray bytes = readAll(storeOf(libraryModel()));
                // The page size is stored big-endian in the two header bytes at offset 16.
                const qsizetype pageSize = (uchar(bytes[16]) << 8) | uchar(bytes[17]);
                // Every byte from the fourth page on is overwritten, the first three pages kept.
                for (qsizetype i = 3 * pageSize; i < bytes.size(); ++i)
                    bytes[i] = char(0xA5);
                return testsupport::writeFile(QStringLiteral("store/damagedPage.db"), bytes);
            }},
        RefusedCase {"otherModel", [] { return storeOf(libraryModel(1, QStringLiteral("OtherModel"))); }},
        RefusedCase {"otherVersion", [] { return storeOf(libraryModel(2)); }},
        RefusedCase {"otherVersionWithoutFoldedIndex",
            [] {
                // A store of the other version that also lacks the folded index must still be
                // refused, though a missing index alone is added back when the model matches.
                const QString path = storeOf(libraryModel(2));
                dropFoldedIndexes(path);
                return path;
            }}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

TEST(PersistentStore, OpensASoundFileCheckedAheadAndCreatesAMissingOne)
{
    // With no file there is nothing to check, so the check is not valid.
    EXPECT_FALSE(PersistentStore::checkIntegrityAhead(storePath()).valid()) << "no file, nothing to check";
    {
        auto store = openStore();
        auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
        context->insertNewObjectForEntityForName(QStringLiteral("Tag"));
        ASSERT_TRUE(context->save());
    }
    const PersistentStore::IntegrityCheck ahead = PersistentStore::checkIntegrityAhead(storePath());
    ASSERT_TRUE(ahead.valid());
    auto reopened = PersistentStore::open(libraryModel(), storePath(), PersistentStore::OpenMode::OpenExisting, ahead);
    ASSERT_TRUE(reopened.store) << reopened.error.toStdString();
    // get() gives an empty message for a file that passed.
    EXPECT_TRUE(ahead.get().isEmpty());
}

// A sound file opened while its check runs reads at once and, once the
// check has passed, writes.
TEST(PersistentStore, ReadsASoundFileBeforeItsCheckEndsAndWritesAfter)
{
    {
        auto store = openStore();
        auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
        context->insertNewObjectForEntityForName(QStringLiteral("Tag"))
            ->setValueForKey(QStringLiteral("kept"), QStringLiteral("name"));
        ASSERT_TRUE(context->save());
    }
    // The store opens while the check run ahead may still be going, and must read at once.
    auto opened = PersistentStore::openBeforeCheck(
        libraryModel(), storePath(), PersistentStore::checkIntegrityAhead(storePath()));
    ASSERT_TRUE(opened.store) << opened.error.toStdString();
    auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, opened.store);
    EXPECT_EQ(titles(context->executeFetchRequest(request(QStringLiteral("Tag"))).objects, QStringLiteral("name")),
        QStringList {QStringLiteral("kept")});
    context->insertNewObjectForEntityForName(QStringLiteral("Tag"))
        ->setValueForKey(QStringLiteral("new"), QStringLiteral("name"));
    EXPECT_TRUE(context->save());
    // finishOpening then reports no fault, and both tags are counted.
    EXPECT_TRUE(opened.store->finishOpening().isEmpty());
    EXPECT_EQ(context->countForFetchRequest(request(QStringLiteral("Tag"))), 2);
}

// Commits leave the log's merge to a worker; the log is still merged, so a
// library saved all day does not keep a log that only grows.
TEST(StoreLog, IsMergedBackOnceItPassesItsSize)
{
    auto store = openStore();
    auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    // Each SmartFolder carries 4000 bytes of data, and kPagesBeforeMerge of them take the log past
    // the size that asks for a merge.
    const QByteArray page(4000, 'x');
    for (int i = 0; i < LogCheckpoints::kPagesBeforeMerge; ++i)
        context->insertNewObjectForEntityForName(QStringLiteral("SmartFolder"))
            ->setValueForKey(page, QStringLiteral("data"));
    ASSERT_TRUE(context->save());
    // SQLite keeps the write-ahead log beside the file, under the file's name with -wal appended.
    const QString log = storePath() + QStringLiteral("-wal");
    // A merged log is written again from its start, so a small save after
    // the merge leaves its size as it was. The saves come slowly, as a
    // user's do, so that the merge can finish between two of them.
    int round = 0;
    // Each round waits 20 ms, saves one small Doc, and succeeds once the log's size stayed the
    // same across that save.
    const bool merged = pumpUntil([&] {
        QThread::msleep(20);
        const qint64 before = QFileInfo(log).size();
        context->insertNewObjectForEntityForName(QStringLiteral("Doc"))
            ->setValueForKey(QStringLiteral("small %1").arg(++round), QStringLiteral("title"));
        EXPECT_TRUE(context->save());
        return QFileInfo(log).size() == before;
    });
    EXPECT_TRUE(merged);
}

// A log smaller than the size that asks for a merge stays beside the file
// until the store closes; a merge asked for ahead copies it in meanwhile, so
// that the close has nothing left to copy.
TEST(StoreLog, AMergeAskedForAheadCopiesTheLogIntoTheFile)
{
    auto store = openStore();
    auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    const QString title = QStringLiteral("Minutes of the autumn meeting");
    context->insertNewObjectForEntityForName(QStringLiteral("Doc"))->setValueForKey(title, QStringLiteral("title"));
    ASSERT_TRUE(context->save());
    // The title's bytes are not yet in the main file, only in the log.
    ASSERT_FALSE(readAll(storePath()).contains(title.toUtf8())) << "the save is still in the log alone";
    // mergeLogAhead starts the merge; the loop then waits until the file holds the title.
    store->mergeLogAhead();
    EXPECT_TRUE(pumpUntil([&] { return readAll(storePath()).contains(title.toUtf8()); }));
}

TEST(ObjectIDs, UriRoundTripAndForeignStores)
{
    auto store = openStore();
    auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    ManagedObjectPtr node = context->insertNewObjectForEntityForName(QStringLiteral("SmartFolder"));
    const ObjectID id = node->objectID();
    // The URI holds the store identifier, the entity, and p followed by the key.
    const QUrl uri = id.uriRepresentation();
    EXPECT_TRUE(uri.toString().startsWith(
        QStringLiteral("x-coredata://") + store->identifier() + QStringLiteral("/SmartFolder/p")));
    EXPECT_EQ(ObjectID::fromURI(uri), id);
    EXPECT_EQ(id.uriString(), uri.toString());
    // Resolving the URI gives back the very object held by the context.
    EXPECT_EQ(context->objectWithID(ObjectID::fromURI(uri)), node);
    ASSERT_TRUE(context->save());

    auto other = openStore(storePath(QStringLiteral("second.db")));
    auto otherContext = ManagedObjectContext::create(ConcurrencyType::MainQueue, other);
    otherContext->insertNewObjectForEntityForName(QStringLiteral("SmartFolder"));
    ASSERT_TRUE(otherContext->save());
    // An ID from the first store resolves to nothing in the second, though both hold a
    // SmartFolder.
    EXPECT_EQ(otherContext->objectWithID(id), nullptr);
    EXPECT_EQ(otherContext->existingObjectWithID(id), nullptr);
}

TEST(ObjectIDs, MalformedUrisGiveNullIdentifiers)
{
    // Each text is malformed in one way: empty, no host, no key part, p with no digits, a zero
    // key, no p, another scheme, an extra segment, a space in the entity, and a key too large for
    // 64 bits.
    for (const char *text : {"", "x-coredata://", "x-coredata://abc/Tag", "x-coredata://abc/Tag/p",
             "x-coredata://abc/Tag/p0", "x-coredata://abc/Tag/7", "http://abc/Tag/p7", "x-coredata://abc/Tag/p7/extra",
             "x-coredata://abc/Ta g/p7", "x-coredata://abc/Tag/p99999999999999999999"})
        EXPECT_TRUE(ObjectID::fromURI(QUrl(QString::fromUtf8(text))).isNull()) << text;
}

TEST(ObjectIDs, PermanentFromInsertionAndNeverReused)
{
    // unsaved belongs to a record that is never saved before its store closes.
    ObjectID unsaved;
    ObjectID saved;
    {
        auto store = openStore();
        auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
        ManagedObjectPtr tag = context->insertNewObjectForEntityForName(QStringLiteral("Tag"));
        saved = tag->objectID();
        ASSERT_TRUE(context->save());
        EXPECT_EQ(tag->objectID(), saved);
        unsaved = context->insertNewObjectForEntityForName(QStringLiteral("Tag"))->objectID();
    }
    auto store = openStore();
    auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    ManagedObjectPtr fresh = context->insertNewObjectForEntityForName(QStringLiteral("Tag"));
    // The reopened store hands out a key above the unsaved record's, so a key once given out is
    // not reused even if it never reached the file.
    EXPECT_GT(fresh->objectID().primaryKey, unsaved.primaryKey);
    // The saved record is found; the unsaved one was never written and is not.
    EXPECT_NE(context->objectWithID(saved), nullptr);
    EXPECT_EQ(context->objectWithID(unsaved), nullptr);
}

TEST(ObjectIDs, RemovedRecordsGiveNil)
{
    auto store = openStore();
    auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    ManagedObjectPtr tag = context->insertNewObjectForEntityForName(QStringLiteral("Tag"));
    const ObjectID id = tag->objectID();
    ASSERT_TRUE(context->save());
    context->deleteObject(tag.get());
    // A record deleted in the context resolves to nothing at once, before the save.
    EXPECT_EQ(context->objectWithID(id), nullptr);
    ASSERT_TRUE(context->save());
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    EXPECT_EQ(fresh->existingObjectWithID(id), nullptr);
    // The same key under another entity must not find a record either.
    ObjectID wrongEntity = id;
    wrongEntity.entity = QStringLiteral("Node");
    EXPECT_EQ(fresh->existingObjectWithID(wrongEntity), nullptr);
}

} // namespace
} // namespace storetest
