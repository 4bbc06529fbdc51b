/*
 * Tests of FSEventsListener, both with raw events fed in directly and with real files. They check
 * that raw events become one directoryWasChange per changed folder, and that events for the
 * library folder, unsupported kinds or unregistered folders are dropped. Item calls are forwarded
 * by their first path to every registered folder holding it, a listener is kept once per path
 * whether or not the path ends in a slash, and a real write is heard until an empty reload stops
 * the watches. Most cases destroy and recreate the singleton listener, so no registration carries
 * over between them.
 */
#include "IndexFolderFixture.h"
#include "support/SupportSettings.h"

using namespace platform::fsevents;

namespace iftest {
namespace {

class RecordingListener : public FSEventListenerDelegate {
public:
    // Records only the paths of directoryWasChange, in the order they arrive.
    void directoryWasChange(const QString &path) override { changes.append(path); }
    QStringList changes;
};

// Writes down every call, in order, as "call from [to]".
class CallLog : public FSEventListenerDelegate {
public:
    void fileWasAdded(const QString &path) override { note("fileWasAdded", path); }
    void fileWasRemoved(const QString &path) override { note("fileWasRemoved", path); }
    void fileWasRenamed(const QString &from, const QString &to) override { note("fileWasRenamed", from, to); }
    void fileWasModified(const QString &path) override { note("fileWasModified", path); }
    void directoryWasAdded(const QString &path) override { note("directoryWasAdded", path); }
    void directoryWasRemoved(const QString &path) override { note("directoryWasRemoved", path); }
    void directoryWasRenamed(const QString &from, const QString &to) override { note("directoryWasRenamed", from, to); }
    void directoryWasChange(const QString &path) override { note("directoryWasChange", path); }
    QStringList calls;

private:
    void note(const char *call, const QString &from, const QString &to = {})
    {
        // trimmed drops the trailing space when there is no second path: "fileWasAdded /a "
        // becomes "fileWasAdded /a".
        calls.append(QStringList {QString::fromLatin1(call), from, to}.join(QLatin1Char(' ')).trimmed());
    }
};

class ListenerTest : public IndexFolderFixture {
protected:
    void SetUp() override
    {
        IndexFolderFixture::SetUp();
        // /Data/Library need not exist; it only marks the library folder whose events the cases
        // expect to be dropped.
        SupportSettings::setLibraryPath(QStringLiteral("/Data/Library"));
        listener_ = std::make_shared<RecordingListener>();
    }
    std::shared_ptr<RecordingListener> listener_;
};

// registered is the path the listener is added under, events are fed to handleEvents, and expected
// is the exact list of reported folders.
struct ListenerCase {
    const char *name;
    const char *registered;
    std::vector<Event> events;
    QStringList expected;
};

TEST_F(ListenerTest, TellsEachChangedFolderOnceAndDropsWhatConcernsNoWatchedFolder)
{
    // A file is reported as its parent folder. A name that only starts with "Library" or "Reports"
    // counts as a different folder. The hidden-names file is reported even though it isn't a
    // document, and five events in one folder give one report.
    const std::vector<ListenerCase> cases {
        {"supported file", "/Data/Reports", {{QStringLiteral("/Data/Reports/a.pdf"), kItemIsFile}},
            {QStringLiteral("/Data/Reports")}},
        {"file in the library folder", "/Data", {{QStringLiteral("/Data/Library/Documents/a.pdf"), kItemIsFile}}, {}},
        {"library folder name as a prefix only", "/Data", {{QStringLiteral("/Data/Library2/a.pdf"), kItemIsFile}},
            {QStringLiteral("/Data/Library2")}},
        {"sibling with a longer name", "/Data/Reports", {{QStringLiteral("/Data/Reports2/a.pdf"), kItemIsFile}}, {}},
        {"unsupported kind", "/Data/Reports", {{QStringLiteral("/Data/Reports/a.unknownkind"), kItemIsFile}}, {}},
        {"the folder's list of hidden names", "/Data/Reports",
            {{QStringLiteral("/Data/Reports/.hidden"), kItemIsFile | kItemModified}},
            {QStringLiteral("/Data/Reports")}},
        {"new sub-folder", "/Data/Reports", {{QStringLiteral("/Data/Reports/Sub"), kItemIsDir | kItemCreated}},
            {QStringLiteral("/Data/Reports")}},
        {"trailing slash on the key", "/Data/Reports/", {{QStringLiteral("/Data/Reports/a.pdf"), kItemIsFile}},
            {QStringLiteral("/Data/Reports")}},
        {"five events of one folder", "/Data/Reports",
            {{QStringLiteral("/Data/Reports/a.pdf"), kItemIsFile}, {QStringLiteral("/Data/Reports/b.pdf"), kItemIsFile},
                {QStringLiteral("/Data/Reports/c.pdf"), kItemIsFile},
                {QStringLiteral("/Data/Reports/d.pdf"), kItemIsFile},
                {QStringLiteral("/Data/Reports/e.pdf"), kItemIsFile}},
            {QStringLiteral("/Data/Reports")}},
        {"deleted root", "/Data/Reports",
            {{QStringLiteral("/Data/Reports"), kItemIsDir | kRootChanged | kMustScanSubDirs}},
            {QStringLiteral("/Data/Reports")}},
    };
    // Each case gets a fresh listener and an empty record, so a registration or report from one
    // case can't pass another.
    for (const ListenerCase &test : cases) {
        SCOPED_TRACE(test.name);
        FSEventsListener::destroy();
        FSEventsListener &listener = FSEventsListener::instance();
        listener_->changes.clear();
        listener.addListener(listener_, QString::fromUtf8(test.registered));
        listener.handleEvents(test.events);
        EXPECT_EQ(listener_->changes, test.expected);
    }
}

// Every call reaches, with its arguments, the listeners of each folder
// holding its first path, outer folder first; a rename is heard where the
// item was.
TEST_F(ListenerTest, ItemCallsReachTheListenersOfTheFoldersHoldingTheirFirstPath)
{
    using Call = std::function<void(FSEventsListener &, const QString &, const QString &)>;
    // renames marks the calls that take a second path, which then appears in the logged entry.
    struct ForwardCase {
        const char *name;
        Call call;
        bool renames;
    };
    const ForwardCase cases[] = {
        {"fileWasAdded", [](FSEventsListener &l, const QString &p, const QString &) { l.fileWasAdded(p); }, false},
        {"fileWasRemoved", [](FSEventsListener &l, const QString &p, const QString &) { l.fileWasRemoved(p); }, false},
        {"fileWasRenamed", [](FSEventsListener &l, const QString &p, const QString &to) { l.fileWasRenamed(p, to); },
            true},
        {"fileWasModified", [](FSEventsListener &l, const QString &p, const QString &) { l.fileWasModified(p); },
            false},
        {"directoryWasAdded", [](FSEventsListener &l, const QString &p, const QString &) { l.directoryWasAdded(p); },
            false},
        {"directoryWasRemoved",
            [](FSEventsListener &l, const QString &p, const QString &) { l.directoryWasRemoved(p); }, false},
        {"directoryWasRenamed",
            [](FSEventsListener &l, const QString &p, const QString &to) { l.directoryWasRenamed(p, to); }, true},
        {"directoryWasChange", [](FSEventsListener &l, const QString &p, const QString &) { l.directoryWasChange(p); },
            false},
    };
    // inSub lies under both registrations and inReports only under the outer one. elsewhere shares
    // the "/Data/Reports" prefix but lies under neither.
    const QString inSub = QStringLiteral("/Data/Reports/Sub/a.pdf");
    const QString inReports = QStringLiteral("/Data/Reports/b.pdf");
    const QString elsewhere = QStringLiteral("/Data/Reports2/c.pdf");
    for (const ForwardCase &test : cases) {
        SCOPED_TRACE(test.name);
        FSEventsListener::destroy();
        FSEventsListener &listener = FSEventsListener::instance();
        const auto outer = std::make_shared<CallLog>();
        const auto inner = std::make_shared<CallLog>();
        listener.addListener(outer, QStringLiteral("/Data/Reports"));
        // The inner folder is registered with a trailing slash, which still matches paths below
        // it.
        listener.addListener(inner, QStringLiteral("/Data/Reports/Sub/"));
        const QString name = QString::fromLatin1(test.name);
        const auto heard = [&](const QString &from, const QString &to) {
            return test.renames ? QStringList {name + QLatin1Char(' ') + from + QLatin1Char(' ') + to}
                                : QStringList {name + QLatin1Char(' ') + from};
        };

        // Both logs hear the call once with both arguments, because the first path, inSub, lies in
        // both folders.
        test.call(listener, inSub, inReports);
        EXPECT_EQ(outer->calls, heard(inSub, inReports));
        EXPECT_EQ(inner->calls, heard(inSub, inReports));

        outer->calls.clear();
        inner->calls.clear();
        // The inner log hears nothing here even when the second path lands in its folder, since
        // only the first path decides.
        test.call(listener, inReports, inSub);
        EXPECT_EQ(outer->calls, heard(inReports, inSub));
        EXPECT_TRUE(inner->calls.isEmpty());

        outer->calls.clear();
        test.call(listener, elsewhere, inSub);
        EXPECT_TRUE(outer->calls.isEmpty());
        EXPECT_TRUE(inner->calls.isEmpty());
    }
}

TEST_F(ListenerTest, ListenerIsRegisteredOncePerPath)
{
    FSEventsListener &listener = FSEventsListener::instance();
    listener.addListener(listener_, QStringLiteral("/Data/Reports"));
    listener.addListener(listener_, QStringLiteral("/Data/Reports/"));
    // The second registration differed only by its trailing slash, so one listener is found for a
    // path inside.
    EXPECT_EQ(listener.listenerByPath(QStringLiteral("/Data/Reports/x")).size(), 1u);
    // Removing under the path without the slash also drops the registration made with it.
    listener.removeListener(listener_, QStringLiteral("/Data/Reports"));
    EXPECT_TRUE(listener.listenerByPath(QStringLiteral("/Data/Reports/x")).empty());
}

TEST_F(ListenerTest, RealChangeReachesTheListenerAndEmptyReloadStopsWatching)
{
    // Puts back the fixture's real library path in place of the /Data/Library one set in this
    // fixture's SetUp.
    SupportSettings::setLibraryPath(library_);
    FSEventsListener &listener = FSEventsListener::instance();
    listener.addListener(listener_, watched_);
    listener.reloadWatchPaths({watched_});
    ASSERT_TRUE(listener.waitForWatches(10s));
    // The report names the sub-folder holding the new file, not watched_ itself.
    write(watched_ + QStringLiteral("/Sub/a.pdf"));
    EXPECT_TRUE(pumpUntil([&] { return listener_->changes.contains(watched_ + QStringLiteral("/Sub")); }, 10s));

    // An empty reload stops all watching, so the write to b.pdf should not reach the listener.
    listener.reloadWatchPaths({});
    listener_->changes.clear();
    write(watched_ + QStringLiteral("/b.pdf"));
    // A later change in a folder still watched proves the earlier one was not reported.
    const QString other = testsupport::homePath() + QStringLiteral("/Other");
    QDir().mkpath(other);
    listener.addListener(listener_, other);
    listener.reloadWatchPaths({other});
    ASSERT_TRUE(listener.waitForWatches(10s));
    write(other + QStringLiteral("/c.pdf"));
    ASSERT_TRUE(pumpUntil([&] { return listener_->changes.contains(other); }, 10s));
    // b.pdf lies directly in watched_, so a report of watched_ would mean the stopped watch still
    // fired.
    EXPECT_FALSE(listener_->changes.contains(watched_));
}

} // namespace
} // namespace iftest
