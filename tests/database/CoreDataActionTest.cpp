/*
 * Exercises the QWCoreDataAction save and lookup helpers on an opened library. The tests check on
 * which thread or context each block runs, when a change reaches the store, and when the main
 * context has merged it. Each fixture test starts with the library opened and its pending work
 * drained. Worker-side calls go through onWorkerThread or a plain thread, and the outcome is then
 * checked on the main queue or after pumping events. The final test runs without the fixture to
 * show that the helpers run nothing when no library is open.
 */
#include "DatabaseFixture.h"

using namespace dbtest;

namespace {

class CoreDataActionTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        open();
        drain();
    }

    // Counts DBTag records whose name equals name through the engine's countByObject, taking the
    // value field of its result.
    quint64 tagsNamed(const QString &name)
    {
        return engine()
            .countByObject(QStringLiteral("DBTag"), predicateWithFormat(QStringLiteral("name == %@"), name))
            .value;
    }

    // What the store holds, seen past the main context.
    quint64 storedTags()
    {
        // A new context is built on the engine's coordinator for each call, so it holds no object
        // the main context has not saved.
        auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, engine().coordinator());
        return quint64(fresh->countForFetchRequest(FetchRequest::fetchRequestWithEntityName(QStringLiteral("DBTag"))));
    }
};

TEST_F(CoreDataActionTest, ABlockQueuedAfterABackgroundSaveSeesTheMainContextSaved)
{
    std::atomic<bool> checked = false;
    bool sawSaved = false;
    // The wait happens on a worker, and a block queued on the main queue afterwards must find
    // three things: no unsaved changes, one stored tag, and the tag named late.
    onWorkerThread([&] {
        QWCoreDataAction::saveDataWithBlockInBackgroundAndWait(
            [&](ManagedObjectContext &context) { engine().createTagByContext(QStringLiteral("late"), &context); });
        // This block is queued only after the save has returned, so by the time it runs the merge
        // must already be in the main context.
        platform::dispatch::mainQueue()->async([&] {
            sawSaved = !mainContext().hasChanges() && storedTags() == 1 && tagsNamed(QStringLiteral("late")) == 1;
            checked = true;
        });
    });
    // Keeps the main thread serving events, which the queued block needs in order to run.
    pumpUntil([&] { return checked.load(); });
    EXPECT_TRUE(sawSaved);
}

TEST_F(CoreDataActionTest, ABackgroundSaveFromTheMainThreadKeepsTheSameOrder)
{
    bool sawSaved = false;
    QWCoreDataAction::saveDataWithBlockInBackgroundAndWait(
        [&](ManagedObjectContext &context) { engine().createTagByContext(QStringLiteral("main"), &context); });
    // Here the wait is made on the main thread itself, and drain runs the queued check.
    platform::dispatch::mainQueue()->async([&] { sawSaved = !mainContext().hasChanges() && storedTags() == 1; });
    drain();
    EXPECT_TRUE(sawSaved);
}

TEST_F(CoreDataActionTest, AStoringBackgroundSaveAnswersOnlyOnceTheRecordsAreStored)
{
    bool saved = false;
    quint64 storedWhenAnswered = 0;
    onWorkerThread([&] {
        // The count is read through a private-queue context right after the call answers. A count
        // of 1 therefore means the record was in the store before true came back.
        saved = QWCoreDataAction::saveDataWithBlockInBackgroundAndStore(
            [&](ManagedObjectContext &context) { engine().createTagByContext(QStringLiteral("stored"), &context); });
        // Seen from this worker, past every context of the main thread.
        auto fresh = ManagedObjectContext::create(ConcurrencyType::PrivateQueue, engine().coordinator());
        fresh->performAndWait([&] {
            storedWhenAnswered = quint64(
                fresh->countForFetchRequest(FetchRequest::fetchRequestWithEntityName(QStringLiteral("DBTag"))));
        });
    });
    EXPECT_TRUE(saved);
    EXPECT_EQ(storedWhenAnswered, 1u);
}

