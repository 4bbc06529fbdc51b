/*
 * Checks that managed-object contexts over a SQLite store give the same answers whether changes
 * are pending or already saved. The scenarios cover nested child contexts, merges of other
 * contexts' saves, deletion rules, object identifiers and key allocation across reopenings,
 * refused or locked saves, and concurrent writers. Each scenario builds records through the
 * StoreTest fixture's context and store, changes them in one or more contexts, and saves in a
 * fixed order. It then compares what each context reports against a fresh context on the store.
 * The file helpers also read the SQLite file over separate connections, so the final state is
 * checked independently of any context's caches.
 */
#include "StoreFixture.h"

#include "platform/foundation/Dispatch.h"

#include <QDateTime>
#include <QFile>

#include <atomic>
#include <set>

namespace storetest {
namespace {

namespace dispatch = platform::dispatch;

// Entity name of the documents every case queries; the raw SQL below reads its rows from t_Doc and
// its tag links from j_Doc_tags.
const QString doc = QStringLiteral("Doc");

// Builds a timestamp at noon UTC, n days after a fixed base day, so timestamps order exactly as
// their n values do; day(-3) sorts before every day(n) with n >= 0.
QDateTime day(int n)
{
    // QDate::addDays accepts negative n, which the tests use to move a date before all seeded
    // ones.
    return QDateTime(QDate(2020, 1, 1).addDays(n), QTime(12, 0), Qt::UTC);
}

// Reads the store's file through a connection of its own, so the answer is
// what SQLite holds, not what any context believes.
qint64 sqlCount(const QString &path, const QString &sql)
{
    // A separate read-only handle sees only committed data, never the context's pending state.
    sqlite3 *db = nullptr;
    // Even when the open fails, SQLite usually hands back a handle, so the error message below can
    // still be read from db.
    EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    // Stays -1 when the statement cannot be prepared or yields no row, so a broken query never
    // passes as a zero count.
    qint64 count = -1;
    // Only the first column of the first row is read, so every query given here must be a single
    // scalar count.
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int64(statement, 0);
    else
        ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(db);
    // sqlite3_finalize and sqlite3_close accept null pointers, so cleanup runs the same way on the
    // failure paths.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

// Runs raw SQL on the store file behind every context's back, for example to delete rows or to
// install and drop triggers; returns whether it succeeded and records a test failure otherwise.
bool sqlExec(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // The store's own connection may hold a lock at this moment; waiting up to ten seconds lets
    // the statement go through instead of failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 10000);
    const bool ok = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    EXPECT_TRUE(ok) << sql.toStdString() << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return ok;
}

// Join rows or foreign keys that point at records no longer stored.
qint64 danglingReferences(const QString &path)
{
    // Adds up five orphan counts into one number, so 0 means no link-table row and no foreign-key
    // column anywhere refers to a missing row. A join row counts once even if both of its ends are
    // missing, because the two tests are joined by OR.
    return sqlCount(path,
        QStringLiteral(
            "SELECT (SELECT count(*) FROM j_Doc_tags WHERE src NOT IN (SELECT pk FROM t_Doc)"
            " OR dst NOT IN (SELECT pk FROM t_Tag))"
            " + (SELECT count(*) FROM t_Doc WHERE r_node IS NOT NULL AND r_node NOT IN (SELECT pk FROM t_Node))"
            " + (SELECT count(*) FROM t_Doc WHERE r_metadata IS NOT NULL"
            "    AND r_metadata NOT IN (SELECT pk FROM t_Meta))"
            " + (SELECT count(*) FROM t_Meta WHERE r_doc IS NOT NULL AND r_doc NOT IN (SELECT pk FROM t_Doc))"
            " + (SELECT count(*) FROM t_Node WHERE r_parent IS NOT NULL"
            "    AND r_parent NOT IN (SELECT pk FROM t_Node))"));
}

// Creates an unsaved object in the given context and sets each value by key. QVariantMap iterates
// in key order, so the setters run alphabetically by key rather than in the order the map was
// written.
ManagedObjectPtr insertInto(ManagedObjectContext &context, const QString &entity, const QVariantMap &values = {})
{
    ManagedObjectPtr object = context.insertNewObjectForEntityForName(entity);
    for (auto it = values.begin(); it != values.end(); ++it)
        object->setValueForKey(it.value(), it.key());
    return object;
}

// Expects exactly one document with the given title and records a failure otherwise, but still
// returns the first match or nullptr, so the test keeps running.
ManagedObjectPtr byTitle(ManagedObjectContext &context, const QString &title)
{
    FetchResult result = context.executeFetchRequest(request(doc, where(QStringLiteral("title == %@"), {title})));
    EXPECT_EQ(result.objects.size(), 1u) << title.toStdString();
    return result.objects.empty() ? nullptr : result.objects.front();
}

// Unlike byTitle this does not check how many tags match; it returns the first match, or nullptr
// when none does.
ManagedObjectPtr tagNamed(ManagedObjectContext &context, const QString &name)
{
    FetchResult result
        = context.executeFetchRequest(request(QStringLiteral("Tag"), where(QStringLiteral("name == %@"), {name})));
    return result.objects.empty() ? nullptr : result.objects.front();
}

// ------------------------------------------------------------ overlays

// One fetch whose answer must not depend on whether the changes are still
// pending in a context (at any depth) or already in the store.
struct ViewCase {
    // Used as the SCOPED_TRACE label, so a mismatch names the case that failed.
    const char *name;
    // Predicate format; an empty string means the fetch has no predicate at all (see viewOf).
    QString format;
    // Values substituted for the %@ placeholders in format, in order.
    QVariantList arguments;
    std::vector<SortDescriptor> sorts;
    // 0 means no limit; viewOf also resets limit and offset to 0 to get the unwindowed count.
    int limit = 0;
    int offset = 0;
};

// expectSameViews pairs views by index into this list, so the order must stay the same across
// calls. The cases mix windows with and without a sort, sorts through to-one hops
// (metadata.opened, node.title) and to-many predicates (ANY, NONE, @count). Any change that moves
// a record across a predicate or a sort position therefore shows up in at least one case.
std::vector<ViewCase> viewCases()
{
    // Two seeded documents have no opened date, so both directions of this sort also check where
    // missing values land.
    const SortDescriptor byOpened {QStringLiteral("metadata.opened"), true};
    const SortDescriptor byOpenedDown {QStringLiteral("metadata.opened"), false};
    // The third field is set here and only here among the named descriptors; the cases named
    // 'folded' use it.
    const SortDescriptor byTitleFolded {QStringLiteral("title"), true, true};
    const SortDescriptor bySizeDown {QStringLiteral("size"), false};
    const SortDescriptor byNodeTitle {QStringLiteral("node.title"), true};
    // Case one has no predicate, sort or window and lists every document.
    return {
        {"everything", {}, {}, {}},
        {"window without order", QStringLiteral("size > 5"), {}, {}, 3, 1},
        {"size descending", QStringLiteral("size > 5"), {}, {bySizeDown}, 4},
        {"opened ascending", {}, {}, {byOpened}, 4},
        {"opened descending windowed", {}, {}, {byOpenedDown}, 3, 2},
        {"title folded", {}, {}, {byTitleFolded}, 5, 2},
        {"title folded descending", QStringLiteral("isTrash == NO"), {}, {{QStringLiteral("title"), false, true}}, 6},
        {"node title then size", {}, {}, {byNodeTitle, bySizeDown}, 6, 1},
        {"opened after", QStringLiteral("metadata.opened > %@"), {day(5)}, {byTitleFolded}},
        {"comment hop", QStringLiteral("metadata.comment CONTAINS[c] 'x'"), {}, {}},
        {"node title", QStringLiteral("node.title == 'Inbox'"), {}, {byTitleFolded}},
        {"any tag", QStringLiteral("ANY tags.name == 'red'"), {}, {byTitleFolded}},
        {"no tag blue", QStringLiteral("NONE tags.name == 'blue'"), {}, {}},
        {"tag count", QStringLiteral("tags.@count >= 2"), {}, {bySizeDown}, 3},
        {"any tag limited", QStringLiteral("ANY tags.name == 'red' AND isTrash == NO"), {}, {byOpened}, 2, 1},
    };
}

struct View {
    // Titles of the fetched objects in fetch order, which carries the sort and window.
    QStringList titles;
    // -1 until viewOf fills it, so an unfilled View never compares equal to a real count of 0.
    qint64 count = -1;
    qint64 windowedCount = -1;
    std::vector<ObjectID> ids;
    // Each entry is "isTrash/node.title" as built in viewOf.
    QStringList distinctRows; // windowed distinct dictionaries
};

// Asks one context the same question four ways: objects, the windowed count, object IDs and
// distinct dictionaries. It then asks for the unwindowed total. This way the overlay of pending
// changes is exercised on every result type, not just on object fetches.
View viewOf(ManagedObjectContext &context, const ViewCase &c)
{
    // A null predicate rather than an empty one, since an empty format would not parse as a
    // predicate.
    FetchRequest fetch = request(doc, c.format.isEmpty() ? nullptr : where(c.format, c.arguments));
    fetch.sortDescriptors = c.sorts;
    fetch.fetchLimit = c.limit;
    fetch.fetchOffset = c.offset;
    View view;
    view.titles = titles(context.executeFetchRequest(fetch).objects);
    view.windowedCount = context.countForFetchRequest(fetch);
    // Copied before the window is cleared below, so the IDs and dictionaries come from the same
    // limited, offset window as the titles.
    FetchRequest ids = fetch;
    ids.resultType = FetchResultType::ObjectID;
    view.ids = context.executeFetchRequest(ids).objectIDs;
    FetchRequest rows = fetch;
    rows.resultType = FetchResultType::Dictionary;
    // One attribute and one to-one key path, so distinct rows collapse documents that share a
    // trash flag and a folder title.
    rows.propertiesToFetch = {QStringLiteral("isTrash"), QStringLiteral("node.title")};
    rows.returnsDistinctResults = true;
    // A bool QVariant converts to "true" or "false", and a missing folder converts to an empty
    // string. For example, a non-trash document in Inbox becomes "false/Inbox".
    for (const QVariantMap &row : context.executeFetchRequest(rows).dictionaries)
        view.distinctRows.append(row.value(QStringLiteral("isTrash")).toString() + QLatin1Char('/')
            + row.value(QStringLiteral("node.title")).toString());
    // Clearing the window only after the copies above makes count the total number of matches,
    // which expectSameViews compares across contexts.
    fetch.fetchLimit = 0;
    fetch.fetchOffset = 0;
    view.count = context.countForFetchRequest(fetch);
    return view;
}

// One View per entry of viewCases, in the same order, as expectSameViews requires.
std::vector<View> viewsOf(ManagedObjectContext &context)
{
    std::vector<View> views;
    for (const ViewCase &c : viewCases())
        views.push_back(viewOf(context, c));
    return views;
}

class EdgeCaseOverlay : public StoreTest {
protected:
    // Twelve documents of mixed case, sizes, dates (two without), comments,
    // two folders and three tags, all saved.
    void SetUp() override
    {
        // The base fixture must run first; it provides context, store and insert used below.
        StoreTest::SetUp();
        // The two folder titles differ in initial case, so case-sensitive and case-folded title
        // sorts can order them differently.
        ManagedObjectPtr inbox = insert(QStringLiteral("Node"), {{QStringLiteral("title"), QStringLiteral("Inbox")}});
        ManagedObjectPtr archive
            = insert(QStringLiteral("Node"), {{QStringLiteral("title"), QStringLiteral("archive")}});
        std::vector<ManagedObjectPtr> tags;
        for (const char *name : {"red", "blue", "green"})
            tags.push_back(insert(QStringLiteral("Tag"), {{QStringLiteral("name"), QString::fromUtf8(name)}}));
        // Twelve names with mixed initial case and one accented initial, so folded and unfolded
        // sorts on title disagree.
        const QStringList names {QStringLiteral("alpha"), QStringLiteral("Bravo"), QStringLiteral("charlie"),
            QStringLiteral("Delta"), QStringLiteral("écho"), QStringLiteral("Foxtrot"), QStringLiteral("golf"),
            QStringLiteral("HOTEL"), QStringLiteral("india"), QStringLiteral("Juliet"), QStringLiteral("kilo"),
            QStringLiteral("Lima")};
        // Seeded values: size (i*7)%12 gives 0,7,2,9,4,11,6,1,8,3,10,5, a permutation of 0..11, so
        // size sorts have no ties. isTrash is true only for i=4 (écho) and i=9 (Juliet).
        for (int i = 0; i < names.size(); ++i) {
            ManagedObjectPtr d = insert(doc,
                {{QStringLiteral("title"), names[i]}, {QStringLiteral("size"), (i * 7) % 12},
                    {QStringLiteral("isTrash"), i % 5 == 4}});
            // The comment contains 'X' for i = 0, 3, 6 and 9 (alpha, Delta, golf, Juliet), which
            // the case-insensitive 'comment hop' case matches.
            ManagedObjectPtr meta = insert(QStringLiteral("Meta"),
                {{QStringLiteral("comment"), i % 3 == 0 ? QStringLiteral("X marks") : QStringLiteral("plain")}});
            // Skips i = 5 and i = 11 (Foxtrot, Lima), the two documents without an opened date.
            // The others get day((i*5)%12), for example i=1 gives day(5) and i=7 gives day(11).
            if (i % 6 != 5)
                meta->setValueForKey(day((i * 5) % 12), QStringLiteral("opened"));
            d->setObjectForKey(meta.get(), QStringLiteral("metadata"));
            // Odd i files into Inbox and even i into archive.
            d->setObjectForKey((i % 2 ? inbox : archive).get(), QStringLiteral("node"));
            // Tag t is added unless (i+t)%3 == 0, so each document gets exactly two of the three
            // tags. i%3==0 gets blue and green, i%3==1 gets red and blue, and i%3==2 gets red and
            // green.
            for (size_t t = 0; t < tags.size(); ++t) {
                if ((i + int(t)) % 3 != 0)
                    d->addObject(QStringLiteral("tags"), tags[t].get());
            }
        }
        // Everything seeded is in the store before any case starts, so later changes are pending
        // on top of saved data.
        ASSERT_TRUE(context->save());
    }

    // Changes that move records in and out of every case's predicate and
    // order: through their own attributes, through to-one hops (the related
    // record changes, the document does not) and through to-many members.
    static void changeInMain(ManagedObjectContext &main)
    {
        // Size 9 puts the new record inside the 'size > 5' cases.
        insertInto(main, doc, {{QStringLiteral("title"), QStringLiteral("main new")}, {QStringLiteral("size"), 9}});
        // A rename changes the document's place in both the folded and the unfolded title sorts.
        byTitle(main, QStringLiteral("alpha"))->setValueForKey(QStringLiteral("Alpha two"), QStringLiteral("title"));
        main.deleteObject(byTitle(main, QStringLiteral("Bravo")).get());
        // Lima had no opened date; day(-3) now makes it the earliest, although only its metadata
        // record changes.
        byTitle(main, QStringLiteral("Lima"))
            ->objectForKey(QStringLiteral("metadata"))
            ->setValueForKey(day(-3), QStringLiteral("opened"));
        // After the rename, documents that had green but not red (alpha, Delta, golf, Juliet)
        // match "ANY tags.name == 'red'" without any change to the documents themselves.
        tagNamed(main, QStringLiteral("green"))->setValueForKey(QStringLiteral("red"), QStringLiteral("name"));
    }

    static void changeInChild(ManagedObjectContext &child)
    {
        // The new document's metadata is also new and unsaved: opened day(1) and a comment
        // containing 'x', so it enters the date, comment and tag cases at once.
        ManagedObjectPtr fresh = insertInto(
            child, doc, {{QStringLiteral("title"), QStringLiteral("child new")}, {QStringLiteral("size"), 11}});
        ManagedObjectPtr meta = insertInto(child, QStringLiteral("Meta"),
            {{QStringLiteral("opened"), day(1)}, {QStringLiteral("comment"), QStringLiteral("xylophone")}});
        fresh->setObjectForKey(meta.get(), QStringLiteral("metadata"));
        fresh->addObject(QStringLiteral("tags"), tagNamed(child, QStringLiteral("red")).get());
        // charlie goes from size 2 to 1 and kilo from 10 to 30, moving both within the size sorts;
        // kilo also stays inside 'size > 5'.
        byTitle(child, QStringLiteral("charlie"))->setValueForKey(1, QStringLiteral("size"));
        byTitle(child, QStringLiteral("kilo"))->setValueForKey(30, QStringLiteral("size"));
        // Delta was saved in the store, so the deletion is pending only in this child.
        child.deleteObject(byTitle(child, QStringLiteral("Delta")).get());
        // golf's opened date moves from day(6) to day(40), past every other date.
        byTitle(child, QStringLiteral("golf"))
            ->objectForKey(QStringLiteral("metadata"))
            ->setValueForKey(day(40), QStringLiteral("opened"));
        // 'boxed' contains an 'x', so india newly matches the case-insensitive comment case.
        byTitle(child, QStringLiteral("india"))
            ->objectForKey(QStringLiteral("metadata"))
            ->setValueForKey(QStringLiteral("boxed"), QStringLiteral("comment"));
        // HOTEL (i=7) held red and blue; after these two lines it holds blue only, since adding a
        // member it already has leaves the set unchanged.
        ManagedObjectPtr hotel = byTitle(child, QStringLiteral("HOTEL"));
        hotel->removeObject(QStringLiteral("tags"), tagNamed(child, QStringLiteral("red")).get());
        hotel->addObject(QStringLiteral("tags"), tagNamed(child, QStringLiteral("blue")).get());
        // Renaming the tag moves every blue-tagged document into 'NONE tags.name == blue', again
        // with no document changed.
        tagNamed(child, QStringLiteral("blue"))->setValueForKey(QStringLiteral("navy"), QStringLiteral("name"));
    }

    static void changeInGrandchild(ManagedObjectContext &grandchild)
    {
        // The new document has no size, metadata or folder, so it tests missing values in every
        // sort and key-path predicate.
        insertInto(grandchild, doc, {{QStringLiteral("title"), QStringLiteral("grand new")}});
        // Deletes a record that exists only as a pending insert in the parent child context; it
        // must vanish from every level above once saved.
        grandchild.deleteObject(byTitle(grandchild, QStringLiteral("child new")).get());
        // Juliet is odd-indexed, so this renames the shared Inbox folder. Every odd-indexed
        // document leaves 'node.title == Inbox' and moves in the node-title sort.
        byTitle(grandchild, QStringLiteral("Juliet"))
            ->objectForKey(QStringLiteral("node"))
            ->setValueForKey(QStringLiteral("Aardvark"), QStringLiteral("title"));
        // Pushes the record main inserted out of the 'isTrash == NO' cases.
        byTitle(grandchild, QStringLiteral("main new"))->setValueForKey(true, QStringLiteral("isTrash"));
        // Deleting a tag removes it from its documents' to-many sets, which changes the tag-count
        // and tag-name cases.
        grandchild.deleteObject(tagNamed(grandchild, QStringLiteral("navy")).get());
    }
};

// Checks each view two ways. The windowed count and the ID count must agree with that view's own
// titles, so a context must be consistent with itself. Titles, total count and distinct rows must
// match the expected view. Both vectors must come from viewsOf.
void expectSameViews(const std::vector<View> &seen, const std::vector<View> &expected, const char *where)
{
    const std::vector<ViewCase> cases = viewCases();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::string(where) + ": " + cases[i].name);
        // The titles are joined into one string, so a failure prints the whole order of both
        // sides.
        EXPECT_EQ(seen[i].titles.join(QStringLiteral(", ")).toStdString(),
            expected[i].titles.join(QStringLiteral(", ")).toStdString());
        EXPECT_EQ(seen[i].windowedCount, qint64(seen[i].titles.size()));
        EXPECT_EQ(seen[i].ids.size(), size_t(seen[i].titles.size()));
        EXPECT_EQ(seen[i].count, expected[i].count);
        EXPECT_EQ(seen[i].distinctRows, expected[i].distinctRows);
    }
}

// Pending changes three levels deep answer every fetch and count exactly as
// the store does once they are all saved.
TEST_F(EdgeCaseOverlay, PendingChangesAtEveryDepthAnswerAsTheStoreWill)
{
    // Main's changes come before the children exist, so both children start on top of main's
    // pending state.
    changeInMain(*context);
    auto child = ManagedObjectContext::createChild(context);
    auto grandchild = ManagedObjectContext::createChild(child);
    // inChildAfter is captured after the grandchild's save has reached the child; inChildBefore is
    // never filled.
    std::vector<View> inGrandchild, inChildAfter, inChildBefore;
    // A child context is used only inside its own performAndWait.
    child->performAndWait([&] { changeInChild(*child); });
    grandchild->performAndWait([&] {
        changeInGrandchild(*grandchild);
        // Views are taken before each save at every depth, so they reflect pending overlays, not
        // the store.
        inGrandchild = viewsOf(*grandchild);
        EXPECT_TRUE(grandchild->save());
    });
    child->performAndWait([&] {
        inChildAfter = viewsOf(*child);
        EXPECT_TRUE(child->save());
    });
    // By now both saves have pushed everything into main, but nothing has reached the store yet.
    const std::vector<View> inMain = viewsOf(*context);
    ASSERT_TRUE(context->save());
    // Taken after the save, so main's cached objects must agree with the rows it just wrote.
    const std::vector<View> inMainSaved = viewsOf(*context);
    // A new context with nothing pending, so its answers come from the store alone and serve as
    // the reference.
    auto reader = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    const std::vector<View> stored = viewsOf(*reader);

    expectSameViews(inGrandchild, stored, "grandchild");
    expectSameViews(inChildAfter, stored, "child");
    expectSameViews(inMain, stored, "main");
    expectSameViews(inMainSaved, stored, "main after saving");
    // Cascade and nullify work across three levels must not leave orphaned rows once everything is
    // stored.
    EXPECT_EQ(danglingReferences(store->path()), 0);
}

// Only records reached through key paths change (dates and comments of the
// metadata, a folder's title, a tag's name), not one document: the store's
// order and matches of the documents are stale here, so the context must not
// take them, windows included.
TEST_F(EdgeCaseOverlay, ChangesOfRelatedRecordsAloneMoveRecordsInOrderAndMatch)
{
    // Each change touches only a related record. Lima gains the earliest date, alpha loses its
    // date, india's comment gains an 'x', Juliet's folder (Inbox) is renamed, and blue becomes a
    // second 'red'.
    auto relatedOnly = [](ManagedObjectContext &c) {
        byTitle(c, QStringLiteral("Lima"))
            ->objectForKey(QStringLiteral("metadata"))
            ->setValueForKey(day(-3), QStringLiteral("opened"));
        // An invalid QVariant clears the date, moving alpha into the group without a date.
        byTitle(c, QStringLiteral("alpha"))
            ->objectForKey(QStringLiteral("metadata"))
            ->setValueForKey(QVariant(), QStringLiteral("opened"));
        byTitle(c, QStringLiteral("india"))
            ->objectForKey(QStringLiteral("metadata"))
            ->setValueForKey(QStringLiteral("boxed"), QStringLiteral("comment"));
        byTitle(c, QStringLiteral("Juliet"))
            ->objectForKey(QStringLiteral("node"))
            ->setValueForKey(QStringLiteral("Aardvark"), QStringLiteral("title"));
        tagNamed(c, QStringLiteral("blue"))->setValueForKey(QStringLiteral("red"), QStringLiteral("name"));
    };
    auto child = ManagedObjectContext::createChild(context);
    std::vector<View> inChild;
    child->performAndWait([&] {
        relatedOnly(*child);
        // Guards the premise: if any document were updated, the store's stale matches would not be
        // what is being tested.
        for (ManagedObjectPtr &changed : child->updatedObjects())
            EXPECT_NE(changed->entityName(), doc);
        inChild = viewsOf(*child);
        EXPECT_TRUE(child->save());
    });
    // Main now holds the child's changes as its own pending changes, one level up.
    const std::vector<View> inMain = viewsOf(*context);
    ASSERT_TRUE(context->save());
    auto reader = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    const std::vector<View> stored = viewsOf(*reader);
    expectSameViews(inChild, stored, "child");
    expectSameViews(inMain, stored, "main");
}

// ------------------------------------------------------------ merging

class EdgeCaseMerge : public StoreTest {
protected:
    void SetUp() override
    {
        // Three documents of size 1, one tag and one folder, all saved before the worker exists.
        StoreTest::SetUp();
        for (const char *title : {"one", "two", "three"})
            insert(doc, {{QStringLiteral("title"), QString::fromUtf8(title)}, {QStringLiteral("size"), 1}});
        insert(QStringLiteral("Tag"), {{QStringLiteral("name"), QStringLiteral("red")}});
        insert(QStringLiteral("Node"), {{QStringLiteral("title"), QStringLiteral("folder")}});
        ASSERT_TRUE(context->save());
        // A separate context on the store, not a child of context, so its saves reach this context
        // only through an explicit merge.
        worker = ManagedObjectContext::create(ConcurrencyType::PrivateQueue, store);
    }

