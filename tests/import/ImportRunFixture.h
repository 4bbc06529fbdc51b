/*
 * Runs real imports against an opened library database. SetUp opens the database, sets the settle
 * delay to zero and records each FileImportNotification status map and each new-tag post. Tests
 * add a QWFileImport or QWFileFolderImport to queue_ and block in waitForFinished until a
 * SaveDataBaseFinished status has arrived. The helpers then read the last status, the DBFileInfo
 * records and the files in today's folder. TearDown destroys the queue and pumps before it removes
 * the observers and resets the database, so posts still pending reach a fixture that is alive.
 */
#pragma once

#include "ImportFixture.h"

#include "database/DataBaseEngine.h"
#include "database/LibraryNotices.h"
#include "import/ImportState.h"
#include "import/QWFileFolderImport.h"
#include "import/QWFileImport.h"
#include "import/QWFileImportQueue.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

// An open library database, an import queue and a record of every stage the
// imports post, in the order the main thread sees them.
class ImportRunFixture : public ImportFixture {
protected:
    void SetUp() override
    {
        ImportFixture::SetUp();
        ImportState::resetForTesting();
        // With no pause between the copies and their save, an import here finishes as soon as its
        // work is done.
        ImportState::setSettleDelayForTesting(std::chrono::milliseconds(0));
        QString error;
        ASSERT_TRUE(DataBaseEngine::dataBaseEngine().initDataBase(&error)) << error.toStdString();
        // The observers capture this, and TearDown removes them before the fixture is destroyed.
        platform::NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("FileImportNotification"),
            [this](const platform::Notification &note) { statuses_.append(note.object.toMap()); });
        platform::NotificationCenter::defaultCenter().addObserver(
            this, librarynotice::kNewTagNotification, [this](const platform::Notification &) { ++newTagPosts_; });
    }

    void TearDown() override
    {
        queue_.reset();
        // Anything the queue posted before it was destroyed is delivered now, while the observers
        // are still registered.
        pump();
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        DataBaseEngine::resetForTesting();
        QWCoreDataAction::cleanUp();
        ImportState::resetForTesting();
        ImportFixture::TearDown();
    }

    static void pump()
    {
        // Both the dispatch main queue and Qt's event loop are run, since the status posts reach
        // the observers on the main thread.
        platform::dispatch::drainMainQueue();
        QCoreApplication::processEvents();
    }

    int finishedCount() const
    {
        // The count covers every status. A wait for two imports therefore ends only once both have
        // posted their final stage.
        return int(std::count_if(statuses_.begin(), statuses_.end(), [](const QVariantMap &s) {
            return s.value(QStringLiteral("Status")) == QStringLiteral("SaveDataBaseFinished");
        }));
    }

    // Runs the main thread until `count` imports have finished.
    void waitForFinished(int count = 1)
    {
        QDeadlineTimer guard(60000);
        while (finishedCount() < count && !guard.hasExpired()) {
            pump();
            QThread::msleep(1);
        }
        ASSERT_EQ(finishedCount(), count) << "gave up waiting";
        // The queue is then waited out and pumped once more, so the test sees an idle queue and
        // every post made up to that point.
        queue_->waitUntilAllOperationsAreFinished();
        pump();
    }

    void runFileImport(const QVariantMap &options)
    {
        queue_->addOperation(std::make_shared<QWFileImport>(options, nullptr));
        waitForFinished();
    }

    void runFolderImport(const QVariantMap &options)
    {
        queue_->addOperation(std::make_shared<QWFileFolderImport>(options, nullptr));
        waitForFinished();
    }

    // Drops `folder` on either import; the one file named `kept` is taken
    // into the library and the one at `lost` is listed as lost.
    void expectOneKeptOneLost(bool keepingFolders, const QString &folder, const QString &kept, const QString &lost)
    {
        const QVariantMap options {{QStringLiteral("Paths"), QStringList {folder}}};
        if (keepingFolders)
            runFolderImport(options);
        else
            runFileImport(options);
        // finished() is the last status, which after waitForFinished is the one that carries the
        // import's counts.
        EXPECT_EQ(finished().value(QStringLiteral("SuccessCount")).toInt(), 1);
        EXPECT_EQ(finished().value(QStringLiteral("LostFiles")).toStringList(), QStringList {lost});
        EXPECT_EQ(copies(), QStringList {kept});
    }

    QStringList stageNames() const
    {
        QStringList names;
        for (const QVariantMap &status : statuses_)
            names.append(status.value(QStringLiteral("Status")).toString());
        return names;
    }

    // An empty map when nothing was posted, so value(...).toInt() gives 0 rather than failing.
    QVariantMap finished() const { return statuses_.isEmpty() ? QVariantMap() : statuses_.last(); }

    std::vector<std::shared_ptr<DBFileInfo>> documents()
    {
        std::vector<std::shared_ptr<DBFileInfo>> files;
        for (const auto &object : DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo")))
            files.push_back(recordCast<DBFileInfo>(object));
        return files;
    }

    quint64 count(const QString &entity) { return DataBaseEngine::dataBaseEngine().countByObject(entity).value; }

    QStringList filesIn(const QString &relativeFolder) const
    {
        // Names come back sorted, folders included, without "." and "..".
        return QDir(libraryFolder_ + relativeFolder)
            .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    QStringList copies() const
    {
        // toDayFolder is absolute and ends in "/". Stripping the library prefix gives the relative
        // form filesIn joins back on, for example "/Documents/Mar 04, 2013/".
        return filesIn(QWLibraryFileManager::defaultManager().removeAbsolutePath(
            QWLibraryFileManager::defaultManager().toDayFolder()));
    }

    // The queue is built with the fixture, before SetUp, and lives until TearDown resets it first.
    std::unique_ptr<QWFileImportQueue> queue_ = std::make_unique<QWFileImportQueue>();
    QList<QVariantMap> statuses_;
    int newTagPosts_ = 0;
};