TEST_F(CoreDataActionTest, ABackgroundSaveThatReturnsAtOnceStillReachesTheStore)
{
    std::atomic<bool> ran = false;
    // The call returns without waiting, so the test pumps events until the block has run and the
    // store holds its one tag.
    QWCoreDataAction::saveDataWithBlockInBackground([&](ManagedObjectContext &context) {
        engine().createTagByContext(QStringLiteral("async"), &context);
        ran = true;
    });
    pumpUntil([&] { return ran.load() && storedTags() == 1; });
    EXPECT_EQ(tagsNamed(QStringLiteral("async")), 1u);
}

TEST_F(CoreDataActionTest, CompletionsRunOnTheMainQueueAfterTheSave)
{
    std::atomic<int> completions = 0;
    std::vector<bool> savedAtCompletion;
    // Two saves are queued back to back. The first completion accepts storedTags >= 1, since the
    // second save may already be stored when it runs, while the second completion requires exactly
    // 2.
    QWCoreDataAction::saveDataInBackgroundWithBlockCompletion(
        [&](ManagedObjectContext &context) { engine().createTagByContext(QStringLiteral("one"), &context); },
        [&] {
            savedAtCompletion.push_back(platform::dispatch::isMainThread() && storedTags() >= 1
                && !mainContext().hasChanges() && tagsNamed(QStringLiteral("one")) == 1);
            ++completions;
        });
    QWCoreDataAction::saveDataInBackgroundWithBlockCompletionErrorHandler(
        [&](ManagedObjectContext &context) { engine().createTagByContext(QStringLiteral("two"), &context); },
        [&] {
            savedAtCompletion.push_back(
                platform::dispatch::isMainThread() && storedTags() == 2 && tagsNamed(QStringLiteral("two")) == 1);
            ++completions;
        },
        [](const QString &) { ADD_FAILURE() << "no save error expected"; });
    pumpUntil([&] { return completions.load() == 2; });
    EXPECT_EQ(savedAtCompletion, (std::vector<bool> {true, true}));
}

TEST_F(CoreDataActionTest, BackgroundLookUpsSeeTheMainContextsUnsavedRecords)
{
    // The tag exists only in the main context, unsaved; the background lookup must still find it
    // by its ID.
    const ObjectID id = engine().createTagByContext(QStringLiteral("unsaved"))->objectID();
    std::atomic<bool> found = false;
    QWCoreDataAction::lookupWithBlockWithBackground(
        [&](ManagedObjectContext &context) { found = context.existingObjectWithID(id) != nullptr; });
    pumpUntil([&] { return found.load(); });
    bool foundAndWaited = false;
    // The waiting lookup runs from a worker, and its context must count the one unsaved tag.
    onWorkerThread([&] {
        QWCoreDataAction::lookupWithBlockWithBackgroundAndWait([&](ManagedObjectContext &context) {
            foundAndWaited = engine().countByObject(QStringLiteral("DBTag"), nullptr, &context).value == 1;
        });
    });
    EXPECT_TRUE(foundAndWaited);
}

TEST_F(CoreDataActionTest, AWorkerSaveWithAnErrorHandlerIsMergedIntoTheMainContext)
{
    auto tag = engine().createTagByContext(QStringLiteral("before"));
    mainContext().save();
    const ObjectID id = tag->objectID();
    int handlerCalls = 0;
    onWorkerThread([&] {
        QWCoreDataAction::saveDataWithBlockErrorHandler(
            [&](ManagedObjectContext &context) {
                recordCast<DBTag>(context.existingObjectWithID(id))->setName(QStringLiteral("after"));
            },
            [&](const QString &) { ++handlerCalls; });
    });
    // The name is checked as soon as onWorkerThread returns, with no drain, so the merge must
    // already be done, leaving the main context with no changes of its own.
    EXPECT_EQ(tag->name(), QStringLiteral("after"));
    EXPECT_FALSE(mainContext().hasChanges());
    EXPECT_EQ(handlerCalls, 0);
}