    // Runs `work` in the worker, saves it there and merges the save here;
    // what the save posted.
    ChangeSet inWorker(const std::function<void()> &work)
    {
        // Stays default-constructed if no save notification from the worker is seen.
        ChangeSet changes;
        auto token = platform::NotificationCenter::defaultCenter().addObserver(
            this, ManagedObjectContextDidSaveNotification, [&](const platform::Notification &notification) {
                ChangeSet saved = ChangeSet::fromNotification(notification);
                // Every context's save posts the same notification, so only the worker's is kept.
                if (saved.context == worker.get())
                    changes = saved;
            });
        // The work and the save run on the worker's own queue, and this call blocks until both
        // finish.
        worker->performAndWait([&] {
            work();
            EXPECT_TRUE(worker->save());
        });
        // Removed before returning, so the observer never refers to the local changes after this
        // call ends.
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        // Merging the collected change set into the main context is the step under test, and
        // callers assert its effects next.
        context->mergeChangesFromContextDidSave(changes);
        return changes;
    }

    ManagedObjectPtr workerDoc(const QString &title) { return byTitle(*worker, title); }

    // Created in SetUp after the initial save, so the worker sees the three documents, the tag and
    // the folder.
    std::shared_ptr<ManagedObjectContext> worker;
};

// This context changed a record, also to point at it and link it; another
// deleted it. After the merge nothing here brings it, or a reference to it,
// back.
TEST_F(EdgeCaseMerge, DeletionElsewhereOfARecordChangedHere)
{
    // Before the worker runs, this context renames one, links one to red from the tag's side,
    // files two in the folder and tags two with red. Each of these records or links is then
    // deleted by the worker.
    ManagedObjectPtr one = byTitle(*context, QStringLiteral("one"));
    ManagedObjectPtr two = byTitle(*context, QStringLiteral("two"));
    ManagedObjectPtr red = tagNamed(*context, QStringLiteral("red"));
    // SetUp inserts exactly one Node, so front() is the folder.
    ManagedObjectPtr folder = fetch(request(QStringLiteral("Node"))).front();
    one->setValueForKey(QStringLiteral("one changed"), QStringLiteral("title"));
    red->addObject(QStringLiteral("docs"), one.get());
    two->setObjectForKey(folder.get(), QStringLiteral("node"));
    two->addObject(QStringLiteral("tags"), red.get());

    inWorker([&] {
        worker->deleteObject(workerDoc(QStringLiteral("one")).get());
        worker->deleteObject(tagNamed(*worker, QStringLiteral("red")).get());
        worker->deleteObject(worker->executeFetchRequest(request(QStringLiteral("Node"))).objects.front().get());
    });
    // The merge must drop the changed object itself, not only its references.
    EXPECT_EQ(context->existingObjectWithID(one->objectID()), nullptr);
    // Two rather than three: one's pending rename must not resurrect it in counts.
    EXPECT_EQ(context->countForFetchRequest(request(doc)), 2);
    EXPECT_EQ(context->countForFetchRequest(request(doc, where(QStringLiteral("ANY tags.name == 'red'")))), 0);
    // Both of two's references pointed at records now deleted, so they must be nulled out rather
    // than saved as dangling links.
    EXPECT_TRUE(two->objectsForKey(QStringLiteral("tags")).empty());
    EXPECT_EQ(two->objectForKey(QStringLiteral("node")), nullptr);
    EXPECT_TRUE(context->save());
    // The store must hold two documents after this context saves its remaining changes.
    EXPECT_EQ(sqlCount(store->path(), QStringLiteral("SELECT count(*) FROM t_Doc")), 2);
    EXPECT_EQ(danglingReferences(store->path()), 0);
}

// No other context can hold a record before its save, so a save that only
// inserts gives the others nothing to take in (a list of every record of a
// large import would be carried for nothing); they find the records all the
// same.
TEST_F(EdgeCaseMerge, AnInsertOnlySaveGivesOthersNothingToTakeIn)
{
    // Two new documents are saved by the worker, and nothing is updated or deleted.
    const ChangeSet changes = inWorker([&] {
        for (const char *title : {"four", "five"})
            worker->insertNewObjectForEntityForName(doc)->setValueForKey(
                QString::fromUtf8(title), QStringLiteral("title"));
    });
    EXPECT_TRUE(changes.isEmpty());
    // The change set still names its source context even though it is empty.
    EXPECT_EQ(changes.context, worker.get());
    EXPECT_TRUE(byTitle(*context, QStringLiteral("five")));
    // 3 seeded documents plus the worker's 2 give 5, found through a fetch from the store.
    EXPECT_EQ(context->countForFetchRequest(request(doc)), 5);
}

// This context deleted a record another one changed: the deletion stands.
TEST_F(EdgeCaseMerge, UpdateElsewhereOfARecordDeletedHere)
{
    // The ID is kept because the object is deleted in this context before the merge.
    ManagedObjectPtr one = byTitle(*context, QStringLiteral("one"));
    const ObjectID id = one->objectID();
    context->deleteObject(one.get());
    // The worker's save writes size 7 to the store, so the store now disagrees with this context's
    // pending deletion.
    inWorker([&] { workerDoc(QStringLiteral("one"))->setValueForKey(7, QStringLiteral("size")); });
    EXPECT_TRUE(one->isDeleted());
    EXPECT_EQ(context->existingObjectWithID(id), nullptr);
    // The store row has size 7 until this context saves, so a count of 0 shows pending deletions
    // filter store answers.
    EXPECT_EQ(context->countForFetchRequest(request(doc, where(QStringLiteral("size == 7")))), 0);
    EXPECT_EQ(titles(fetch(request(doc))), (QStringList {QStringLiteral("two"), QStringLiteral("three")}));
    EXPECT_TRUE(context->save());
    // Three seeded minus the deleted one.
    EXPECT_EQ(sqlCount(store->path(), QStringLiteral("SELECT count(*) FROM t_Doc")), 2);
}

// Many records changed alike are written together, runs of other changes
// between them one by one; records deleted underneath the context, in a
// run or alone, stay deleted and the others are all written.
TEST_F(EdgeCaseMerge, AlikeUpdatesAreWrittenTogetherAndSkipDeletedRecords)
{
    // 60 extra documents are saved, then all are set to size 7, so the save has many records
    // changed alike.
    std::vector<ManagedObjectPtr> docs;
    for (int i = 0; i < 60; ++i)
        docs.push_back(insert(doc, {{QStringLiteral("title"), QStringLiteral("d%1").arg(i)}}));
    ASSERT_TRUE(context->save());
    for (const ManagedObjectPtr &document : docs)
        document->setValueForKey(7, QStringLiteral("size"));
    // Documents 5 and 50 also get a second changed property, which breaks up the otherwise uniform
    // run of updates.
    for (int i : {5, 50})
        docs[size_t(i)]->setValueForKey(QStringLiteral("renamed"), QStringLiteral("title"));
    const auto pkOf = [&docs](int i) { return QString::number(docs[size_t(i)]->objectID().primaryKey); };
    // Deletes 20 and 30 (inside the uniform run) and 55 (after the last renamed record) straight
    // from SQLite. The context still believes all three exist.
    ASSERT_TRUE(sqlExec(
        store->path(), QStringLiteral("DELETE FROM t_Doc WHERE pk IN (%1, %2, %3)").arg(pkOf(20), pkOf(30), pkOf(55))));
    EXPECT_TRUE(context->save());
    // 60 minus the three deleted rows leaves 57 with size 7; the deleted rows are not written
    // back.
    EXPECT_EQ(sqlCount(store->path(), QStringLiteral("SELECT count(*) FROM t_Doc WHERE a_size = 7")), 57);
    EXPECT_EQ(sqlCount(store->path(), QStringLiteral("SELECT count(*) FROM t_Doc WHERE a_title = 'renamed'")), 2);
    // The three size-1 rows are SetUp's documents, which this save did not touch.
    EXPECT_EQ(sqlCount(store->path(), QStringLiteral("SELECT count(*) FROM t_Doc WHERE a_size = 1")), 3);
}

// Both changed one record: each property goes to whoever wrote it last,
// to-many members included.
TEST_F(EdgeCaseMerge, LaterWriterWinsPerProperty)
{
    // path and rating are changed here and stay pending through the worker's save and the merge.
    ManagedObjectPtr two = byTitle(*context, QStringLiteral("two"));
    two->setValueForKey(QStringLiteral("main"), QStringLiteral("path"));
    two->setValueForKey(2.5, QStringLiteral("rating"));
    // The worker changes path (which this context also changed), size (which it did not) and tags.
    inWorker([&] {
        ManagedObjectPtr mine = workerDoc(QStringLiteral("two"));
        mine->setValueForKey(QStringLiteral("worker"), QStringLiteral("path"));
        mine->setValueForKey(40, QStringLiteral("size"));
        mine->addObject(QStringLiteral("tags"), tagNamed(*worker, QStringLiteral("red")).get());
    });
    // This context's path write came after the worker's, so it is kept, while the worker's size
    // and tag are taken in.
    EXPECT_EQ(two->valueForKey(QStringLiteral("path")).toString(), QStringLiteral("main"));
    EXPECT_EQ(two->valueForKey(QStringLiteral("size")).toLongLong(), 40);
    EXPECT_EQ(two->objectsForKey(QStringLiteral("tags")).size(), 1u);
    // The fetch must see the merged size and the pending path together on the same record.
    EXPECT_EQ(context->countForFetchRequest(request(doc, where(QStringLiteral("size == 40 AND path == 'main'")))), 1);
    ASSERT_TRUE(context->save());

    // A fresh context reads only the store, confirming the merged and pending values were both
    // written by the save.
    auto reader = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    ManagedObjectPtr stored = byTitle(*reader, QStringLiteral("two"));
    EXPECT_EQ(stored->valueForKey(QStringLiteral("path")).toString(), QStringLiteral("main"));
    EXPECT_EQ(stored->valueForKey(QStringLiteral("size")).toLongLong(), 40);
    EXPECT_DOUBLE_EQ(stored->valueForKey(QStringLiteral("rating")).toDouble(), 2.5);
    EXPECT_EQ(stored->objectsForKey(QStringLiteral("tags")).size(), 1u);
}

// ------------------------------------------------------------ deletion rules

using EdgeCaseDeletion = StoreTest;

// Builds root > branch > (saved) and leaf > smart (unsaved) in the parent chain, and files
// documents in branch and leaf. Deleting root must reach every node through the parent
// relationship, including unsaved ones, and nullify the documents' folder links. Deleting a tag
// and a tagged document must leave no join rows.
TEST_F(EdgeCaseDeletion, CascadeReachesUnsavedChildrenAndNullifyLeavesNoJoinRows)
{
    ManagedObjectPtr root = insert(QStringLiteral("Node"), {{QStringLiteral("title"), QStringLiteral("root")}});
    ManagedObjectPtr branch = insert(QStringLiteral("Node"), {{QStringLiteral("title"), QStringLiteral("branch")}});
    // The parent link from branch to root is the only path by which deleting root reaches branch
    // and everything under it.
    branch->setObjectForKey(root.get(), QStringLiteral("parent"));
    ManagedObjectPtr keep = insert(QStringLiteral("Node"), {{QStringLiteral("title"), QStringLiteral("keep")}});
    ManagedObjectPtr filed = insert(doc, {{QStringLiteral("title"), QStringLiteral("filed")}});
    filed->setObjectForKey(branch.get(), QStringLiteral("node"));
    ManagedObjectPtr red = insert(QStringLiteral("Tag"), {{QStringLiteral("name"), QStringLiteral("red")}});
    ManagedObjectPtr tagged = insert(doc, {{QStringLiteral("title"), QStringLiteral("tagged")}});
    tagged->addObject(QStringLiteral("tags"), red.get());
    // red is linked to two documents, so deleting it must remove two join rows.
    filed->addObject(QStringLiteral("tags"), red.get());
    ASSERT_TRUE(context->save());

    // Unsaved: a leaf under the saved branch, a smart folder under that leaf.
    ManagedObjectPtr leaf = insert(QStringLiteral("Node"), {{QStringLiteral("title"), QStringLiteral("leaf")}});
    // leaf is not saved, so the cascade has to follow pending relationships, not only stored ones.
    leaf->setObjectForKey(branch.get(), QStringLiteral("parent"));
    ManagedObjectPtr smart
        = insert(QStringLiteral("SmartFolder"), {{QStringLiteral("title"), QStringLiteral("smart")}});
    smart->setObjectForKey(leaf.get(), QStringLiteral("parent"));
    ManagedObjectPtr unsavedDoc = insert(doc, {{QStringLiteral("title"), QStringLiteral("unsaved")}});
    unsavedDoc->setObjectForKey(leaf.get(), QStringLiteral("node"));

    // A single delete, so every other node must be reached by the cascade alone.
    ASSERT_TRUE(context->deleteObject(root.get()));
    for (const ManagedObjectPtr &node : {root, branch, leaf, smart})
        EXPECT_TRUE(node->isDeleted()) << node->valueForKey(QStringLiteral("title")).toString().toStdString();
    // Pending deletions and unsaved inserts that were deleted are both excluded from the fetch.
    EXPECT_EQ(titles(fetch(request(QStringLiteral("Node")))), (QStringList {QStringLiteral("keep")}));
    EXPECT_EQ(filed->objectForKey(QStringLiteral("node")), nullptr);
    // The unsaved document survives the deletion of its folder with no folder, as the saved one
    // does.
    EXPECT_EQ(unsavedDoc->objectForKey(QStringLiteral("node")), nullptr);
    ASSERT_TRUE(context->deleteObject(red.get()));
    EXPECT_TRUE(tagged->objectsForKey(QStringLiteral("tags")).empty());
    // filed still had a red link in the store, so deleting it must remove that join row as well.
    ASSERT_TRUE(context->deleteObject(filed.get()));
    ASSERT_TRUE(context->save());

    const QString path = store->path();
    // Only keep remains as a node row.
    EXPECT_EQ(sqlCount(path, QStringLiteral("SELECT count(*) FROM t_Node")), 1);
    // Zero join rows: red's two links are gone whether by the tag's deletion or filed's.
    EXPECT_EQ(sqlCount(path, QStringLiteral("SELECT count(*) FROM j_Doc_tags")), 0);
    EXPECT_EQ(sqlCount(path, QStringLiteral("SELECT count(*) FROM t_Doc WHERE r_node IS NOT NULL")), 0);
    EXPECT_EQ(danglingReferences(path), 0);
}

// ------------------------------------------------------------ identifiers

using EdgeCaseIdentifiers = StoreTest;

TEST_F(EdgeCaseIdentifiers, DeletedPurgedAndForeignIdentifiersGiveNil)
{
    // Three documents meet three ends: a second delete later, a normal saved delete, and a batch
    // delete. The SmartFolder tests URI round trips.
    ManagedObjectPtr pending = insert(doc, {{QStringLiteral("title"), QStringLiteral("pending delete")}});
    ManagedObjectPtr saved = insert(doc, {{QStringLiteral("title"), QStringLiteral("saved delete")}});
    ManagedObjectPtr purged = insert(doc, {{QStringLiteral("title"), QStringLiteral("purged")}});
    ManagedObjectPtr smart = insert(QStringLiteral("SmartFolder"), {{QStringLiteral("title"), QStringLiteral("s")}});
    ASSERT_TRUE(context->save());
    const ObjectID pendingID = pending->objectID(), savedID = saved->objectID(), purgedID = purged->objectID();
    const ObjectID smartID = smart->objectID();

    // Another context holds all of them before they go.
    auto other = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    // The other context holds each record before it is removed, so later lookups cannot be
    // answered from an empty cache.
    for (const ObjectID &id : {pendingID, savedID, purgedID})
        ASSERT_TRUE(other->existingObjectWithID(id));

    context->deleteObject(pending.get());
    context->deleteObject(saved.get());
    ASSERT_TRUE(context->save());
    // Deleting a second time through objectWithID of an ID already deleted and saved.
    context->deleteObject(context->objectWithID(pendingID).get());
    // The batch delete writes straight to the store; its change set is the only way other contexts
    // learn of it, hence the explicit merge below.
    const ChangeSet purge = context->executeBatchDelete(request(doc, where(QStringLiteral("title == 'purged'"))));
    ASSERT_EQ(purge.deleted.size(), 1u);
    other->mergeChangesFromContextDidSave(purge);

    // objectWithID, not only existingObjectWithID, must return nullptr for a record deleted and
    // saved here.
    EXPECT_EQ(context->objectWithID(savedID), nullptr);
    for (ManagedObjectContext *c : {context.get(), other.get()}) {
        // Both the executing context and the one that merged the purge must refuse the ID with
        // either call.
        EXPECT_EQ(c->existingObjectWithID(purgedID), nullptr);
        EXPECT_EQ(c->objectWithID(purgedID), nullptr);
    }
    // A context created after the deletions has no cache at all, so these answers come from the
    // store alone.
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    EXPECT_EQ(fresh->existingObjectWithID(purgedID), nullptr);
    EXPECT_EQ(fresh->existingObjectWithID(savedID), nullptr);

    // A second store file, whose objects carry a different store identifier.
    auto foreignStore = openStore(storePath(QStringLiteral("other.db")));
    ASSERT_TRUE(foreignStore);
    auto foreign = ManagedObjectContext::create(ConcurrencyType::MainQueue, foreignStore);
    ManagedObjectPtr foreignSmart = insertInto(*foreign, QStringLiteral("SmartFolder"));
    ASSERT_TRUE(foreign->save());
    // Guards the premise of the next two checks: the IDs differ in store identity, not only in
    // key.
    EXPECT_NE(foreignStore->identifier(), store->identifier());
    EXPECT_EQ(context->existingObjectWithID(foreignSmart->objectID()), nullptr);
    // Even after a round trip through its URI, the foreign ID must not resolve against this store.
    EXPECT_EQ(context->existingObjectWithID(ObjectID::fromURI(foreignSmart->objectID().uriRepresentation())), nullptr);

    // A sub-entity's URI comes back as that sub-entity.
    const ObjectID back = ObjectID::fromURI(smartID.uriRepresentation());
    // Equality of the decoded ID with the original requires the entity to survive the round trip,
    // which the next line checks directly.
    EXPECT_EQ(back, smartID);
    EXPECT_EQ(back.entity, QStringLiteral("SmartFolder"));
    ManagedObjectPtr found = fresh->existingObjectWithID(back);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->entityName(), QStringLiteral("SmartFolder"));
    EXPECT_EQ(found->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("s"));
    // smart is the only Node-family record left, so a count of 1 shows that Node fetches include
    // SmartFolder records.
    EXPECT_EQ(fresh->countForFetchRequest(request(QStringLiteral("Node"))), 1);
}

