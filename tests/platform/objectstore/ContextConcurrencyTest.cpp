/*
 * Tests object contexts used across threads against the fixture's store. A child sees its parent's
 * unsaved state and saves into the parent, and the main thread can wait on a context below the
 * main context without a dead-lock. Blocks queued on the main queue run in order, and saves of
 * separate worker contexts merge into the main context. MainContextMerger hands each other
 * context's did-save notification to the main context on the main queue, and Watchdog aborts the
 * run when the main thread stays stuck.
 */
#include "StoreFixture.h"

#include "platform/foundation/Dispatch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

namespace storetest {
namespace {

namespace dispatch = platform::dispatch;

// Merges every store-level save of other contexts into the main context on
// the main thread, as the library database does.
class MainContextMerger {
public:
    // Holds a strong reference to main, while each queued merge captures only a weak one.
    explicit MainContextMerger(std::shared_ptr<ManagedObjectContext> main)
        : main_(std::move(main))
    {
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            this, ManagedObjectContextDidSaveNotification, [this](const platform::Notification &notification) {
                ChangeSet changes = ChangeSet::fromNotification(notification);
                // A save of main itself is not merged back into it.
                if (changes.context == main_.get())
                    return;
                std::weak_ptr<ManagedObjectContext> weak = main_;
                // The merge is done on the main queue; merged counts each block run, whether or
                // not main was still there to merge into.
                dispatch::mainQueue()->async([weak, changes, this] {
                    if (auto main = weak.lock())
                        main->mergeChangesFromContextDidSave(changes);
                    ++merged;
                });
            });
    }
    // The observer is removed by its token, so no notification reaches a destroyed merger.
    ~MainContextMerger() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }

    std::atomic<int> merged {0};

private:
    std::shared_ptr<ManagedObjectContext> main_;
    platform::NotificationCenter::Token token_ = 0;
};

// Ends the test run with a failure when the main thread is still stuck after
// `limit`, so a dead-lock fails instead of hanging.
class Watchdog {
public:
    // thread_ is the last member declared, so the mutex, condition and flag exist before the
    // thread starts using them.
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
            std::unique_lock lock(mutex_);
            // With the predicate, wait_for returns true as soon as stopped is set, and false only
            // when limit passes first.
            if (stopped_.wait_for(lock, limit, [this] { return stopped; }))
                return;
            std::fputs("dead-lock: the main thread did not come back in time\n", stderr);
            // abort ends the whole process, so the failure shows even while the main thread is
            // stuck.
            std::abort();
        })
    {
    }
    ~Watchdog()
    {
        {
            // stopped is set under the lock, so the waiting thread cannot miss it between testing
            // the predicate and sleeping.
            std::lock_guard lock(mutex_);
            stopped = true;
        }
        stopped_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopped = false;
    std::thread thread_;
};

using ContextConcurrency = StoreTest;

