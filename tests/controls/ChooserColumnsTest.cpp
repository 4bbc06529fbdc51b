#include "controls/ChooserColumns.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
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

} // namespace
