/*
 * Fixture that opens the real main window over documents it seeds by title, keeping each record in
 * records for tests to change. select and selectedTitles go through pairOf, which maps a title to
 * its section and item in the window's document sections. showNode and waitForShown switch the
 * side bar and wait for the shown titles. TearDown resets the shared command hooks before the base
 * teardown runs.
 */
#pragma once

#include "LibraryWindowFixture.h"

#include "app/WindowCommandHooks.h"
#include "sidebar/SideBarDataSource.h"

#include <QCoreApplication>
#include <QHash>
#include <QTest>

// The real main window over a seeded library, with helpers that select
// shown documents by title and switch side-bar nodes.
class WindowPanelsTest : public LibraryWindowTest {
protected:
    void TearDown() override
    {
        // The hooks are shared by every window, so resetting them drops any stubs a test installed
        // before the next test runs.
        WindowCommandHooks::hooks() = {};
        LibraryWindowTest::TearDown();
    }

    MainWindowController &openWith(const QStringList &titles)
    {
        for (const QString &title : titles)
            records.insert(title, document(title));
        EXPECT_TRUE(context().save());
        return open();
    }
    QWCollectionView &grid() const { return *controller->collectionView(); }

    // Scans sections, then items, in order and returns the first item with that title, or nullopt
    // when no shown item has it.
    std::optional<QWSectionIndexSet> pairOf(const QString &title) const
    {
        const auto &sections = controller->documentSections().sections();
        for (qsizetype s = 0; s < sections.size(); ++s)
            for (qsizetype i = 0; i < sections.at(s)->itemCount(); ++i)
                if (const QWItemDataPtr item = sections.at(s)->datas().at(i).value<QWItemDataPtr>();
                    item && item->data()->title() == title)
                    return QWSectionIndexSet(s, i);
        return std::nullopt;
    }
    // Selects the shown documents of these titles, in this order.
    void select(const QStringList &titles)
    {
        QList<QWSectionIndexSet> pairs;
        for (const QString &title : titles)
            if (const auto pair = pairOf(title))
                pairs.append(*pair);
        // Titles that are not shown were skipped above, so the selection may hold fewer items than
        // asked for.
        grid().selectItemIndexWithSectionIndexSets(pairs);
    }
    QStringList selectedTitles() const
    {
        QStringList titles;
        for (const QWSectionIndexSet &pair : grid().selectedIndexs())
            if (const QWItemDataPtr item = controller->documentSections()
                                               .sections()
                                               .at(pair.sectionIndex())
                                               ->datas()
                                               .at(pair.itemIndex())
                                               .value<QWItemDataPtr>())
                titles.append(item->data()->title());
        return titles;
    }
    void showNode(QWNode *node)
    {
        sideBar().selectNode(node);
        QCoreApplication::processEvents();
    }
    bool waitForShown(const QStringList &titles)
    {
        // True only when the shown titles match in this exact order within 10 s.
        return QTest::qWaitFor([&] { return shownTitles() == titles; }, 10000);
    }

    QHash<QString, std::shared_ptr<DBFileInfo>> records;
};
