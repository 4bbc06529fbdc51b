#pragma once

#include "database/DataBaseEngine.h"
#include "database/QWCoreDataAction.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "support/SupportSettings.h"
#include "testsupport/TempHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace dbtest {

using namespace platform::objectstore;

// Runs the main queue until `done` holds (with a generous guard against a hang).
inline void pumpUntil(const std::function<bool()> &done)
{
    QDeadlineTimer guard(30000);
    while (!done() && !guard.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    ASSERT_TRUE(done()) << "gave up waiting";
}

// Runs `work` on a thread of its own while the main thread keeps serving its
// queue, as the application's event loop does.
inline void onWorkerThread(const std::function<void()> &work)
{
    std::atomic<bool> done = false;
    std::thread worker([&] {
        work();
        done = true;
    });
    pumpUntil([&] { return done.load(); });
    worker.join();
}

inline void drain()
{
    platform::dispatch::drainMainQueue();
    QCoreApplication::processEvents();
}

// A library folder in the test's HOME, named by the settings, and the engine
// over it, closed again after the test.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::UserDefaults::resetStandardUserDefaults();
        libraryFolder = testsupport::homePath() + QStringLiteral("/Paperloft 2 Library");
        QDir().mkpath(libraryFolder);
        SupportSettings::setLibraryPath(libraryFolder);
        // Written now rather than by the settings' writer a moment later,
        // which on a busy machine falls in the middle of the test and adds
        // a file to the home it compares.
        platform::UserDefaults::standardUserDefaults().synchronize();
    }

    void TearDown() override
    {
        drain();
        DataBaseEngine::resetForTesting();
        QWCoreDataAction::cleanUp();
        platform::UserDefaults::resetStandardUserDefaults();
    }

    DataBaseEngine &engine() { return DataBaseEngine::dataBaseEngine(); }
    ManagedObjectContext &mainContext() { return *engine().context(); }

    void open()
    {
        QString error;
        ASSERT_TRUE(engine().initDataBase(&error)) << error.toStdString();
    }

    // Saves, closes and opens the library again, as the next start does; the
    // purge is then queued on the main queue.
    void restart()
    {
        engine().writeToDiskAndWait();
        drain();
        DataBaseEngine::resetForTesting();
        open();
    }

    QString storePath() const { return libraryFolder + QStringLiteral("/library.db"); }

    QString libraryFolder;
};

// The names of tag or author records, sorted: what tests compare.
template<typename Named> QStringList sortedNames(const std::vector<Named *> &records)
{
    QStringList names;
    for (const Named *record : records)
        names.append(record->name());
    names.sort();
    return names;
}

} // namespace dbtest