// Keys handed out once (saved, deleted, or never saved) are never handed out
// again, not after many saves and not after the store is opened anew.
TEST(EdgeCaseReopen, KeysStayUniqueAndDeletedKeysAreNeverReused)
{
    // The file persists across runs, since each run opens the same path anew.
    const QString path = storePath(QStringLiteral("reopen.db"));
    std::set<qint64> handedOut;
    // The highest key seen so far, including keys of records never saved, so every later key must
    // exceed it.
    qint64 highest = 0;
    for (int run = 0; run < 3; ++run) {
        // A new store object per run, released at the end of the run, so each run reopens the
        // file.
        auto store = openStore(path);
        ASSERT_TRUE(store);
        auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
        for (int save = 0; save < 40; ++save) {
            std::vector<ManagedObjectPtr> docs;
            for (int i = 0; i < 9; ++i) {
                docs.push_back(insertInto(*context, doc, {{QStringLiteral("title"), QStringLiteral("d")}}));
                const qint64 pk = docs.back()->objectID().primaryKey;
                // Strictly greater, not merely unique, across saves and across reopenings.
                EXPECT_GT(pk, highest) << "run " << run;
                EXPECT_TRUE(handedOut.insert(pk).second) << pk;
                highest = std::max(highest, pk);
            }
            ASSERT_TRUE(context->save());
            // The newest key of each save is deleted, so the highest stored key is always freed
            // and must still not come back.
            context->deleteObject(docs.back().get()); // the newest goes again
            ASSERT_TRUE(context->save());
        }
        // Gets a key and is discarded; the next insert's key is recorded so the next run must go
        // past both.
        insertInto(*context, doc); // never saved
        highest = std::max(highest, insertInto(*context, doc)->objectID().primaryKey);
    }
    // Three runs, forty saves each, nine inserts per save minus the one deleted: 3 * 40 * 8 = 960
    // rows.
    EXPECT_EQ(sqlCount(path, QStringLiteral("SELECT count(*) FROM t_Doc")), 3 * 40 * 8);
}

