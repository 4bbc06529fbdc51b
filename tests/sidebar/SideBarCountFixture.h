/*
 * Base fixture for the side bar count tests: it opens a library, fills it with a fixed set of 24
 * documents, and keeps the object IDs and paths the counters are asked about. countWith runs any
 * counter until its delivery reaches the main queue. sqlCount answers the same questions with raw
 * SQL over the store file, for comparison. Subclasses read nodes, tags and indexPaths after SetUp
 * has filled them.
 */
#pragma once

#include "database/DatabaseFixture.h"
#include "sidebar/SideBarCount.h"

#include <QStringList>

#include <sqlite3.h>

namespace sidebarcounttest {

using namespace platform::objectstore;

// A library whose documents give every badge key a count that differs from
// its neighbours': folders, a collection and a smart folder with documents
// filed in them, an empty folder, tags (one in a group, one unused), the
// Trash with and without purge flags, and watched folders whose names share
// a prefix.
class CountLibraryTest : public dbtest::LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        open();
        // If opening failed, nothing is filled.
        if (HasFatalFailure())
            return;
        fill();
    }

    // Asks about every node, tag and watched path the fixture made, so a full count yields every
    // per-object map.
    ItemCountSetting everything() const
    {
        return {
            {ItemCountKey::collectionObj, nodes}, {ItemCountKey::tagObj, tags}, {ItemCountKey::indexObj, indexPaths}};
    }

    // Starts the counter and runs the main queue until it has delivered.
    ItemCountResult countWith(const std::shared_ptr<SideBarCounter> &counter)
    {
        bool delivered = false;
        ItemCountResult delivery;
        // The callback checks that done is the counter that was started, and it sets the flag that
        // pumpUntil below waits on.
        counter->refreshWithBlock([&](const ItemCountResult &result, SideBarCounter *done) {
            EXPECT_EQ(done, counter.get());
            delivery = result;
            delivered = true;
        });
        dbtest::pumpUntil([&] { return delivered; });
        return delivery;
    }

    // One count straight from the store file, beside the object store.
    qint64 sqlCount(const QString &sql, const QVariant &binding = {}) const
    {
        // Opens its own read-only connection on each call, so it sees only what has reached the
        // store file.
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(storePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        if (binding.isValid())
            sqlite3_bind_int64(statement, 1, binding.toLongLong());
        // Returns -1 when the query yields no row, a value no count can take.
        const qint64 count = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return count;
    }

    // The result maps are keyed by this URI string. pk is the value the raw SQL binds against keys
    // such as r_node and j.dst.
    static QString uri(const QVariant &objectID) { return objectID.value<ObjectID>().uriRepresentation().toString(); }
    static qint64 pk(const QVariant &objectID) { return objectID.value<ObjectID>().primaryKey; }

    QVariantList nodes; // folder, collection, smart folder, empty folder
    QVariantList tags; // red, blue, grouped, unused
    QVariantList indexPaths;

private:
    std::shared_ptr<DBFileInfo> document(bool trash = false, bool needDelete = false)
    {
        auto file = recordCast<DBFileInfo>(mainContext().insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        file->setIsTrash(trash);
        file->setIsNeedDelete(needDelete);
        return file;
    }

    void watched(const std::shared_ptr<DBFileInfo> &file, const QString &folder)
    {
        ManagedObjectPtr metadata
            = mainContext().insertNewObjectForEntityForName(QStringLiteral("DBIndexFolderMetadata"));
        // Links the file to the watched folder through the folder's ID, the a_folderID that the
        // raw SQL filters on.
        metadata->setValueForKey(DataBaseEngine::folderIDForFolder(folder), QStringLiteral("folderID"));
        metadata->setObjectForKey(file.get(), QStringLiteral("fileInfo"));
    }

    std::shared_ptr<DBNode> node(const QString &entity, int type)
    {
        auto record = recordCast<DBNode>(mainContext().insertNewObjectForEntityForName(entity));
        record->setType(type);
        // The order of creation is the order of nodes: folder, collection, smart folder, empty
        // folder.
        nodes.append(QVariant::fromValue(record->objectID()));
        return record;
    }

    void fill()
    {
        const auto folder = node(QStringLiteral("DBNode"), DBNode::Folder);
        const auto collection = node(QStringLiteral("DBNode"), DBNode::Collection);
        const auto smart = node(QStringLiteral("DBSmartFolder"), DBNode::SmartFolder);
        node(QStringLiteral("DBNode"), DBNode::Folder);
        auto group = engine().createTagGroup(QStringLiteral("Group"));
        std::vector<std::shared_ptr<DBTag>> tagRecords;
        for (const char *name : {"red", "blue", "grouped", "unused"}) {
            tagRecords.push_back(engine().createTagByContext(QString::fromUtf8(name)));
            tags.append(QVariant::fromValue(tagRecords.back()->objectID()));
        }
        // Only tags[2] joins the group.
        tagRecords[2]->setObjectForKey(group.get(), QStringLiteral("group"));
        const QString docFolder = QStringLiteral("/watched/Doc");
        const QString docsFolder = QStringLiteral("/watched/Docs");
        const QString subFolder = QStringLiteral("/watched/Doc/Sub");
        indexPaths = {docFolder, docsFolder, subFolder, QStringLiteral("/watched/Empty")};

        // Over i = 0..23, files 5, 11, 17 and 23 are trashed, and 11 and 23 are also marked for
        // deletion: 20 untrashed documents, 2 counted as trash. The folder gets i % 4 == 1, the
        // collection 2, 10 and 18, the smart folder 6, 14 and 22. Bit t of i picks tag t, so the
        // unused tag gets nothing.
        for (int i = 0; i < 24; ++i) {
            const bool trash = i % 6 == 5;
            auto file = document(trash, trash && i % 12 == 11);
            if (i % 4 == 1)
                file->setNode(folder.get());
            else if (i % 4 == 2)
                file->setNode(i % 8 == 2 ? collection.get() : smart.get());
            for (size_t t = 0; t < 3; ++t)
                if ((i >> t) & 1)
                    file->addTagsObject(tagRecords[t].get());
            // Doc gets 0, 9 and 18; Sub gets 3, 6, 12, 15 and 21; Docs gets 5, 10 and 20.
            // Untrashed, Doc counts 3 and Docs 2, while Empty gets nothing.
            if (i % 3 == 0)
                watched(file, i % 9 == 0 ? docFolder : subFolder);
            else if (i % 5 == 0)
                watched(file, docsFolder);
        }
        // Saved so the counters, which count only saved data, see the records.
        ASSERT_TRUE(mainContext().save());
    }
};

} // namespace sidebarcounttest
