/*
 * Base fixture for the library side bar tests, built on the index folder fixture with its library
 * opened in SetUp. load makes a SideBarDataSource and runs the queue until its first load, keeping
 * a spy on expandRequested for the test. outline renders the model as text lines for whole-tree
 * comparisons, and fixedSections gives the lines for the LIBRARY and FOCUS sections. The stored
 * helpers write records, each in its own save block, and nodeTitled searches the row tree by
 * title.
 */
#pragma once

#include "indexfolder/IndexFolderFixture.h"
#include "sidebar/SideBarDataSource.h"

#include <QSignalSpy>

namespace sbtest {

using namespace platform::objectstore;

// A library with its database open, watched folders at hand and the library
// side bar over it.
class SideBarFixture : public iftest::IndexFolderFixture {
protected:
    void SetUp() override
    {
        IndexFolderFixture::SetUp();
        openLibrary();
    }

    void TearDown() override
    {
        // The side bar is reset first, while the library it reads is still open.
        sideBar.reset();
        IndexFolderFixture::TearDown();
    }

    // Makes the side bar and waits for its first load.
    void load()
    {
        sideBar = std::make_unique<SideBarDataSource>();
        // Both spies are attached before initData so that signals sent during the first load are
        // caught; expanded is kept for the test to read.
        expanded = std::make_unique<QSignalSpy>(sideBar.get(), &SideBarDataSource::expandRequested);
        QSignalSpy loaded(sideBar.get(), &SideBarDataSource::loaded);
        sideBar->initData();
        // A failed assertion here only leaves load; the calling test goes on unless it checks for
        // the failure.
        ASSERT_TRUE(iftest::pumpUntil([&] { return loaded.count() > 0; }));
        ASSERT_TRUE(sideBar->isDataLoaded());
    }

    // The rows as the view walks them: one line a row, two spaces a level,
    // with a "!" for the warning mark and the count after "#" when it has one.
    QStringList outline() const
    {
        QStringList lines;
        std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int depth) {
            const SideBarModel &model = *sideBar->model();
            for (int row = 0; row < model.rowCount(parent); ++row) {
                const QModelIndex index = model.index(row, 0, parent);
                // For example, a row Tags one level down, with a count of 3 and the warning mark,
                // reads "  Tags! #3". A count of 0 adds nothing.
                QString line = QString(depth * 2, QLatin1Char(' ')) + index.data().toString();
                if (index.data(SideBarModel::ShowWarningRole).toBool())
                    line += QLatin1Char('!');
                if (const qint64 count = index.data(SideBarModel::RightNumberRole).toLongLong())
                    line += QStringLiteral(" #") + QString::number(count);
                lines.append(line);
                // Children follow their parent, so the lines come in depth-first order.
                walk(index, depth + 1);
            }
        };
        walk({}, 0);
        return lines;
    }

    // These are the lines for the LIBRARY and FOCUS sections and their rows, in the form outline()
    // prints them.
    static QStringList fixedSections()
    {
        return {"LIBRARY", "  Documents", "  Tags", "  Collections", "  SafeBox", "  Trash", "FOCUS", "  Recent",
            "  Flagged", "  Document Date", "  File Type", "  Author"};
    }

    std::shared_ptr<DBIndexFolder> storedFolder(const QString &path, const QString &title, const QString &type)
    {
        std::shared_ptr<DBIndexFolder> folder;
        // The record is made inside the save block and handed out through the captured pointer.
        QWCoreDataAction::saveDataWithBlock([&](ManagedObjectContext &context) {
            folder
                = recordCast<DBIndexFolder>(context.insertNewObjectForEntityForName(QStringLiteral("DBIndexFolder")));
            folder->setPath(path);
            folder->setTitle(title);
            folder->setType(type);
        });
        return folder;
    }

    void storeFavorite(const ManagedObjectPtr &record, int dataType, int sortID)
    {
        // A favourite points at its record through the URI string of the record's object ID.
        storeFavoriteURI(record->objectID().uriRepresentation().toString(), dataType, sortID);
    }

    void storeFavoriteURI(const QString &uri, int dataType, int sortID)
    {
        QWCoreDataAction::saveDataWithBlock([&](ManagedObjectContext &context) {
            auto favorite
                = recordCast<DBFavorite>(context.insertNewObjectForEntityForName(QStringLiteral("DBFavorite")));
            favorite->setDataType(dataType);
            favorite->setDataURI(uri);
            favorite->setSortID(sortID);
        });
    }

    std::shared_ptr<DBNode> storedNode(const QString &title, int type)
    {
        std::shared_ptr<DBNode> node;
        // The context argument is unused: the engine makes the node, and the block wraps that in a
        // save.
        QWCoreDataAction::saveDataWithBlock([&](ManagedObjectContext &) {
            node = DataBaseEngine::dataBaseEngine().createDBNode();
            node->setTitle(title);
            node->setType(type);
        });
        return node;
    }

    std::shared_ptr<DBTag> storedTag(const QString &name)
    {
        std::shared_ptr<DBTag> tag;
        QWCoreDataAction::saveDataWithBlock(
            [&](ManagedObjectContext &) { tag = DataBaseEngine::dataBaseEngine().createTagByContext(name); });
        return tag;
    }

    // The first row of that title, anywhere in the tree.
    QWNode *nodeTitled(const QString &title) const
    {
        // Each child is checked before its subtree, so the first match in depth-first order wins.
        // The root itself is never compared, and nullptr means no row has that title.
        std::function<QWNode *(QWNode *)> find = [&](QWNode *node) -> QWNode * {
            for (const QWNodePtr &child : node->children()) {
                if (child->title() == title)
                    return child.get();
                if (QWNode *found = find(child.get()))
                    return found;
            }
            return nullptr;
        };
        return find(sideBar->rootNode());
    }

    std::unique_ptr<SideBarDataSource> sideBar;
    std::unique_ptr<QSignalSpy> expanded;
};

} // namespace sbtest