TEST(EdgeCaseReopen, ASavedKeyIsNotHandedOutAgainWhenItsReservationWasLost)
{
    // Starts empty, so this test controls every key handed out for t_Doc.
    const QString path = storePath(QStringLiteral("lost-reservation.db"));
    qint64 saved = 0;
    {
        auto store = openStore(path);
        ASSERT_TRUE(store);
        auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
        ManagedObjectPtr record = insertInto(*context, doc);
        saved = record->objectID().primaryKey;
        // As if the block reservation had never reached the disk.
        ASSERT_TRUE(sqlExec(path, QStringLiteral("DELETE FROM z_metadata WHERE key = 'pk:t_Doc'")));
        ASSERT_TRUE(context->save());
        // The record is then deleted too, so on reopening no t_Doc row carries the key.
        context->deleteObject(record.get());
        ASSERT_TRUE(context->save());
    }
    auto store = openStore(path);
    ASSERT_TRUE(store);
    auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    // The new key must exceed the lost one even though neither its row nor its reservation
    // remains.
    EXPECT_GT(insertInto(*context, doc)->objectID().primaryKey, saved);
}

// ------------------------------------------------------------ failed saves

struct FailureCase {
    const char *name;
    // SQL run before the failing save; each trigger is named refuse so that the test can drop it
    // afterwards.
    QString trigger; // makes the store refuse a statement of the save
};

