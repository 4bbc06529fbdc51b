/*
 * Shared support for the watched-folder tests. IndexFolderFixture resets every process-wide
 * singleton before and after each test, points the library setting at a folder in the test's HOME,
 * creates a "Watched" folder and keeps the syncers' start and finish notices, so a test can queue
 * a sync and wait for its finish with pumpUntil. Tests that need the database and a content index
 * that records requests call openLibrary after SetUp. The other helpers make folder records, write
 * files with chosen times, and read back the library's live documents and the files the store
 * remembers. SideBar and watchAsTheSideBarDoes connect the file-system listener to syncs, and
 * runUnderLowWatchLimit reruns one test with only 10 inotify watches.
 */
#pragma once

#include "database/DataBaseEngine.h"
#include "database/QWCoreDataAction.h"
#include "import/ImportSettings.h"
#include "import/QWFileFormatManager.h"
#include "import/QWLibraryFileManager.h"
#include "indexfolder/FSEventsListener.h"
#include "indexfolder/IndexFolderContentIndex.h"
#include "indexfolder/QWIndexFolderDBEngine.h"
#include "indexfolder/QWIndexFolderManager.h"
#include "indexfolder/QWIndexFolderSyncer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "support/SupportSettings.h"
#include "testsupport/TempHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace iftest {

using namespace platform::objectstore;
using namespace std::chrono_literals;

