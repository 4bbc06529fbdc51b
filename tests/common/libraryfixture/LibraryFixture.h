#pragma once

#include "libraryfixture/LibraryReset.h"

#include "browserdata/QWDataSourceManager.h"
#include "browserdata/QWDataSourceSortManager.h"
#include "browserdata/QWItemData.h"
#include "browserdata/QWSectionData.h"
#include "browserdata/QWViewSizeManager.h"
#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "documents/DocumentSections.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "support/SupportSettings.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A library opened in the test's HOME, in which a test adds the documents,
// folders and tags it needs, straight into the main context; and the shared
// objects of the library and of the document list, reset around each test.
// Header only: each test program links the libraries it already uses.
class LibraryFixture {
public:
    // The library closed, the document list's shared objects and the
    // settings fresh; queued main-thread work done first.
    static void resetShared()
    {
        libraryfixture::closeStore();
        QWDataSourceSortManager::resetForTesting();
        QWViewSizeManager::resetForTesting();
        platform::UserDefaults::resetStandardUserDefaults();
    }

    // Opens a new library in the test's HOME; the shown set starts empty.
    static void openLibrary()
    {
        QWDataSourceManager::resetForTesting();
        const QString library = testsupport::homePath() + QStringLiteral("/Paperloft 2 Library");
        QDir().mkpath(library);
        SupportSettings::setLibraryPath(library);
        QString error;
        ASSERT_TRUE(DataBaseEngine::dataBaseEngine().initDataBase(&error)) << error.toStdString();
    }
    static void closeLibrary()
    {
        platform::clock::reset();
        QWDataSourceManager::resetForTesting();
    }

    // Used by the case tables too, which build their fixtures outside a test.
    static platform::objectstore::ManagedObjectContext &context()
    {
        return *DataBaseEngine::dataBaseEngine().context();
    }
    template<class Record> static std::shared_ptr<Record> insert(const char *entity)
    {
        return recordCast<Record>(context().insertNewObjectForEntityForName(QString::fromLatin1(entity)));
    }

    // A document with its metadata; `path` is relative to the library unless
    // the document is indexed.
    static std::shared_ptr<DBFileInfo> document(const QString &title, const QString &path = QString())
    {
        auto file = insert<DBFileInfo>("DBFileInfo");
        auto metadata = insert<DBFileInfoMetadata>("DBFileInfoMetadata");
        file->setTitle(title);
        const QString stored = path.isEmpty() ? title + QStringLiteral(".pdf") : path;
        file->setPath(stored);
        const qsizetype dot = stored.lastIndexOf(u'.');
        if (dot > stored.lastIndexOf(u'/'))
            file->setPathExtension(stored.mid(dot + 1));
        file->setMetadata(metadata.get());
        metadata->setFileSize(100);
        return file;
    }
    // Gives a library document a file of its own, as an imported one has:
    // Put Back leaves in the Trash a document whose file is gone.
    static void giveFile(const DBFileInfo &document)
    {
        const QString path = DBHelper::CombinFileAbsolutePath(&document);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("%PDF-1.4\n") > 0) << path.toStdString();
    }
    // A document of a watched folder, with the folder record the watcher keeps.
    static std::shared_ptr<DBFileInfo> indexedDocument(const QString &path)
    {
        auto file = document(path.section(u'/', -1).section(u'.', 0, 0), path);
        file->setIsIndex(true);
        auto folder = insert<platform::objectstore::ManagedObject>("DBIndexFolderMetadata");
        folder->setValueForKey(
            DataBaseEngine::folderIDForFolder(path.left(path.lastIndexOf(u'/'))), QStringLiteral("folderID"));
        file->setObjectForKey(folder.get(), QStringLiteral("indexFolderMetadata"));
        return file;
    }
    static std::shared_ptr<DBNode> folder(const QString &title, DBNode *parent = nullptr)
    {
        auto node = DataBaseEngine::dataBaseEngine().createDBNode();
        node->setTitle(title);
        node->setType(DBNode::Folder);
        if (parent)
            parent->addChildrenObject(node.get());
        return node;
    }
    static std::shared_ptr<DBTag> tag(const QString &name)
    {
        return DataBaseEngine::dataBaseEngine().createTagByContext(name);
    }

    static QWItemSetPtr shownSet(const std::vector<std::shared_ptr<DBFileInfo>> &files)
    {
        QList<QWBrowserItemPtr> items;
        for (const auto &file : files)
            items.append(itemForRecord(file.get()));
        QWDataSourceManager::shareDataSourceManager().addSource(items);
        return QWDataSourceManager::shareDataSourceManager().dataSource();
    }

    // Each section as "title: first, second, ..." by document title.
    static QStringList describe(const QList<QWSectionDataPtr> &sections)
    {
        QStringList lines;
        for (const QWSectionDataPtr &section : sections) {
            QStringList titles;
            for (const QVariant &data : section->datas()) {
                const QWItemDataPtr item = data.value<QWItemDataPtr>();
                titles.append(item ? item->data()->title() : QStringLiteral("?"));
            }
            lines.append(section->title() + QStringLiteral(": ") + titles.join(QStringLiteral(", ")));
        }
        return lines;
    }
    static QStringList titlesOf(const QList<QWBrowserItemPtr> &items)
    {
        QStringList titles;
        for (const QWBrowserItemPtr &item : items)
            titles.append(std::static_pointer_cast<QWItemData>(item)->data()->title());
        titles.sort();
        return titles;
    }
};
