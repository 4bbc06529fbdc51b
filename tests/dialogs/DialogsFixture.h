#pragma once

#include "contentindex/QWIndexManager.h"
#include "contentindex/QWIndexSearchObject.h"
#include "database/DataBaseEngine.h"
#include "database/QWCoreDataAction.h"
#include "import/ImportSettings.h"
#include "import/QWFileFormatManager.h"
#include "import/QWLibraryFileManager.h"
#include "indexfolder/QWIndexFolderDBEngine.h"
#include "indexfolder/QWIndexFolderManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "support/SupportSettings.h"
#include "testsupport/TempHome.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace dialogstest {

using namespace platform::objectstore;

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Runs the main loop until `done` holds; false when it never did.
inline bool pumpUntil(const std::function<bool()> &done, int milliseconds = 60000)
{
    QDeadlineTimer guard(milliseconds);
    while (!done() && !guard.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

// Runs `work` on a thread of its own while the main loop keeps answering,
// as the dialogs' workers run.
inline void offMainThread(const std::function<void()> &work)
{
    std::atomic<bool> finished {false};
    std::thread worker([&] {
        work();
        finished = true;
    });
    pumpUntil([&] { return finished.load(); }, 300000);
    worker.join();
}

inline QString write(const QString &path, const QByteArray &content = "content")
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
    return path;
}

// The object-identifier URIs of the documents the content index finds for
// `query`, once its search has ended.
inline QStringList contentSearch(const QString &query)
{
    struct Found {
        QStringList uris;
        bool done = false;
    };
    const auto found = std::make_shared<Found>();
    const auto search = std::make_shared<QWIndexSearchObject>(query);
    search->searchByProgressBlock([found](QWIndexSearchObject *, const QVariantList &results, bool done) {
        for (const QVariant &result : results)
            found->uris.append(result.toMap().value(QStringLiteral("URI")).toString());
        found->done = done;
    });
    pumpUntil([&] { return found->done; });
    return found->uris;
}

// Whether the content index comes to find the document for `query`, as its
// worker indexes what waits.
inline bool contentSearchFinds(const QString &query, const ObjectID &document)
{
    return pumpUntil([&] { return contentSearch(query).contains(document.uriString()); });
}

inline QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A library in the test's home with its database and watched-folder store
// open; the desktop's Trash is the home's own (XDG_DATA_HOME).
class LibraryFixture : public testing::Test {
protected:
    void SetUp() override
    {
        resetShared();
        platform::Bundle::mainBundle().setResourcePath(QStringLiteral(DIALOGS_RESOURCE_DIR));
        library_ = testsupport::homePath() + QStringLiteral("/Paperloft 2 Library");
        ImportSettings::registerDefaults();
        SupportSettings::setLibraryPath(library_);
        ASSERT_TRUE(QWLibraryFileManager::initApplicationFolder(library_));
        QString error;
        ASSERT_TRUE(DataBaseEngine::dataBaseEngine().initDataBase(&error)) << error.toStdString();
    }

    void TearDown() override
    {
        platform::dispatch::drainMainQueue();
        QCoreApplication::processEvents();
        // Sheets that ended delete themselves on the next turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        resetShared();
    }

    static void resetShared()
    {
        QWIndexManager::resetForTesting();
        QWIndexFolderManager::destroy();
        QWIndexFolderDBEngine::resetForTesting();
        DataBaseEngine::resetForTesting();
        QWCoreDataAction::cleanUp();
        QWFileFormatManager::resetForTesting();
        QWLibraryFileManager::resetForTesting();
        platform::UserDefaults::resetStandardUserDefaults();
    }

    ManagedObjectContext &context() { return *DataBaseEngine::dataBaseEngine().context(); }

    // A document record, saved; `path` absolute for a watched folder's file.
    ObjectID addDocument(const QString &path, bool isIndex, bool inTrash = false, const QString &thumb = {})
    {
        auto document = recordCast<DBFileInfo>(context().insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        document->setPath(path);
        document->setTitle(path.section(QLatin1Char('/'), -1));
        document->setIsIndex(isIndex);
        document->setIsTrash(inTrash);
        document->setThumbPath(thumb);
        EXPECT_TRUE(QWContextHelper::save(context()));
        return document->objectID();
    }

    ObjectID addFolder(const QString &path, const QString &type = QStringLiteral("Folder"))
    {
        auto folder
            = recordCast<DBIndexFolder>(context().insertNewObjectForEntityForName(QStringLiteral("DBIndexFolder")));
        folder->setPath(path);
        folder->setTitle(path.section(QLatin1Char('/'), -1));
        folder->setType(type);
        EXPECT_TRUE(QWContextHelper::save(context()));
        return folder->objectID();
    }

    std::shared_ptr<DBFileInfo> document(const ObjectID &identifier)
    {
        return recordCast<DBFileInfo>(context().existingObjectWithID(identifier));
    }

    // The documents' state as "live", "trash" or "deleted".
    QString stateOf(const ObjectID &identifier)
    {
        const auto record = document(identifier);
        if (!record)
            return QStringLiteral("gone");
        if (record->isNeedDelete())
            return QStringLiteral("deleted");
        return record->isTrash() ? QStringLiteral("trash") : QStringLiteral("live");
    }

    QString library_;
};

} // namespace dialogstest
