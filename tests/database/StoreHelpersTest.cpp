/*
 * Tests the context, model and store helpers against a library the fixture opens. Each test starts
 * after open() and a drained main queue, and ends by clearing the default persistent store and
 * default model so neither reaches the next test. Small static helpers count, insert and read tags
 * inside performAndWait on the context's own queue. Work for other threads runs through
 * onWorkerThread, and drain() or pumpUntil lets queued main-queue work finish before results are
 * checked. Tables of function pointers run several helper variants through one test body, and
 * SCOPED_TRACE names the variant that fails.
 */
#include "DatabaseFixture.h"

#include "database/DBModel.h"
#include "platform/foundation/Paths.h"

#include <QFileInfo>

using namespace dbtest;

namespace {

class StoreHelpersTest : public LibraryTest {
protected:
    // Opens the library and drains its queued work so every test begins from a settled main queue.
    void SetUp() override
    {
        LibraryTest::SetUp();
        open();
        drain();
    }

    void TearDown() override
    {
        // Both defaults are static settings that tests here change, so they are cleared before the
        // base teardown to keep one test's choice out of the next.
        QWStoreHelper::setDefaultPersistentStore(nullptr);
        QWModelHelper::setDefaultManagedObjectModel(nullptr);
        LibraryTest::TearDown();
    }

    // The block runs before performAndWait returns, so the count captured by reference is set by
    // the time it is returned.
    static qint64 countIn(const ContextPtr &context, const QString &entity)
    {
        qint64 count = -1;
        context->performAndWait(
            [&] { count = context->countForFetchRequest(FetchRequest::fetchRequestWithEntityName(entity)); });
        return count;
    }

    // Only the ObjectID leaves the block, so callers can look the unsaved tag up again in another
    // context.
    static ObjectID insertTag(const ContextPtr &context, const QString &name)
    {
        ObjectID id;
        context->performAndWait([&] {
            auto tag = context->insertNewObjectForEntityForName(QStringLiteral("DBTag"));
            tag->setValueForKey(name, QStringLiteral("name"));
            id = tag->objectID();
        });
        return id;
    }