// A worker that must not wait for the main thread stores its change while the
// main thread serves nothing; the main context takes it in once it does.
TEST_F(CoreDataActionTest, AStoreSaveNeverWaitsForTheMainThread)
{
    auto tag = engine().createTagByContext(QStringLiteral("before"));
    mainContext().save();
    const ObjectID id = tag->objectID();
    bool saved = false;
    // A plain thread joined at once keeps the main thread blocked and serving nothing; a save that
    // waited for the main thread would never let join return.
    std::thread worker([&] {
        saved = QWCoreDataAction::saveDataWithBlockInStore([&](ManagedObjectContext &context) {
            recordCast<DBTag>(context.existingObjectWithID(id))->setName(QStringLiteral("after"));
        });
        QWCoreDataAction::lookupWithBlockInStore([&](ManagedObjectContext &context) {
            EXPECT_EQ(recordCast<DBTag>(context.existingObjectWithID(id))->name(), QStringLiteral("after"));
        });
    });
    worker.join();
    EXPECT_TRUE(saved);
    // Only now does the main thread serve events, and the main context takes the stored change in.
    drain();
    EXPECT_EQ(tag->name(), QStringLiteral("after"));
    EXPECT_FALSE(mainContext().hasChanges());
}

TEST_F(CoreDataActionTest, AWorkerBlockThatChangesNothingSavesNothing)
{
    int handlerCalls = 0;
    bool ran = false;
    onWorkerThread([&] {
        QWCoreDataAction::saveDataWithBlockErrorHandler(
            [&](ManagedObjectContext &) { ran = true; }, [&](const QString &) { ++handlerCalls; });
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(handlerCalls, 0);
    // The block ran, but with no changes there is no save, no error and no stored tag.
    EXPECT_EQ(storedTags(), 0u);
}

TEST_F(CoreDataActionTest, SavesOnTheMainContextAndOnTheirOwnContext)
{
    // From the main thread the change is stored at once: storedTags is 1 right after the call.
    QWCoreDataAction::saveDataWithBlock(
        [&](ManagedObjectContext &context) { engine().createTagByContext(QStringLiteral("main"), &context); });
    EXPECT_EQ(storedTags(), 1u);
    onWorkerThread([&] {
        QWCoreDataAction::saveDataWithBlockAndWait(
            [&](ManagedObjectContext &context) { engine().createTagByContext(QStringLiteral("own"), &context); });
    });
    EXPECT_EQ(storedTags(), 2u);
    EXPECT_EQ(tagsNamed(QStringLiteral("own")), 1u);
    int seen = 0;
    QWCoreDataAction::lookupWithBlock([&](ManagedObjectContext &context) {
        seen = int(engine().countByObject(QStringLiteral("DBTag"), nullptr, &context).value);
    });
    EXPECT_EQ(seen, 2);
}

TEST_F(CoreDataActionTest, TheDefaultContextNeverNotifiesItself)
{
    // Asking the default context to notify itself is ignored. On the main thread
    // contextForCurrentThread gives the default context back, while a worker gets a context of its
    // own that notifies by default and can be switched off.
    const ContextPtr main = QWContextHelper::defaultContext();
    QWContextHelper::setNotifiesMainContextOnSave(main, true);
    EXPECT_FALSE(QWContextHelper::notifiesMainContextOnSave(main));
    EXPECT_EQ(QWContextHelper::contextForCurrentThread(), main);
    ContextPtr workerContext;
    bool notifies = false;
    onWorkerThread([&] {
        workerContext = QWContextHelper::contextForCurrentThread();
        notifies = QWContextHelper::notifiesMainContextOnSave(workerContext);
    });
    ASSERT_TRUE(workerContext);
    EXPECT_NE(workerContext, main);
    EXPECT_TRUE(notifies);
    QWContextHelper::setNotifiesMainContextOnSave(workerContext, false);
    EXPECT_FALSE(QWContextHelper::notifiesMainContextOnSave(workerContext));
}

// Runs without the library fixture: there is no coordinator, so neither block runs and there is no
// notifying context.
TEST(CoreDataActionWithoutLibrary, NothingRunsAndNoStoreAppears)
{
    EXPECT_EQ(QWStoreHelper::defaultStoreCoordinator(), nullptr);
    bool ran = false;
    QWCoreDataAction::lookupWithBlock([&](ManagedObjectContext &) { ran = true; });
    QWCoreDataAction::saveDataWithBlock([&](ManagedObjectContext &) { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(QWContextHelper::contextThatNotifiesDefaultContextOnMainThread(), nullptr);
}

} // namespace
