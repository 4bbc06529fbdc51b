/*
 * Checks ListViewDataSource, the tree model that turns section dictionaries into a two-level
 * outline of groups and their documents. The test builds rows with sectionDictionaries and feeds
 * them through a delegate the model calls on setDelegate and reload. QAbstractItemModelTester
 * aborts on any inconsistency while the test inspects rows, roles, parents and columns.
 */
#include "DocumentsFixture.h"

#include "documents/ListViewDataSource.h"

#include <QAbstractItemModelTester>

namespace {

class ListViewDataSourceTest : public DocumentsTest { };

TEST_F(ListViewDataSourceTest, SectionsAndTheirDocumentsFormATwoLevelOutline)
{
    auto first = std::make_shared<QWItemData>(document(QStringLiteral("first")));
    auto second = std::make_shared<QWItemData>(document(QStringLiteral("second")));
    const QList<QWSectionDataPtr> sections {
        std::make_shared<QWSectionData>(QStringLiteral("A"), QVariantList {QVariant::fromValue(first)}),
        std::make_shared<QWSectionData>(QStringLiteral("B"), QVariantList {QVariant::fromValue(second)}),
    };
    // Each section becomes a map the model reads its group title and documents from.
    QVariantList rows = ListViewDataSource::sectionDictionaries(sections);
    // A section without "Data" is still a group that opens.
    rows.append(QVariantMap {{QStringLiteral("Title"), QStringLiteral("Empty")}});

    ListViewDataSource model;
    // Fatal mode stops the test as soon as any model invariant breaks.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The lambda holds rows by reference, so later edits show once the model asks again.
    model.setDelegate([&rows] { return rows; });

    ASSERT_EQ(model.rowCount(), 3);
    const QModelIndex a = model.index(0, 0);
    EXPECT_EQ(model.data(a).toString(), QStringLiteral("A"));
    EXPECT_TRUE(model.data(a, ListViewDataSource::kIsGroupRole).toBool());
    ASSERT_EQ(model.rowCount(a), 1);
    const QModelIndex firstRow = model.index(0, 0, a);
    EXPECT_EQ(model.data(firstRow).toString(), QStringLiteral("first"));
    EXPECT_FALSE(model.data(firstRow, ListViewDataSource::kIsGroupRole).toBool());
    EXPECT_FALSE(model.hasChildren(firstRow));
    EXPECT_EQ(model.parent(firstRow), a);
    EXPECT_FALSE(model.index(0, 1, a).isValid()) << "only the title column exists";

    const QModelIndex empty = model.index(2, 0);
    // A group reports children even with no rows.
    EXPECT_TRUE(model.hasChildren(empty));
    EXPECT_EQ(model.rowCount(empty), 0);

    rows.removeFirst();
    // reload asks the delegate again, so removing A now shows, and B becomes row 0.
    model.reload();
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0, 0, model.index(0, 0))).toString(), QStringLiteral("second"));

    // An empty delegate leaves the model with no rows.
    model.setDelegate({});
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