    // The name is read on the owning context's queue, because the object belongs to that context.
    static QString tagName(const ContextPtr &context, ManagedObject *tag)
    {
        QString name;
        context->performAndWait([&] { name = tag->valueForKey(QStringLiteral("name")).toString(); });
        return name;
    }
};

// A reset context forgets the objects it held (the periodic save may have
// stored them meanwhile, so only the objects are compared).
TEST_F(StoreHelpersTest, ResettingTheDefaultContextIsQueuedOnTheMainQueue)
{
    const auto tag = engine().createTagByContext(QStringLiteral("unsaved"));
    // The reset is only posted; the main context keeps the same object until drain() runs it.
    QWContextHelper::resetDefaultContext();
    EXPECT_EQ(mainContext().objectWithID(tag->objectID()), tag) << "the reset is queued";
    drain();
    EXPECT_NE(mainContext().objectWithID(tag->objectID()), tag);
    EXPECT_FALSE(mainContext().hasChanges());
}

TEST_F(StoreHelpersTest, AThreadsOwnContextIsResetOnThatThreadOnly)
{
    const auto tag = engine().createTagByContext(QStringLiteral("main"));
    // Each flag starts at the opposite of its expected value, so an expectation fails if the
    // worker block never set it.
    bool hadChanges = false;
    bool hasChanges = true;
    onWorkerThread([&] {
        const ContextPtr own = QWContextHelper::contextForCurrentThread();
        insertTag(own, QStringLiteral("worker"));
        own->performAndWait([&] { hadChanges = own->hasChanges(); });
        // The reset clears the worker's unsaved insert, turning hasChanges from true to false,
        // while the main thread's unsaved tag stays.
        QWContextHelper::resetContextForCurrentThread();
        own->performAndWait([&] { hasChanges = own->hasChanges(); });
    });
    EXPECT_TRUE(hadChanges);
    EXPECT_FALSE(hasChanges);
    EXPECT_EQ(mainContext().objectWithID(tag->objectID()), tag) << "the main thread's context is not the worker's";
}

TEST_F(StoreHelpersTest, NewContextsBelongToTheCallingThread)
{
    // A null coordinator yields no context. The same holds for the notifying variant below.
    EXPECT_EQ(QWContextHelper::contextWithStoreCoordinator(nullptr), nullptr);
    // context() picks the concurrency type from the calling thread: MainQueue here and
    // PrivateQueue on the worker, both on the engine's coordinator.
    const ContextPtr onMain = QWContextHelper::context();
    ASSERT_TRUE(onMain);
    EXPECT_EQ(onMain->concurrencyType(), ConcurrencyType::MainQueue);
    EXPECT_EQ(onMain->persistentStore(), engine().coordinator());
    EXPECT_FALSE(QWContextHelper::notifiesMainContextOnSave(onMain));
    ContextPtr onWorker;
    onWorkerThread([&] { onWorker = QWContextHelper::context(); });
    ASSERT_TRUE(onWorker);
    EXPECT_EQ(onWorker->concurrencyType(), ConcurrencyType::PrivateQueue);
    const ContextPtr notifying
        = QWContextHelper::contextThatNotifiesDefaultContextOnMainThreadWithCoordinator(engine().coordinator());
    ASSERT_TRUE(notifying);
    EXPECT_TRUE(QWContextHelper::notifiesMainContextOnSave(notifying));
    EXPECT_EQ(QWContextHelper::contextThatNotifiesDefaultContextOnMainThreadWithCoordinator(nullptr), nullptr);
}

// Both ways of observing take another context's saves in, and stop when asked.
TEST_F(StoreHelpersTest, AnObservingContextTakesInTheSavesOfAnotherUntilItStops)
{
    using Observe = void (*)(const ContextPtr &, const ContextPtr &);
    // Both observe functions share one signature, so one loop body checks each of them.
    const struct {
        const char *name;
        Observe observe;
    } ways[] = {{"observeContext", QWContextHelper::observeContext},
        {"observeContextOnMainThread", QWContextHelper::observeContextOnMainThread}};
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        const ContextPtr receiver = QWContextHelper::context();
        // The saver shares the engine's coordinator, so its saves reach the store that the
        // receiver reads from.
        const ContextPtr saver = ManagedObjectContext::create(ConcurrencyType::PrivateQueue, engine().coordinator());
        const ObjectID tagID = insertTag(saver, QStringLiteral("first"));
        EXPECT_TRUE(QWContextHelper::saveWrapper(saver));
        // The receiver fetches the tag after the first save, so it holds an object whose name
        // later saves can change.
        const ManagedObjectPtr held = receiver->objectWithID(tagID);
        ASSERT_TRUE(held);
        EXPECT_EQ(tagName(receiver, held.get()), QStringLiteral("first"));

        // Observation starts only after the object is held, so the first name comes from the
        // fetch, not from a notification.
        way.observe(receiver, saver);
        const auto rename = [&](const QString &name) {
            onWorkerThread([&] {
                saver->performAndWait([&] {
                    saver->objectWithID(tagID)->setValueForKey(name, QStringLiteral("name"));
                    QWContextHelper::save(*saver);
                });
            });
            // The save happens on a worker thread, so draining lets anything it queued for the
            // main queue run before the name is read.
            drain();
        };
        rename(QStringLiteral("second"));
        EXPECT_EQ(tagName(receiver, held.get()), QStringLiteral("second"));

        QWContextHelper::stopObservingContext(receiver, saver);
        // After stopping, the third save must not reach the receiver, which still reads "second".
        rename(QStringLiteral("third"));
        EXPECT_EQ(tagName(receiver, held.get()), QStringLiteral("second"));
    }
}

TEST_F(StoreHelpersTest, EverySaveFormReachesTheStore)
{
    using Save = bool (*)(const ContextPtr &);
    const struct {
        const char *name;
        Save save;
        ConcurrencyType type;
    } forms[] = {
        {"saveWrapper", QWContextHelper::saveWrapper, ConcurrencyType::PrivateQueue},
        {"saveOnMainThread", QWContextHelper::saveOnMainThread, ConcurrencyType::MainQueue},
        {"saveOnMainThread", QWContextHelper::saveOnMainThread, ConcurrencyType::PrivateQueue},
        {"saveOnBackgroundThread", QWContextHelper::saveOnBackgroundThread, ConcurrencyType::PrivateQueue},
        {"saveOnBackgroundThread", QWContextHelper::saveOnBackgroundThread, ConcurrencyType::MainQueue},
    };
    const ContextPtr reader = QWContextHelper::context();
    qint64 expected = 0;
    // Each form adds one tag, so the expected count climbs 1, 2, 3, 4, 5 through the table.
    for (const auto &form : forms) {
        SCOPED_TRACE(form.name);
        const ContextPtr context = ManagedObjectContext::create(form.type, engine().coordinator());
        insertTag(context, QString::fromLatin1(form.name));
        EXPECT_TRUE(form.save(context));
        ++expected;
        // The wait covers forms that finish their save after returning.
        pumpUntil([&] { return countIn(reader, QStringLiteral("DBTag")) == expected; });
    }
    EXPECT_FALSE(QWContextHelper::saveOnMainThread(nullptr));
}

