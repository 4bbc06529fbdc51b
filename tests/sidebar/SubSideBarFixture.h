#pragma once

#include "SideBarFixture.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "sidebar/QWSideBarOutlineView.h"
#include "sidebar/SubSideBarDataSource.h"
#include "sidebar/SubSideBarDocuments.h"

#include <functional>

#include <sqlite3.h>

namespace sbtest {

// Answers a second side bar view's row heights as the window does.
struct SubSideBarRowHeights : QWSideBarOutlineViewDelegate {
    SubSideBarDataSource *source = nullptr;
    int outlineViewHeightOfRow(QWSideBarOutlineView *, QWNode *node) override
    {
        return int(source->heightOfRowByNode(node));
    }
};

// A library with its database open and the second side bar over it.
class SubSideBarFixture : public SideBarFixture {
protected:
    void TearDown() override
    {
        platform::NotificationCenter::defaultCenter().removeObserver(&observer);
        sub.reset();
        SideBarFixture::TearDown();
    }

    // Closes the fixture's library and opens the one at `folder`, as the
    // next start of the program would.
    static void openLibraryAt(const QString &folder)
    {
        DataBaseEngine::resetForTesting();
        QWCoreDataAction::cleanUp();
        SupportSettings::setLibraryPath(folder);
        QString error;
        ASSERT_TRUE(QWLibraryFileManager::initApplicationFolder(folder));
        ASSERT_TRUE(DataBaseEngine::dataBaseEngine().initDataBase(&error)) << error.toStdString();
        // The start's purge runs on the main queue.
        platform::dispatch::drainMainQueue();
    }

    // Makes the second side bar and waits for its load; `prepare` wires it
    // first, as the window does before the load runs.
    void loadSub(const std::function<void()> &prepare = {})
    {
        sub = std::make_unique<SubSideBarDataSource>();
        if (prepare)
            prepare();
        QSignalSpy loaded(sub.get(), &SubSideBarDataSource::loaded);
        sub->initData();
        ASSERT_TRUE(iftest::pumpUntil([&] { return loaded.count() > 0; }));
    }

    // Stores a tag of each name, loads the second side bar and chooses them
    // all in its tags tree.
    void chooseStoredTags(const QStringList &names)
    {
        for (const QString &name : names)
            storedTag(name);
        loadSub();
        sub->switchByNodeType(QWNodeTypeTags);
        std::vector<QWNode *> chosen;
        for (const QString &name : names)
            chosen.push_back(subNode(name));
        sub->selectNodes(chosen);
    }

    // Loads the second side bar, recording in `rewritten` the documents
    // whose files it asks to rewrite instead of writing them.
    void loadSubRecordingRewrites()
    {
        loadSub([this] {
            sub->setFileTagsRewriter(
                [this](const std::vector<platform::objectstore::ObjectID> &documents) -> std::shared_ptr<FileTagBatch> {
                    rewritten.insert(rewritten.end(), documents.begin(), documents.end());
                    return nullptr;
                });
        });
    }
    std::vector<platform::objectstore::ObjectID> rewritten;

    // The shown rows, one line a row, two spaces a level.
    QStringList subOutline() const
    {
        QStringList lines;
        std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int depth) {
            const SideBarModel &model = *sub->model();
            for (int row = 0; row < model.rowCount(parent); ++row) {
                const QModelIndex index = model.index(row, 0, parent);
                lines.append(QString(depth * 2, QLatin1Char(' ')) + index.data().toString());
                walk(index, depth + 1);
            }
        };
        walk({}, 0);
        return lines;
    }

    // The first row of that title in either tree, shown or not.
    QWNode *subNode(const QString &title) const
    {
        for (QWNode *fixed : {sub->untagNode(), sub->uncollectionNode(), sub->tagsRoot(), sub->collectionsRoot()}) {
            if (fixed->title() == title)
                return fixed;
        }
        QWNode *found = nullptr;
        std::function<void(QWNode *)> find = [&](QWNode *node) {
            for (const QWNodePtr &child : node->children()) {
                if (!found && child->title() == title)
                    found = child.get();
                find(child.get());
            }
        };
        find(sub->collectionsRoot());
        find(sub->tagsRoot());
        return found;
    }

    std::shared_ptr<DBNode> storedChild(const QString &title, int type, const std::shared_ptr<DBNode> &parent)
    {
        auto node = storedNode(title, type);
        node->setParent(parent.get());
        DataBaseEngine::dataBaseEngine().context()->save();
        return node;
    }

    std::shared_ptr<DBTagGroup> storedGroup(const QString &name, const std::vector<std::shared_ptr<DBTag>> &tags)
    {
        auto group = DataBaseEngine::dataBaseEngine().createTagGroup(name);
        for (const auto &tag : tags)
            tag->setGroup(group.get());
        DataBaseEngine::dataBaseEngine().context()->save();
        return group;
    }

    std::shared_ptr<DBFileInfo> storedDocument(const QString &title,
        const std::vector<std::shared_ptr<DBTag>> &tags = {}, const std::shared_ptr<DBNode> &folder = {},
        bool trash = false)
    {
        auto &context = *DataBaseEngine::dataBaseEngine().context();
        auto file = recordCast<DBFileInfo>(context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        file->setTitle(title);
        file->setIsTrash(trash);
        for (const auto &tag : tags)
            file->addTagsObject(tag.get());
        if (folder)
            file->setNode(folder.get());
        context.save();
        return file;
    }

    static QStringList titlesOf(const subsidebardocuments::Documents &documents)
    {
        QStringList titles;
        for (const auto &document : documents)
            titles.append(document->title());
        titles.sort();
        return titles;
    }

    // Runs a statement on the store's file beside the engine's connection.
    static bool sqlExec(const QString &statement)
    {
        const QString path = DataBaseEngine::dataBaseEngine().coordinator()->path();
        sqlite3 *db = nullptr;
        if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
            return false;
        // The library's own connections may hold the file a moment (a log
        // merge, a count): the statement waits for them, not fails.
        sqlite3_busy_timeout(db, 30000);
        const bool ok = sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }

    // The favourites removals posted, by record URI.
    void watchFavoriteRemovals()
    {
        platform::NotificationCenter::defaultCenter().observe(
            &observer, QStringLiteral("FavoriteNodeChange"), [this](const platform::Notification &note) {
                const QVariantMap change = note.object.toMap();
                if (change.value(QStringLiteral("Type")).toString() == QLatin1String("Remove"))
                    favoriteRemovals.append(change.value(QStringLiteral("URI")).toUrl().toString());
            });
    }

    static QString uriOf(const ManagedObjectPtr &record) { return record->objectID().uriRepresentation().toString(); }

    std::unique_ptr<SubSideBarDataSource> sub;
    QStringList favoriteRemovals;
    // Holds the test's observations of notices.
    QObject observer;
};

} // namespace sbtest
