#pragma once

#include "contentindex/QWIndexManager.h"
#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "database/QWCoreDataAction.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "support/SupportSettings.h"
#include "testsupport/TempHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Reads a file's bytes as its text, the way an extractor of plain text
// would. A file named "*.fail" fails, "*.bin" has no extractor. While held,
// every extraction of a file whose name starts with the held prefix waits
// until released or cancelled, and so does every call past a set number;
// it records how many ran at once. It reads
// as many texts at once as it is told (one unless told).
class FakeTextSource : public IndexTextSource {
public:
    ExtractedText text(const QString &path, const std::atomic_bool *cancel) override
    {
        std::unique_lock lock(mutex_);
        ++running_;
        ++calls_;
        maxRunning_ = std::max(maxRunning_, running_);
        // The cancel flag is not a condition anyone signals: look at it often.
        const int call = calls_;
        while (((held_ && QFileInfo(path).fileName().startsWith(heldPrefix_)) || (callLimit_ >= 0 && call > callLimit_))
            && !(cancel && *cancel))
            released_.wait_for(lock, std::chrono::milliseconds(5));
        --running_;
        lock.unlock();
        if (cancel && *cancel)
            return {QString(), QStringLiteral("cancelled"), false};
        if (path.endsWith(QLatin1String(".fail")))
            return {QString(), QStringLiteral("cannot read"), false};
        if (path.endsWith(QLatin1String(".bin")))
            return {QString(), QString(), true};
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {QString(), file.errorString(), false};
        return {QString::fromUtf8(file.readAll()), QString(), false};
    }

    void hold(const QString &namePrefix = QString())
    {
        std::lock_guard lock(mutex_);
        held_ = true;
        heldPrefix_ = namePrefix;
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        held_ = false;
        released_.notify_all();
    }
    // Calls past the first `calls` wait until the limit is raised; -1 lifts it.
    void limitCalls(int calls)
    {
        std::lock_guard lock(mutex_);
        callLimit_ = calls;
        released_.notify_all();
    }
    // Whether an extraction is under way (while held).
    bool isExtracting() const
    {
        std::lock_guard lock(mutex_);
        return running_ > 0;
    }
    int maxRunning() const
    {
        std::lock_guard lock(mutex_);
        return maxRunning_;
    }
    int calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int concurrency() const override { return readers_; }
    void setConcurrency(int readers) { readers_ = readers; }

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    QString heldPrefix_;
    std::atomic_int readers_ = 1;
    int callLimit_ = -1;
    int running_ = 0;
    int maxRunning_ = 0;
    int calls_ = 0;
};

// A library in the test's HOME with its database open and a content index
// whose texts come from a FakeTextSource; records every notification of
// the index in the order the main thread sees them.
class ContentIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::UserDefaults::resetStandardUserDefaults();
        libraryFolder = testsupport::homePath() + QStringLiteral("/Paperloft 2 Library");
        QDir().mkpath(libraryFolder + QStringLiteral("/Documents/day"));
        SupportSettings::setLibraryPath(libraryFolder);
        QWIndexManager::configureForTesting(source, std::chrono::milliseconds(20));
        openDatabase();
        for (const QString &name : {QWIndexManagerIndexing, QWIndexManagerIndexFinished}) {
            platform::NotificationCenter::defaultCenter().addObserver(
                this, name, [this](const platform::Notification &note) { onNotice(note.name); });
        }
    }

    void TearDown() override
    {
        source->release();
        QWIndexManager::resetForTesting();
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        closeDatabase();
        QWIndexManager::configureForTesting(nullptr, std::chrono::milliseconds(5000));
        platform::UserDefaults::resetStandardUserDefaults();
    }

    void openDatabase()
    {
        QString error;
        ASSERT_TRUE(DataBaseEngine::dataBaseEngine().initDataBase(&error)) << error.toStdString();
    }

    void closeDatabase()
    {
        drain();
        DataBaseEngine::dataBaseEngine().writeToDiskAndWait();
        drain();
        DataBaseEngine::resetForTesting();
        QWCoreDataAction::cleanUp();
    }

    virtual void onNotice(const QString &name) { notices.append(name); }

    static void drain()
    {
        platform::dispatch::drainMainQueue();
        QCoreApplication::processEvents();
    }

    static void pumpUntil(const std::function<bool()> &done)
    {
        QDeadlineTimer guard(60000);
        while (!done() && !guard.hasExpired()) {
            drain();
            QThread::msleep(1);
        }
        ASSERT_TRUE(done()) << "gave up waiting";
    }

    static QWIndexManager &manager() { return QWIndexManager::indexManager(); }
    static DataBaseEngine &engine() { return DataBaseEngine::dataBaseEngine(); }

    // Runs the main queue until the worker has ended.
    void waitForIdle()
    {
        pumpUntil([] { return !manager().isRunning(); });
        drain();
    }

    // Wakes the worker and waits until it has ended.
    void indexWaitingDocuments()
    {
        manager().buildNeedIndexItem();
        waitForIdle();
    }

    // The next manager finds a file where the index folder should be.
    void makeIndexImpossible()
    {
        QWIndexManager::resetForTesting();
        QDir(libraryFolder + QStringLiteral("/Index")).removeRecursively();
        testsupport::writeFile(QStringLiteral("Paperloft 2 Library/Index"), "a file where the folder should be");
    }

    // A library document named `name` with `text` as its file (none when
    // null); saved, and waiting to be indexed.
    std::shared_ptr<DBFileInfo> addDocument(const QString &name, const QByteArray &text, bool trashed = false)
    {
        const QString relative = QStringLiteral("/Documents/day/") + name;
        if (!text.isNull()) {
            QFile file(libraryFolder + relative);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        std::vector<platform::objectstore::ObjectID> newTags;
        const auto files = engine().insertRecords(
            {ImportRecord {{QStringLiteral("Path"), relative}, {QStringLiteral("Original"), libraryFolder + relative}}},
            nullptr, nullptr, newTags);
        files.front()->setIsTrash(trashed);
        QWContextHelper::save(*engine().context());
        return files.front();
    }

    static qint64 stateOf(const DBFileInfo &file)
    {
        return file.objectForKey(QStringLiteral("documentIndex"))
            ->valueForKey(QStringLiteral("skDocumentID"))
            .toLongLong();
    }

    void setState(const DBFileInfo &file, qint64 state)
    {
        file.objectForKey(QStringLiteral("documentIndex"))->setValueForKey(state, QStringLiteral("skDocumentID"));
        QWContextHelper::save(*engine().context());
    }

    quint64 countInState(const QString &condition)
    {
        return engine()
            .countByObject(QStringLiteral("DBDocumentIndex"), platform::objectstore::Predicate::parse(condition))
            .value;
    }

    // Runs `work` on a thread of its own while the main queue is served.
    static void runOffMain(const std::function<void()> &work)
    {
        std::atomic_bool done = false;
        std::thread thread([&] {
            work();
            done = true;
        });
        pumpUntil([&] { return done.load(); });
        thread.join();
    }

    QString libraryFolder;
    std::shared_ptr<FakeTextSource> source = std::make_shared<FakeTextSource>();
    QStringList notices;
};