TEST_F(StoreHelpersTest, ABackgroundSaveWithoutCompletionReachesTheStore)
{
    // The flag is atomic because the block writes it and the test thread reads it.
    std::atomic<bool> ran = false;
    QWCoreDataAction::saveDataInBackgroundWithBlock([&](ManagedObjectContext &context) {
        ran = platform::dispatch::isMainThread();
        engine().createTagByContext(QStringLiteral("queued"), &context);
    });
    const ContextPtr reader = QWContextHelper::context();
    pumpUntil([&] { return countIn(reader, QStringLiteral("DBTag")) == 1; });
    EXPECT_TRUE(ran) << "the block gets the default context on its own queue";
    // The block's tag was saved, so the main context holds no unsaved changes afterwards.
    EXPECT_FALSE(mainContext().hasChanges());
}

TEST_F(StoreHelpersTest, ModelsAreFoundByName)
{
    const ModelPtr library = DBModel();
    const struct {
        const char *name;
        ModelPtr expected;
    } cases[] = {{"DBModel", library}, {"DBModel.momd", library}, {"Other", nullptr}, {"", nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every lookup is compared by pointer, so each one must hand back the same shared model.
        EXPECT_EQ(QWModelHelper::newManagedObjectModelNamed(QString::fromLatin1(c.name)), c.expected);
        EXPECT_EQ(QWModelHelper::managedObjectModelNamed(QString::fromLatin1(c.name)), c.expected);
        EXPECT_EQ(QWModelHelper::newModelNamed(QString::fromLatin1(c.name), QStringLiteral("Models")), c.expected);
    }
    EXPECT_EQ(QWModelHelper::newManagedObjectModel(), library);
    EXPECT_EQ(QWModelHelper::defaultManagedObjectModel(), library);
    auto other = std::make_shared<const Model>(QStringLiteral("Other"), 1);
    // The default can be replaced, and TearDown puts it back to null.
    QWModelHelper::setDefaultManagedObjectModel(other);
    EXPECT_EQ(QWModelHelper::defaultManagedObjectModel(), other);
}

TEST_F(StoreHelpersTest, AStoreNameLeadsToTheDocumentsFolderOnlyWhenTheFileIsThere)
{
    const QString name = QStringLiteral("Named.sqlite");
    const QString library = platform::paths::applicationSupport() + QStringLiteral("/Paperloft 2");
    EXPECT_EQ(QWStoreHelper::applicationLibraryDirectory(), library);
    EXPECT_EQ(QWStoreHelper::applicationDocumentsDirectory(), platform::paths::documents());
    // With no file of that name in Documents, the store name resolves into the library folder.
    EXPECT_EQ(QWStoreHelper::urlForStoreName(name).toLocalFile(), library + QLatin1Char('/') + name);
    EXPECT_EQ(
        QWStoreHelper::defaultLocalStoreUrl().toLocalFile(), library + QStringLiteral("/QW_CoreDataStore.sqlite"));
    const QString inDocuments = platform::paths::documents() + QLatin1Char('/') + name;
    // Creating the file in Documents switches the same call over to the Documents path.
    ASSERT_TRUE(QDir().mkpath(platform::paths::documents()));
    QFile file(inDocuments);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(QWStoreHelper::urlForStoreName(name).toLocalFile(), inDocuments);
}

TEST_F(StoreHelpersTest, SetUpStoresAreOpenedOncePerFileAndBecomeTheDefault)
{
    EXPECT_EQ(QWStoreHelper::defaultPersistentStore(), nullptr);
    // The fallback coordinator opens the default local store file and becomes the default
    // persistent store. It is not the store coordinator, which remains the engine's.
    const StorePtr fallback = QWStoreHelper::newPersistentStoreCoordinator();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->path(), QWStoreHelper::defaultLocalStoreUrl().toLocalFile());
    EXPECT_TRUE(QFileInfo::exists(fallback->path()));
    EXPECT_EQ(QWStoreHelper::defaultPersistentStore(), fallback);
    EXPECT_NE(fallback, engine().coordinator());
    EXPECT_EQ(QWStoreHelper::defaultStoreCoordinator(), engine().coordinator()) << "the library stays the default";

    // The folders in this path do not exist yet, so opening the store there must create them.
    const QUrl url = QUrl::fromLocalFile(testsupport::homePath() + QStringLiteral("/deep/folder/own.sqlite"));
    const StorePtr byUrl = QWStoreHelper::coordinatorWithSqliteStoreNamed(url.toString());
    ASSERT_TRUE(byUrl);
    EXPECT_EQ(byUrl->path(), url.toLocalFile());
    // Every setup call for the same file returns the coordinator already opened for it, and the
    // most recent one becomes the default.
    EXPECT_EQ(QWStoreHelper::setupAutoMigratingSqliteStoreNamed(url.toString()), byUrl);
    EXPECT_EQ(QWStoreHelper::coordinatorWithAutoMigratingSqliteStoreNamed(url.toString()), byUrl);
    EXPECT_EQ(QWStoreHelper::coordinatorWithPersitentStore(byUrl), byUrl);
    EXPECT_EQ(QWStoreHelper::defaultPersistentStore(), byUrl);
    const QUrl libraryFile = QUrl::fromLocalFile(engine().coordinator()->path());
    // The engine's own file maps back to the engine's coordinator.
    EXPECT_EQ(QWStoreHelper::setupSqliteStoreNamed(libraryFile.toString()), engine().coordinator());

    const ContextPtr writer = QWContextHelper::contextWithStoreCoordinator(byUrl);
    insertTag(writer, QStringLiteral("kept"));
    ASSERT_TRUE(QWContextHelper::saveWrapper(writer));
    EXPECT_EQ(countIn(QWContextHelper::contextWithStoreCoordinator(byUrl), QStringLiteral("DBTag")), 1);
    // The tag saved through byUrl counts 1 in that store and 0 in the library.
    EXPECT_EQ(engine().countByObject(QStringLiteral("DBTag")).value, 0u);
}