class EdgeCaseFailedSave : public StoreTest, public ::testing::WithParamInterface<FailureCase> { };

// Prepares pending changes of every kind: an update with a new tag link, a deletion and an insert.
// The store then refuses one statement. A failed save must write nothing and keep every change,
// and a retry must write them all.
TEST_P(EdgeCaseFailedSave, ChangesStayAndALaterSaveWritesThemAll)
{
    ManagedObjectPtr kept = insert(doc, {{QStringLiteral("title"), QStringLiteral("kept")}});
    ManagedObjectPtr gone = insert(doc, {{QStringLiteral("title"), QStringLiteral("gone")}});
    ManagedObjectPtr red = insert(QStringLiteral("Tag"), {{QStringLiteral("name"), QStringLiteral("red")}});
    ASSERT_TRUE(context->save());
    const QString path = store->path();

    // The apostrophe in the new title has to be written and matched literally; the SQL checks
    // below double it ('kept''') inside their string literals.
    kept->setValueForKey(QStringLiteral("kept'"), QStringLiteral("title"));
    kept->addObject(QStringLiteral("tags"), red.get());
    context->deleteObject(gone.get());
    insert(doc, {{QStringLiteral("title"), QStringLiteral("new")}});
    ASSERT_TRUE(sqlExec(path, GetParam().trigger));
    QString error;
    // Whichever statement the trigger refuses, the whole save must fail.
    EXPECT_FALSE(context->save(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(context->hasChanges());
    // Both old titles are still in the store, so neither the rename nor the deletion was partly
    // written.
    EXPECT_EQ(sqlCount(path, QStringLiteral("SELECT count(*) FROM t_Doc WHERE a_title IN ('kept', 'gone')")), 2);
    // The tag link is not in the store either, so the link-table insert was rolled back with the
    // rest.
    EXPECT_EQ(sqlCount(path, QStringLiteral("SELECT count(*) FROM j_Doc_tags")), 0);
    // The context's answers still include its pending changes: kept renamed, gone absent and new
    // present.
    EXPECT_EQ(titles(fetch(request(doc))), (QStringList {QStringLiteral("kept'"), QStringLiteral("new")}));

    // Removing the trigger leaves the store accepting every statement again.
    ASSERT_TRUE(sqlExec(path, QStringLiteral("DROP TRIGGER refuse")));
    EXPECT_TRUE(context->save(&error)) << error.toStdString();
    EXPECT_FALSE(context->hasChanges());
    // Two rows: the deletion of gone and the insert of new both landed.
    EXPECT_EQ(sqlCount(path, QStringLiteral("SELECT count(*) FROM t_Doc")), 2);
    EXPECT_EQ(sqlCount(path, QStringLiteral("SELECT count(*) FROM t_Doc WHERE a_title IN ('kept''', 'new')")), 2);
    EXPECT_EQ(sqlCount(path, QStringLiteral("SELECT count(*) FROM j_Doc_tags")), 1);
}

// The three cases refuse the insert of a document, the insert of a tag link and the delete of a
// document.
INSTANTIATE_TEST_SUITE_P(Refusals, EdgeCaseFailedSave,
    ::testing::Values(FailureCase {"insert",
                          QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON t_Doc BEGIN "
                                         "SELECT RAISE(ABORT, 'refused'); END")},
        FailureCase {"link",
            QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON j_Doc_tags BEGIN "
                           "SELECT RAISE(ABORT, 'refused'); END")},
        FailureCase {"delete last",
            QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON t_Doc BEGIN "
                           "SELECT RAISE(ABORT, 'refused'); END")}),
    [](const ::testing::TestParamInfo<FailureCase> &info) {
        // gtest parameter names may hold only letters, digits and underscores, so spaces become
        // underscores, for example "delete last" becomes "delete_last".
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

using EdgeCaseLockedStore = StoreTest;

// Another connection holds the store's write lock past the busy time-out:
// the save fails, keeps its changes, and succeeds once the lock is gone.
TEST_F(EdgeCaseLockedStore, SaveFailsWhileAnotherWriterHoldsTheStore)
{
    // kept is saved first, so the pending rename has a stored row to update.
    ManagedObjectPtr kept = insert(doc, {{QStringLiteral("title"), QStringLiteral("kept")}});
    ASSERT_TRUE(context->save());
    kept->setValueForKey(QStringLiteral("kept'"), QStringLiteral("title"));
    sqlite3 *db = nullptr;
    // A second connection independent of the store's own.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(store->path()).constData(), &db), SQLITE_OK);
    // An exclusive transaction holds the lock until COMMIT, blocking both reads and writes from
    // the store's connection.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(context->save());
    // The failed save must leave the object marked as changed so the retry below writes it.
    EXPECT_TRUE(kept->hasChanges());
    // Committing the empty transaction releases the lock.
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_TRUE(context->save());
    auto reader = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    // One document titled kept' shows the retried save wrote the rename.
    EXPECT_EQ(titles(reader->executeFetchRequest(request(doc)).objects), (QStringList {QStringLiteral("kept'")}));
}

// ------------------------------------------------------------ concurrency

// Several writers at once: worker contexts on the store, each the only
// writer of one property of the shared records, and children of the main
// context, while the main thread fetches, merges and saves.
using EdgeCaseConcurrency = StoreTest;

TEST_F(EdgeCaseConcurrency, WorkersAndChildrenSaveWhileMainFetchesAndMerges)
{
    // Twelve records shared by all writers, six rounds each, and eight inserts per round; the
    // expected totals below are built from these.
    constexpr int shared = 12;
    constexpr int rounds = 6;
    constexpr int insertsPerRound = 8;
    std::vector<ObjectID> sharedIDs;
    for (int i = 0; i < shared; ++i)
        sharedIDs.push_back(insert(doc, {{QStringLiteral("title"), QStringLiteral("shared %1").arg(i)}})->objectID());
    ASSERT_TRUE(context->save());

    // Incremented on the main queue by each merge and read by the pump predicate.
    std::atomic<int> merges {0};
    // A shared_ptr copy of the main context captured by the observer and by each queued merge.
    auto main = context;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        this, ManagedObjectContextDidSaveNotification, [&, main](const platform::Notification &notification) {
            ChangeSet changes = ChangeSet::fromNotification(notification);
            // Skips main's own saves, so only other contexts' saves are merged.
            if (changes.context == main.get())
                return;
            // Notifications can come from a worker's thread, but main is a main-queue context, so
            // the merge is queued to the main queue. The change set is captured by value, since
            // the notification does not outlive this handler.
            dispatch::mainQueue()->async([&, main, changes] {
                main->mergeChangesFromContextDidSave(changes);
                ++merges;
            });
        });

    // Worker w writes property w of every shared record, and inserts and
    // deletes records of its own.
    const QStringList workerKeys {QStringLiteral("path"), QStringLiteral("size"), QStringLiteral("level")};
    // Keeps each context alive while its queued work runs and counts how many must report
    // finished.
    std::vector<std::shared_ptr<ManagedObjectContext>> contexts;
    std::atomic<int> finished {0};
    // Counts every store save made by the workers; it must equal the number of merges.
    std::atomic<int> storeSaves {0};
    for (int w = 0; w < workerKeys.size(); ++w) {
        auto worker = ManagedObjectContext::create(ConcurrencyType::PrivateQueue, store);
        contexts.push_back(worker);
        // perform, not performAndWait, so all workers and children run while the main thread
        // pumps.
        worker->perform([&, worker, w] {
            for (int r = 0; r < rounds; ++r) {
                for (const ObjectID &id : sharedIDs) {
                    // Worker 0 writes path strings "w0-r", worker 1 writes size r*10+1, and worker
                    // 2 writes level r*10+2. Each property has exactly one writer, so the final
                    // values are fixed.
                    const QVariant value = w == 0 ? QVariant(QStringLiteral("w0-%1").arg(r)) : QVariant(r * 10 + w);
                    // objectWithID loads each shared record into the worker's own context.
                    worker->objectWithID(id)->setValueForKey(value, workerKeys[w]);
                }
                ManagedObjectPtr last;
                // Only the last insert is kept in a variable; it is the one deleted after the
                // first save.
                for (int i = 0; i < insertsPerRound; ++i)
                    last = insertInto(*worker, doc, {{QStringLiteral("title"), QStringLiteral("w%1").arg(w)}});
                EXPECT_TRUE(worker->save());
                ++storeSaves;
                worker->deleteObject(last.get());
                EXPECT_TRUE(worker->save());
                ++storeSaves;
                // Workers delete only their own inserts, so the twelve shared records are always
                // counted.
                EXPECT_GE(worker->countForFetchRequest(request(doc)), shared);
            }
            ++finished;
        });
    }
    // Child 0 writes the ratings; child 1 inserts tagged records.
    for (int c = 0; c < 2; ++c) {
        auto child = ManagedObjectContext::createChild(context);
        contexts.push_back(child);
        child->perform([&, child, c] {
            for (int r = 0; r < rounds; ++r) {
                // Child 0 overwrites ratings of the shared records; in its last round they become
                // 5.5.
                if (c == 0) {
                    for (const ObjectID &id : sharedIDs)
                        child->objectWithID(id)->setValueForKey(double(r) + 0.5, QStringLiteral("rating"));
                } else {
                    // Child 1 makes one new tag per round and eight new documents linked to it, so
                    // each round adds eight documents and eight links.
                    ManagedObjectPtr tag = insertInto(
                        *child, QStringLiteral("Tag"), {{QStringLiteral("name"), QStringLiteral("t%1").arg(r)}});
                    for (int i = 0; i < insertsPerRound; ++i)
                        insertInto(*child, doc, {{QStringLiteral("title"), QStringLiteral("child")}})
                            ->addObject(QStringLiteral("tags"), tag.get());
                }
                // A child's save goes into main, not into the store; main's periodic saves write
                // it to the store.
                EXPECT_TRUE(child->save());
                if (c == 1) {
                    // Only this child makes such records, so both answers are fixed.
                    const FetchRequest mine = request(doc, where(QStringLiteral("title == 'child'")));
                    // After round r the child has saved (r+1)*8 such records into main, for
                    // example 16 after round 1.
                    EXPECT_EQ(child->countForFetchRequest(mine), (r + 1) * insertsPerRound);
                    EXPECT_EQ(qint64(child->executeFetchRequest(mine).objects.size()), (r + 1) * insertsPerRound);
                }
            }
            ++finished;
        });
    }

    // Three workers * 6 rounds * 2 saves = 36 worker saves, each expected to be merged once.
    const int expectedMerges = int(workerKeys.size()) * rounds * 2;
    int pass = 0;
    ASSERT_TRUE(pumpUntil([&] {
        // Only child 1's records match. None has metadata, so the sort falls to the folded title
        // for every row.
        FetchRequest sorted = request(doc, where(QStringLiteral("isTrash == NO AND title == 'child'")));
        sorted.sortDescriptors = {{QStringLiteral("metadata.opened"), false}, {QStringLiteral("title"), true, true}};
        const qint64 before = context->countForFetchRequest(sorted);
        EXPECT_EQ(qint64(context->executeFetchRequest(sorted).objects.size()), before);
        // Child 1 hands main eight records per save, so main always holds a whole number of
        // rounds.
        EXPECT_EQ(before % insertsPerRound, 0);
        EXPECT_GE(context->countForFetchRequest(request(doc)), shared);
        // Every fifth pass main saves, writing children's changes to the store while the workers
        // are also saving.
        if (++pass % 5 == 0) {
            EXPECT_TRUE(context->save());
        }
        // Stops once all five contexts have finished their rounds and all 36 worker saves have
        // been merged into main.
        return finished.load() == int(contexts.size()) && merges.load() == expectedMerges;
    }));
    // Writes whatever main still holds from the children after the last pass.
    ASSERT_TRUE(context->save());
    // Removed before the remaining checks, so no later save triggers another queued merge.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(storeSaves.load(), expectedMerges);

    // 12 shared records, plus 3 workers * 6 rounds * 7 kept inserts = 126, plus 6 rounds * 8 child
    // records = 48, for 186 in all.
    const qint64 expectedDocs = shared + workerKeys.size() * rounds * (insertsPerRound - 1) + rounds * insertsPerRound;
    EXPECT_EQ(context->countForFetchRequest(request(doc)), expectedDocs);
    auto reader = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    EXPECT_EQ(reader->countForFetchRequest(request(doc)), expectedDocs);
    EXPECT_EQ(sqlCount(store->path(), QStringLiteral("SELECT count(*) FROM t_Doc")), expectedDocs);
    // 6 rounds * 8 links from child 1 gives 48 join rows; no other context creates links.
    EXPECT_EQ(sqlCount(store->path(), QStringLiteral("SELECT count(*) FROM j_Doc_tags")), rounds * insertsPerRound);
    // The values from round 5 are last: path "w0-5", size 51, level 52 and rating 5.5.
    const int last = rounds - 1;
    // Both main, which got these values through merges and child saves, and a fresh reader on the
    // store must show the last round's value of every property.
    for (ManagedObjectContext *c : {context.get(), reader.get()}) {
        for (const ObjectID &id : sharedIDs) {
            ManagedObjectPtr record = c->objectWithID(id);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->valueForKey(QStringLiteral("path")).toString(), QStringLiteral("w0-%1").arg(last));
            EXPECT_EQ(record->valueForKey(QStringLiteral("size")).toInt(), last * 10 + 1);
            EXPECT_EQ(record->valueForKey(QStringLiteral("level")).toInt(), last * 10 + 2);
            EXPECT_DOUBLE_EQ(record->valueForKey(QStringLiteral("rating")).toDouble(), last + 0.5);
        }
    }
    // No link or reference may point at the workers' deleted inserts.
    EXPECT_EQ(danglingReferences(store->path()), 0);
}

} // namespace
} // namespace storetest
