#include "controls/ChooserColumns.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// A folder whose entries need wider size, kind and date columns than the
// toolkit's samples give: a long kind and a large size.
QString folderOfLongEntries()
{
    const QString folder = testsupport::homePath() + QStringLiteral("/entries");
    QDir().mkpath(folder);
    QFile kind(folder + QStringLiteral("/budget.spreadsheet-template"));
    EXPECT_TRUE(kind.open(QIODevice::WriteOnly));
    kind.write("x");
    QFile large(folder + QStringLiteral("/large.pdf"));
    EXPECT_TRUE(large.open(QIODevice::WriteOnly));
    EXPECT_TRUE(large.resize(999 * 1024 + 1000));
    return folder;
}

// Once a folder is read, each detail column is as wide as its widest entry.
TEST(ChooserColumnsTest, DetailColumnsHoldTheFoldersEntriesWhole)
{
    const QString folder = folderOfLongEntries();
    QFileDialog chooser(nullptr, QStringLiteral("Choose"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setViewMode(QFileDialog::Detail);
    choosercolumns::fitDetailColumns(&chooser);
    auto *tree = chooser.findChild<QTreeView *>(QStringLiteral("treeView"));
    ASSERT_TRUE(tree);
    chooser.setDirectory(folder);
    chooser.resize(820, 500);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model()->rowCount(tree->rootIndex()) == 2; }, 10000));
    for (int column = 1; column <= 3; ++column)
        EXPECT_GE(tree->header()->sectionSize(column),
            static_cast<const QAbstractItemView *>(tree)->sizeHintForColumn(column))
            << "column " << column;
}

// A folder of more entries than a chooser shows at once, so that its list
// has a vertical scroll bar.
QString folderOfManyEntries()
{
    const QString folder = folderOfLongEntries();
    for (int index = 0; index < 60; ++index) {
        QFile file(folder + QStringLiteral("/Scanned letter %1.pdf").arg(index));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    }
    return folder;
}

// The columns fit beside the vertical scroll bar at the chooser's first
// width and at wider ones: no detail hides behind it or needs a sideways
// scroll, the name takes what the details leave.
TEST(ChooserColumnsTest, ColumnsFitBesideTheScrollBar)
{
    const QString folder = folderOfManyEntries();
    for (const int width : {624, 820, 1200}) {
        SCOPED_TRACE(width);
        QFileDialog chooser(nullptr, QStringLiteral("Choose"));
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        chooser.setViewMode(QFileDialog::Detail);
        choosercolumns::fitDetailColumns(&chooser);
        auto *tree = chooser.findChild<QTreeView *>(QStringLiteral("treeView"));
        ASSERT_TRUE(tree);
        chooser.setDirectory(folder);
        chooser.resize(width, 400);
        chooser.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model()->rowCount(tree->rootIndex()) == 62; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->verticalScrollBar()->isVisible(); }, 10000));
        QHeaderView *header = tree->header();
        int total = 0;
        for (int column = 0; column < header->count(); ++column)
            total += header->isSectionHidden(column) ? 0 : header->sectionSize(column);
        EXPECT_LE(total, tree->viewport()->width());
        EXPECT_EQ(tree->horizontalScrollBar()->maximum(), 0);
        const QAbstractItemView *cells = tree;
        for (int column = 1; column <= 3; ++column)
            EXPECT_GE(header->sectionSize(column), cells->sizeHintForColumn(column)) << "column " << column;
        EXPECT_GE(header->sectionSize(0), width / 5) << "the name keeps the room left";
    }
}

} // namespace