// A store that cannot be made yet is tried once more half a second later.
TEST_F(StoreHelpersTest, AStoreThatCannotBeMadeIsNullAndTriedOnceMore)
{
    // A plain file stands where a folder is needed, so a store at blocker/store.sqlite cannot be
    // created.
    const QString blocker = testsupport::homePath() + QStringLiteral("/blocker");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString url = QUrl::fromLocalFile(blocker + QStringLiteral("/store.sqlite")).toString();
    EXPECT_EQ(QWStoreHelper::setupSqliteStoreNamed(url), nullptr);
    EXPECT_EQ(QWStoreHelper::coordinatorWithAutoMigratingSqliteStoreNamed(url), nullptr);
    EXPECT_EQ(QWStoreHelper::defaultPersistentStore(), nullptr);
    ASSERT_TRUE(QFile::remove(blocker));
    // Once the file is gone, the retry succeeds and sets the default store to that path.
    pumpUntil([] { return QWStoreHelper::defaultPersistentStore() != nullptr; });
    EXPECT_EQ(QWStoreHelper::defaultPersistentStore()->path(), blocker + QStringLiteral("/store.sqlite"));
}

TEST_F(StoreHelpersTest, AnInMemoryStoreLastsAsLongAsItIsHeld)
{
    // The folder listing taken before the test must match the one after it, so nothing stays
    // behind in the temporary folder.
    const QStringList before
        = QDir(platform::paths::temporaryFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    // The store's path lies in a folder of its own, which exists only while something holds the
    // store.
    StorePtr store = QWStoreHelper::coordinatorWithInMemoryStore();
    ASSERT_TRUE(store);
    ContextPtr context = QWContextHelper::contextWithStoreCoordinator(store);
    insertTag(context, QStringLiteral("fleeting"));
    ASSERT_TRUE(QWContextHelper::saveWrapper(context));
    EXPECT_EQ(countIn(QWContextHelper::contextWithStoreCoordinator(store), QStringLiteral("DBTag")), 1);
    EXPECT_NE(QWStoreHelper::addInMemoryStore(), store) << "each is a store of its own";
    const QString folder = QFileInfo(store->path()).absolutePath();
    EXPECT_TRUE(QFileInfo::exists(folder));
    store.reset();
    // The context keeps the store alive after the test drops its own pointer, and releasing the
    // context removes the folder.
    EXPECT_TRUE(QFileInfo::exists(folder)) << "the context still holds the store";
    context.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(QDir(platform::paths::temporaryFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
}

} // namespace