TEST_F(ContextConcurrency, ChildSeesParentStateAndItsSaveReachesParentThenStore)
{
    // kept and gone reach the store; the Tag stays unsaved in the main context, so only a child
    // reading through its parent can count it.
    ManagedObjectPtr kept = insert(QStringLiteral("Doc"), {{QStringLiteral("title"), QStringLiteral("kept")}});
    ManagedObjectPtr gone = insert(QStringLiteral("Doc"), {{QStringLiteral("title"), QStringLiteral("gone")}});
    ASSERT_TRUE(context->save());
    insert(QStringLiteral("Tag"), {{QStringLiteral("name"), QStringLiteral("unsaved")}});

    auto child = ManagedObjectContext::createChild(context);
    std::atomic<bool> done {false};
    qint64 tagsSeen = -1;
    const ObjectID keptID = kept->objectID();
    const ObjectID goneID = gone->objectID();
    ObjectID addedID;
    // perform runs the block on the child's own queue; the test waits with pumpUntil until done is
    // set.
    child->perform([&] {
        tagsSeen
            = child->countForFetchRequest(request(QStringLiteral("Tag"), where(QStringLiteral("name == 'unsaved'"))));
        ManagedObjectPtr tag = child->executeFetchRequest(request(QStringLiteral("Tag"))).objects.front();
        ManagedObjectPtr added = child->insertNewObjectForEntityForName(QStringLiteral("Doc"));
        added->setValueForKey(QStringLiteral("added"), QStringLiteral("title"));
        // The new Doc is linked to the Tag the child fetched, which exists only in the parent's
        // unsaved state.
        added->addObject(QStringLiteral("tags"), tag.get());
        addedID = added->objectID();
        child->objectWithID(keptID)->setValueForKey(QStringLiteral("kept'"), QStringLiteral("title"));
        child->deleteObject(child->objectWithID(goneID).get());
        // The child's save pushes its changes into the parent and leaves the child with none; the
        // store is untouched until the parent saves.
        EXPECT_TRUE(child->save());
        EXPECT_FALSE(child->hasChanges());
        done = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    EXPECT_EQ(tagsSeen, 1);
    // The main context's own object already shows the title the child wrote.
    EXPECT_EQ(kept->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("kept'"));
    EXPECT_EQ(context->objectWithID(goneID), nullptr);
    ManagedObjectPtr added = context->objectWithID(addedID);
    ASSERT_TRUE(added);
    EXPECT_EQ(titles(context->executeFetchRequest(request(QStringLiteral("Doc"))).objects),
        (QStringList {QStringLiteral("kept'"), QStringLiteral("added")}));
    EXPECT_EQ(added->objectsForKey(QStringLiteral("tags")).size(), 1u);

    // A fresh context on the store still sees the old titles, so the child's save stopped at its
    // parent.
    auto reader = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    EXPECT_EQ(titles(reader->executeFetchRequest(request(QStringLiteral("Doc"))).objects),
        (QStringList {QStringLiteral("kept"), QStringLiteral("gone")}));
    ASSERT_TRUE(context->save());
    // reset drops what reader had loaded, so the fetch reads the store again after the main save.
    reader->reset();
    EXPECT_EQ(titles(reader->executeFetchRequest(request(QStringLiteral("Doc"))).objects),
        (QStringList {QStringLiteral("kept'"), QStringLiteral("added")}));
    EXPECT_EQ(reader->objectWithID(addedID)->objectsForKey(QStringLiteral("tags")).size(), 1u);
}

// Each case waits from the main thread for a context below the main context
// that needs the main context meanwhile.
TEST_F(ContextConcurrency, MainThreadWaitsForAChildThatNeedsTheMainContext)
{
    struct Case {
        const char *name;
        bool grandchild; // wait for a child of a child
        bool queuedBefore; // a block that needs the main context is queued on the child first
    };
    const std::vector<Case> cases {
        {"child", false, false}, {"grandchild", true, false}, {"after a queued block", false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass adds one more unsaved Tag, so tags grows from case to case and can only be
        // seen through the main context.
        insert(QStringLiteral("Tag"), {{QStringLiteral("name"), QString::fromUtf8(c.name)}}); // unsaved
        const qint64 tags = context->countForFetchRequest(request(QStringLiteral("Tag")));
        auto child = ManagedObjectContext::createChild(context);
        auto waited = c.grandchild ? ManagedObjectContext::createChild(child) : child;
        // Aborts the run if the performAndWait below stays dead-locked for 10 seconds.
        Watchdog watchdog(std::chrono::seconds(10));
        std::atomic<qint64> seenBefore {-1};
        // This block goes on child's queue ahead of the waited one. In that row waited is child
        // itself, so the block must have run by the time performAndWait returns.
        if (c.queuedBefore)
            child->perform([&] { seenBefore = child->countForFetchRequest(request(QStringLiteral("Tag"))); });
        qint64 seen = -1;
        // performAndWait blocks the main thread while the block reads through the main context;
        // every row must get through this without a dead-lock.
        waited->performAndWait([&] {
            seen = waited->countForFetchRequest(request(QStringLiteral("Tag")));
            waited->insertNewObjectForEntityForName(QStringLiteral("Tag"))
                ->setValueForKey(QStringLiteral("from below"), QStringLiteral("name"));
            waited->save();
        });
        // A grandchild's save reaches only the child, so the child saves once more to bring the
        // Tag up to the main context.
        if (c.grandchild)
            child->performAndWait([&] { child->save(); });
        EXPECT_EQ(seen, tags);
        EXPECT_EQ(seenBefore.load(), c.queuedBefore ? tags : -1);
        // The Tag inserted below must arrive in the main context, one more than counted before.
        EXPECT_EQ(context->countForFetchRequest(request(QStringLiteral("Tag"))), tags + 1);
    }
}

TEST_F(ContextConcurrency, BackgroundChildSaveThenMainSaveOrdersAfterIt)
{
    ManagedObjectPtr doc = insert(QStringLiteral("Doc"), {{QStringLiteral("title"), QStringLiteral("before")}});
    ASSERT_TRUE(context->save());
    std::vector<QString> events;
    std::atomic<bool> done {false};
    auto child = ManagedObjectContext::createChild(context);
    const ObjectID id = doc->objectID();
    auto main = context;
    // child and main are captured by value, so the queued blocks keep both contexts alive.
    child->perform([&, child, main] {
        child->objectWithID(id)->setValueForKey(QStringLiteral("after"), QStringLiteral("title"));
        child->save();
        // Both main-queue blocks are queued from the child's queue after its save, and the events
        // must show them run in that order, the main save first.
        dispatch::mainQueue()->async([&, main] {
            events.push_back(QStringLiteral("main save"));
            EXPECT_TRUE(main->save());
        });
        dispatch::mainQueue()->async([&] {
            events.push_back(QStringLiteral("caller's block"));
            done = true;
        });
    });
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    EXPECT_EQ(events, (std::vector<QString> {QStringLiteral("main save"), QStringLiteral("caller's block")}));
    auto reader = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    // The store holds after, so the child's change had reached the main context before the main
    // save ran.
    EXPECT_EQ(reader->objectWithID(id)->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("after"));
}

TEST_F(ContextConcurrency, WorkerSavesMergeIntoMainWithLaterWriterWinsPerProperty)
{
    MainContextMerger merger(context);
    ManagedObjectPtr doc
        = insert(QStringLiteral("Doc"), {{QStringLiteral("title"), QStringLiteral("t0")}, {QStringLiteral("size"), 1}});
    ManagedObjectPtr doomed = insert(QStringLiteral("Doc"), {{QStringLiteral("title"), QStringLiteral("doomed")}});
    ASSERT_TRUE(context->save());
    const ObjectID id = doc->objectID();
    const ObjectID doomedID = doomed->objectID();

    // Main changes the title without saving. The worker, a private-queue context directly on the
    // store, changes title and size, deletes one Doc and inserts another.
    doc->setValueForKey(QStringLiteral("main title"), QStringLiteral("title")); // unsaved in main
    auto worker = ManagedObjectContext::create(ConcurrencyType::PrivateQueue, store);
    worker->performAndWait([&] {
        ManagedObjectPtr mine = worker->objectWithID(id);
        mine->setValueForKey(QStringLiteral("worker title"), QStringLiteral("title"));
        mine->setValueForKey(99, QStringLiteral("size"));
        worker->deleteObject(worker->objectWithID(doomedID).get());
        ManagedObjectPtr fresh = worker->insertNewObjectForEntityForName(QStringLiteral("Doc"));
        fresh->setValueForKey(QStringLiteral("from worker"), QStringLiteral("title"));
        // The worker's save posts the notification that the merger turns into one merge on the
        // main queue.
        EXPECT_TRUE(worker->save());
    });
    ASSERT_TRUE(pumpUntil([&] { return merger.merged.load() == 1; }));
    // The merge goes property by property: main keeps its own unsaved title but takes the worker's
    // size, which main never touched; the deletion and the insert arrive too.
    EXPECT_EQ(doc->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("main title"));
    EXPECT_EQ(doc->valueForKey(QStringLiteral("size")).toLongLong(), 99);
    EXPECT_EQ(context->objectWithID(doomedID), nullptr);
    EXPECT_EQ(titles(context->executeFetchRequest(request(QStringLiteral("Doc"))).objects),
        (QStringList {QStringLiteral("main title"), QStringLiteral("from worker")}));
    // Saving main writes main title to the store over the worker's earlier title.
    ASSERT_TRUE(context->save());

    // Now the worker writes last, and wins the title.
    worker->performAndWait([&] {
        worker->objectWithID(id)->setValueForKey(QStringLiteral("worker again"), QStringLiteral("title"));
        EXPECT_TRUE(worker->save());
    });
    ASSERT_TRUE(pumpUntil([&] { return merger.merged.load() == 2; }));
    // This time main has no pending title, so the worker's later write wins both in main and in
    // the store.
    EXPECT_EQ(doc->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("worker again"));
    auto reader = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    ManagedObjectPtr stored = reader->objectWithID(id);
    EXPECT_EQ(stored->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("worker again"));
    EXPECT_EQ(stored->valueForKey(QStringLiteral("size")).toLongLong(), 99);
}

TEST_F(ContextConcurrency, ManyWorkersInsertAtOnceWithDistinctPermanentIdentifiers)
{
    MainContextMerger merger(context);
    // 4 workers times 5 batches of 40 inserts give 800 Docs and 20 saves, each save one merge.
    constexpr int workers = 4;
    constexpr int batches = 5;
    constexpr int perBatch = 40;
    std::vector<std::shared_ptr<ManagedObjectContext>> contexts;
    std::mutex idsMutex;
    std::set<qint64> keys;
    std::atomic<int> finished {0};
    for (int w = 0; w < workers; ++w) {
        auto worker = ManagedObjectContext::create(ConcurrencyType::PrivateQueue, store);
        // contexts keeps every worker alive until the test ends.
        contexts.push_back(worker);
        worker->perform([&, worker, w] {
            for (int b = 0; b < batches; ++b) {
                for (int i = 0; i < perBatch; ++i) {
                    ManagedObjectPtr doc = worker->insertNewObjectForEntityForName(QStringLiteral("Doc"));
                    doc->setValueForKey(QStringLiteral("w%1-%2-%3").arg(w).arg(b).arg(i), QStringLiteral("title"));
                    std::lock_guard lock(idsMutex);
                    // The key is read right after the insert, before any save, so distinct keys
                    // must be handed out at insert time; idsMutex guards the shared set.
                    keys.insert(doc->objectID().primaryKey);
                }
                EXPECT_TRUE(worker->save());
                // A fetch after each save keeps the worker queues reading while other workers
                // save.
                worker->countForFetchRequest(request(QStringLiteral("Doc")));
            }
            ++finished;
        });
    }
    ASSERT_TRUE(pumpUntil([&] {
        // Counting on every check keeps the main context reading while workers insert and merges
        // arrive.
        context->countForFetchRequest(request(QStringLiteral("Doc"), where(QStringLiteral("isTrash == NO"))));
        return finished.load() == workers && merger.merged.load() == workers * batches;
    }));
    // There must be 800 distinct keys, and after all 20 merges the main context must count all 800
    // Docs.
    EXPECT_EQ(keys.size(), size_t(workers * batches * perBatch));
    EXPECT_EQ(context->countForFetchRequest(request(QStringLiteral("Doc"))), workers * batches * perBatch);
}

} // namespace
} // namespace storetest