// Runs the main loop until `done` holds; false when it never did.
inline bool pumpUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = 60s)
{
    // The timeout defaults to 60 s, and the deadline starts before the first check.
    QDeadlineTimer guard(timeout);
    // Each pass handles events for at most 10 ms and then sleeps 1 ms, so notices and posted work
    // get delivered without a busy spin.
    while (!done() && !guard.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // done is checked once more after the loop, so a condition first met on the last pass still
    // counts as success.
    return done();
}

// What the watched folders asked of the content index.
class RecordingContentIndex : public IndexFolderContentIndex {
public:
    // Wake-ups are only counted. wakes is atomic and requests is guarded by mutex, so the test can
    // read both even if the calls come from other threads.
    void buildNeedIndexItem() override { ++wakes; }
    void addRecord(const QVariantMap &request) override
    {
        std::lock_guard lock(mutex);
        requests.append(request);
    }
    // Copies out, under the lock and in arrival order, the Path of every request whose Type is
    // "Rebuild"; all other requests are skipped.
    QStringList rebuiltPaths()
    {
        std::lock_guard lock(mutex);
        QStringList paths;
        for (const QVariantMap &request : std::as_const(requests))
            if (request.value(QStringLiteral("Type")) == QLatin1String("Rebuild"))
                paths.append(request.value(QStringLiteral("Path")).toString());
        return paths;
    }
    std::atomic<int> wakes {0};
    std::mutex mutex;
    QList<QVariantMap> requests;
};

// A library in the test's HOME with its database open, the watched-folder
// store beside it, a watched folder "Watched" and the notices of the syncers.
class IndexFolderFixture : public testing::Test {
protected:
    void SetUp() override
    {
        // Clears anything a previous test left in the shared singletons before this test builds
        // its own.
        resetShared();
        library_ = testsupport::homePath() + QStringLiteral("/Library Under Test");
        watched_ = testsupport::homePath() + QStringLiteral("/Watched");
        QDir().mkpath(watched_);
        ImportSettings::registerDefaults();
        SupportSettings::setLibraryPath(library_);
        // ASSERT ends SetUp here if the library folder can't be set up, so no test body runs
        // against a half-made library.
        ASSERT_TRUE(QWLibraryFileManager::initApplicationFolder(library_));
        // A 50 ms idle look keeps tests that wait on the syncer's idle pass short.
        QWIndexFolderSyncer::setIdleLookInterval(50ms);
        auto &center = platform::NotificationCenter::defaultCenter();
        // Each of the three notices is appended to notices_ with this fixture as the observer.
        // finishedCount reads them, and TearDown removes the observer.
        for (const QString &name :
            {IndexFolderSyncStart, IndexFolderSyncNodeGeneratorFinished, IndexFolderSyncFinished})
            center.addObserver(this, name, [this](const platform::Notification &note) { notices_.append(note); });
    }

    void openLibrary()
    {
        QString error;
        ASSERT_TRUE(DataBaseEngine::dataBaseEngine().initDataBase(&error)) << error.toStdString();
        contentIndex_ = std::make_shared<RecordingContentIndex>();
        QWIndexFolderManager::IndexFolderManager().setContentIndex(contentIndex_);
    }

    void TearDown() override
    {
        // The manager is destroyed before the observer goes, then the main queue and pending
        // events are drained, so work already posted runs now rather than during the next test.
        QWIndexFolderManager::destroy();
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        platform::dispatch::drainMainQueue();
        QCoreApplication::processEvents();
        resetShared();
    }

    static void resetShared()
    {
        // Static, so SetUp and TearDown share it; the listener goes first and the stored settings
        // last.
        FSEventsListener::destroy();
        QWIndexFolderManager::destroy();
        QWIndexFolderDBEngine::resetForTesting();
        DataBaseEngine::resetForTesting();
        QWCoreDataAction::cleanUp();
        QWFileFormatManager::resetForTesting();
        QWLibraryFileManager::resetForTesting();
        platform::UserDefaults::resetStandardUserDefaults();
    }

    // A watched folder record of the library, as the side bar holds it.
    std::shared_ptr<DBIndexFolder> folderRecord(const QString &path)
    {
        std::shared_ptr<DBIndexFolder> folder;
        // The record is created and set up inside the context lent by lookupWithBlock; the
        // returned pointer keeps it alive after the block.
        QWCoreDataAction::lookupWithBlock([&](ManagedObjectContext &context) {
            folder
                = recordCast<DBIndexFolder>(context.insertNewObjectForEntityForName(QStringLiteral("DBIndexFolder")));
            folder->setPath(path);
            folder->setType(QStringLiteral("Folder"));
        });
        return folder;
    }

    // Runs one action on the folder's syncer and waits for its finish notice.
    void sync(const std::shared_ptr<DBIndexFolder> &folder, const QString &type = QStringLiteral("TopLevel"))
    {
        // Finish notices for this folder are counted before queuing, so an earlier finish is not
        // taken for this action's finish. The action type defaults to "TopLevel".
        const int before = finishedCount(folder);
        QWIndexFolderManager::IndexFolderManager().syncIndexFolder(folder, {{QStringLiteral("ActionType"), type}});
        ASSERT_TRUE(pumpUntil([&] { return finishedCount(folder) > before; }));
        // Draining after the finish notice lets main-queue work posted by the sync run before the
        // test looks at results.
        platform::dispatch::drainMainQueue();
    }

    int finishedCount(const std::shared_ptr<DBIndexFolder> &folder) const
    {
        // Notices are matched by pointer equality of the shared_ptr, so a different record with
        // the same path never counts.
        return int(std::count_if(notices_.begin(), notices_.end(), [&](const platform::Notification &note) {
            return note.name == IndexFolderSyncFinished
                && note.object.value<std::shared_ptr<DBIndexFolder>>() == folder;
        }));
    }

    // Joins with a single '/', so relative must not start with one: at("Sub/a.pdf") gives watched_
    // + "/Sub/a.pdf".
    QString at(const QString &relative) const { return watched_ + QLatin1Char('/') + relative; }

    // The live library document at `path`; null when there is none.
    ObjectID documentID(const QString &path)
    {
        ObjectID id;
        QWCoreDataAction::lookupWithBlock([&](ManagedObjectContext &context) {
            const auto found = DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"),
                Predicate::parse(QStringLiteral("path == %@ && isTrash == NO"), {path}), std::nullopt, &context);
            // Zero matches and duplicate matches both leave id as a default ObjectID, which is the
            // null result.
            if (found.size() == 1)
                id = found.front()->objectID();
        });
        return id;
    }

    static QString write(const QString &path, const QByteArray &content = "content")
    {
        // Creates the parent folders first: for "/h/Watched/Sub/a.pdf" it makes "/h/Watched/Sub".
        // The file is closed when `file` leaves scope, and the path is returned so the call can be
        // nested.
        QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    static void setModified(const QString &path, qint64 secondsSinceEpoch)
    {
        // Access and modification times are both set to the given seconds.
        const struct utimbuf times {
            secondsSinceEpoch, secondsSinceEpoch
        };
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    }

    // Live (not trashed) documents of the library by path, with their size.
    QMap<QString, qint64> libraryDocuments()
    {
        QMap<QString, qint64> documents;
        QWCoreDataAction::lookupWithBlock([&](ManagedObjectContext &context) {
            for (const ManagedObjectPtr &object :
                DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"),
                    Predicate::parse(QStringLiteral("isTrash == NO")), std::nullopt, &context)) {
                auto *document = dynamic_cast<DBFileInfo *>(object.get());
                // A document without metadata is listed with size -1. Because documents are keyed
                // by path, two live documents with one path leave only the last one read.
                documents.insert(document->path(), document->metadata() ? document->metadata()->fileSize() : -1);
            }
        });
        return documents;
    }

    // Files the watched-folder store remembers as present.
    QStringList storedFiles()
    {
        QStringList files;
        QWIndexFolderDBEngine &store = QWIndexFolderDBEngine::IndexFolderDBEngine();
        store.lookupWithBlock([&](ManagedObjectContext &context) {
            // Only items not marked isRemove are listed, each as its folder and file name joined
            // by '/'.
            for (const ManagedObjectPtr &item : store.queryRecordByName(QStringLiteral("IFFileItem"),
                     Predicate::parse(QStringLiteral("isRemove == NO")).predicate, std::nullopt, &context))
                files.append(item->valueForKey(QStringLiteral("folder")).toString() + QLatin1Char('/')
                    + item->valueForKey(QStringLiteral("fileName")).toString());
        });
        // Sorted so tests can compare without depending on the store's order.
        files.sort();
        return files;
    }

    QString library_;
    QString watched_;
    QList<platform::Notification> notices_;
    std::shared_ptr<RecordingContentIndex> contentIndex_;
};

// What the side bar queues for a folder the listener reports.
inline QVariantMap folderWasChange(const QString &folder)
{
    // Gives the folder path under "Folder" and the action type "FolderWasChange".
    return {{QStringLiteral("ActionType"), QStringLiteral("FolderWasChange")}, {QStringLiteral("Folder"), folder}};
}

// What the side bar does with each folder the listener reports.
class SideBar : public FSEventListenerDelegate {
public:
    explicit SideBar(std::shared_ptr<DBIndexFolder> folder)
        : folder_(std::move(folder))
    {
    }
    // Every reported folder is queued as a FolderWasChange action on the single record this
    // SideBar was given.
    void directoryWasChange(const QString &path) override
    {
        QWIndexFolderManager::IndexFolderManager().syncIndexFolder(folder_, folderWasChange(path));
    }

private:
    std::shared_ptr<DBIndexFolder> folder_;
};

inline void watchAsTheSideBarDoes(const std::shared_ptr<DBIndexFolder> &folder)
{
    FSEventsListener &listener = FSEventsListener::instance();
    // Registers the listener and reloads the watches with only this folder, then waits up to 10 s.
    // The ASSERT returns only from this helper.
    listener.addListener(std::make_shared<SideBar>(folder), folder->path());
    listener.reloadWatchPaths({folder->path()});
    ASSERT_TRUE(listener.waitForWatches(10s));
}

// Runs one test of this program again in a private user namespace whose
// per-user watch limit is 10; false with the reason when that cannot be had.
inline bool runUnderLowWatchLimit(const QString &test, std::string *reason)
{
    QProcess probe;
    // Probes with `unshare -Ur true` first, so a system without user namespaces gives a reason to
    // skip instead of a failing child.
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-Ur"), QStringLiteral("true")});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        *reason = "no private user namespace can be made here (unshare -Ur: "
            + probe.readAllStandardError().trimmed().toStdString() + probe.errorString().toStdString() + ")";
        return false;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PAPERLOFT_LOW_WATCH_LIMIT"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // Inside the namespace the shell script writes 10 to max_inotify_watches, then execs this
    // program filtered to the one test. $0 is the program path and $1 is the test name, both
    // passed after the script.
    child.start(QStringLiteral("unshare"),
        {QStringLiteral("-Ur"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("echo 10 > /proc/sys/user/max_inotify_watches && exec \"$0\" --gtest_filter=\"$1\""),
            QCoreApplication::applicationFilePath(), test});
    // The child may take up to 240 s. A failing child shows up as this test's failure with its
    // output, and true is still returned, because false only means the child could not be started.
    EXPECT_TRUE(child.waitForFinished(240000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString()
                                   << child.readAllStandardError().toStdString();
    return true;
}

} // namespace iftest
