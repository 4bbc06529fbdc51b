#include "LibraryWindowFixture.h"

#include "app/DocumentCommands.h"
#include "app/LibrarySideBarHookup.h"
#include "app/MenuCommands.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "dialogs/MergePDFWindowController.h"
#include "import/ImportKeys.h"
#include "import/ImportRequest.h"
#include "import/ImportState.h"
#include "import/QWFileFormatManager.h"
#include "importing/RequestCompletion.h"
#include "platform/foundation/NotificationCenter.h"
#include "sidebar/SideBarModel.h"
#include "support/SupportSettings.h"
#include "testsupport/TempHome.h"

#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

namespace {

constexpr int kCountWaitMs = 30000;

// The library side bar's badges in the real window follow the library:
// after the first load and after every change that posts a recount.
class BadgeCountTest : public LibraryWindowTest {
protected:
    void SetUp() override
    {
        LibraryWindowTest::SetUp();
        QWFileFormatManager::resetForTesting();
        ImportState::resetForTesting();
        ImportState::setSettleDelayForTesting(std::chrono::milliseconds(0));
        projects = folder(QStringLiteral("Projects"));
        urgent = tag(QStringLiteral("Urgent"));
        alpha = document(QStringLiteral("Alpha"));
        alpha->addTagsObject(urgent.get());
        alpha->setNode(projects.get());
        beta = document(QStringLiteral("Beta"));
        gamma = document(QStringLiteral("Gamma"));
        gamma->setIsTrash(true);
        favorite(projects, DBFavorite::NodeData);
        favorite(urgent, DBFavorite::TagData);
        DataBaseEngine::dataBaseEngine().save();
    }
    void TearDown() override
    {
        LibraryWindowTest::TearDown();
        ImportState::resetForTesting();
        QWFileFormatManager::resetForTesting();
    }

    // Merges the selected documents from the Document menu and waits for
    // the merge's result; null when it failed.
    QPointer<MergePDFWindowController> mergeSelection()
    {
        controller->documentCommands()->menuMergePDF();
        QPointer<MergePDFWindowController> sheet = controller->window()->findChild<MergePDFWindowController *>();
        if (!sheet)
            return nullptr;
        QSignalSpy ended(sheet.data(), &MergePDFWindowController::mergeEnded);
        if (!ended.wait(kCountWaitMs) || !ended.first().first().toBool()) {
            ADD_FAILURE() << "the merge failed: " << sheet->hint().toStdString();
            return nullptr;
        }
        return sheet;
    }

    // Selects the node as the user does, by a click on its row.
    bool clickInSideBar(QWNode *node)
    {
        QTreeView *rows = controller->librarySideBar()->view();
        const QRect row = rows->visualRect(sideBar().model()->indexForNode(node));
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, row.center());
        return !row.isEmpty() && sideBar().selectedNode() == node;
    }

    QWNode *favoriteTitled(const QString &title) const
    {
        for (const QWNodePtr &child : sideBar().favoritesNode()->children())
            if (child->title() == title)
                return child.get();
        return nullptr;
    }
    // The badge the side bar draws for the node: what its model hands the
    // view.
    qint64 badge(QWNode *node) const
    {
        const QModelIndex index = sideBar().model()->indexForNode(node);
        return index.data(SideBarModel::RightNumberRole).toLongLong();
    }
    struct Badges {
        qint64 documents, trash, urgent, projects;
        bool operator==(const Badges &) const = default;
    };
    Badges badges() const
    {
        return {badge(sideBar().documentsNode()), badge(sideBar().trashNode()),
            badge(favoriteTitled(QStringLiteral("Urgent"))), badge(favoriteTitled(QStringLiteral("Projects")))};
    }
    // Waits, with a time-out, until the counts that follow a change land.
    bool waitForBadges(const Badges &expected) const
    {
        return QTest::qWaitFor(
            [&] {
                platform::dispatch::drainMainQueue();
                return badges() == expected;
            },
            kCountWaitMs);
    }
    static std::string describe(const Badges &b)
    {
        return QStringLiteral("documents %1, trash %2, Urgent %3, Projects %4")
            .arg(b.documents)
            .arg(b.trash)
            .arg(b.urgent)
            .arg(b.projects)
            .toStdString();
    }

    std::shared_ptr<DBNode> projects;
    std::shared_ptr<DBTag> urgent;
    std::shared_ptr<DBFileInfo> alpha, beta, gamma;
};

TEST_F(BadgeCountTest, TheBadgesShowTheLibraryAfterTheFirstLoad)
{
    open();
    ASSERT_NE(favoriteTitled(QStringLiteral("Urgent")), nullptr);
    ASSERT_NE(favoriteTitled(QStringLiteral("Projects")), nullptr);
    const Badges expected {2, 1, 1, 1};
    EXPECT_TRUE(waitForBadges(expected)) << describe(badges());
}

TEST_F(BadgeCountTest, AnImportAddsToTheDocumentsBadge)
{
    open();
    ASSERT_TRUE(waitForBadges({2, 1, 1, 1})) << describe(badges());
    const QString file = testsupport::writeFile(QStringLiteral("Inbox/Delta.pdf"), "%PDF-1.4\n");
    ImportRequest request;
    request.paths = {file};
    request.post();
    EXPECT_TRUE(waitForBadges({3, 1, 1, 1})) << describe(badges());
}

TEST_F(BadgeCountTest, AMoveToTrashMovesTheCounts)
{
    open();
    ASSERT_TRUE(waitForBadges({2, 1, 1, 1})) << describe(badges());
    // What a move to the Trash stores and posts.
    alpha->setIsTrash(true);
    DataBaseEngine::dataBaseEngine().save();
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("RefreshItemCountNotification"), QStringLiteral("Tag,Collection"));
    EXPECT_TRUE(waitForBadges({1, 2, 0, 0})) << describe(badges());
}

TEST_F(BadgeCountTest, EmptyTrashIsOfferedWhileTheTrashHoldsDocuments)
{
    open();
    ASSERT_TRUE(waitForBadges({2, 1, 1, 1})) << describe(badges());
    EXPECT_TRUE(menus->bEmptyTrash());
    for (const auto &record : DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo")))
        if (recordCast<DBFileInfo>(record)->isTrash())
            recordCast<DBFileInfo>(record)->setIsNeedDelete(true);
    DataBaseEngine::dataBaseEngine().save();
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("RefreshItemCountNotification"));
    EXPECT_TRUE(waitForBadges({2, 0, 1, 1})) << describe(badges());
    EXPECT_FALSE(menus->bEmptyTrash());
}

// `document` stored as a one-page PDF in the library's Documents folder.
void storeAsPdf(DBFileInfo &document)
{
    document.setPath(QStringLiteral("/Documents/%1.pdf").arg(document.title()));
    QDir().mkpath(SupportSettings::libraryPath() + QStringLiteral("/Documents"));
    QPdfWriter writer(SupportSettings::libraryPath() + document.path());
    QPainter painter(&writer);
    painter.drawText(QPointF(100, 100), document.title());
}

// The documents the status line counts: "N documents" or "K of N selected".
qint64 statusCount(const QLabel &status)
{
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("(\\d+) (documents?|selected)$")).match(status.text());
    if (!match.hasMatch())
        return -1;
    const QRegularExpressionMatch total
        = QRegularExpression(QStringLiteral("of (\\d+) selected$")).match(status.text());
    return (total.hasMatch() ? total.captured(1) : match.captured(1)).toLongLong();
}

// The merged PDF joins the library: the status line counts it as the
// badge does, while the merge's result shows and after it is closed.
TEST_F(BadgeCountTest, AMergedPdfIsCountedByTheStatusAsByTheBadge)
{
    storeAsPdf(*alpha);
    storeAsPdf(*beta);
    DataBaseEngine::dataBaseEngine().save();
    open();
    ASSERT_TRUE(waitForBadges({2, 1, 1, 1})) << describe(badges());
    controller->collectionView()->selectAll();
    ASSERT_EQ(controller->documentCommands()->selectedItems().size(), 2);
    QPointer<MergePDFWindowController> sheet = mergeSelection();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitForBadges({3, 1, 2, 1})) << describe(badges());
    const QLabel &status = *controller->labItemCount();
    EXPECT_TRUE(QTest::qWaitFor([&] { return statusCount(status) == 3; }, kCountWaitMs))
        << "with the result shown: " << status.text().toStdString();
    sheet->btnFinishedClick();
    EXPECT_TRUE(QTest::qWaitFor([&] { return statusCount(status) == 3; }, kCountWaitMs))
        << "after the merge: " << status.text().toStdString();
}

// The merge shows the node's documents again with the new one among them,
// in the view the user chose for them, not the one the node was last left in.
TEST_F(BadgeCountTest, AMergeKeepsTheListTheUserChose)
{
    storeAsPdf(*alpha);
    storeAsPdf(*beta);
    DataBaseEngine::dataBaseEngine().save();
    open();
    ASSERT_TRUE(waitForBadges({2, 1, 1, 1})) << describe(badges());
    // Left in the grid once, so that the node remembers the grid.
    for (QWNode *node : {sideBar().trashNode(), sideBar().documentsNode()})
        ASSERT_TRUE(clickInSideBar(node));
    controller->menuCommands()->menuSwitchViewModeClick(QWViewSizeManager::kDisplayModeList);
    ASSERT_TRUE(QWViewSizeManager::viewSizeManager().isListMode());
    controller->collectionView()->selectAll();
    QSignalSpy shown(controller.get(), &MainWindowController::nodeDocumentsShown);
    QPointer<MergePDFWindowController> sheet = mergeSelection();
    ASSERT_NE(sheet, nullptr);
    // Shown again with the new document, while the result shows and after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, kCountWaitMs));
    EXPECT_TRUE(QWViewSizeManager::viewSizeManager().isListMode()) << "with the result shown";
    shown.clear();
    sheet->btnFinishedClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, kCountWaitMs));
    EXPECT_TRUE(QWViewSizeManager::viewSizeManager().isListMode()) << "after the merge";
}

// Documents dropped out of the Trash on Documents leave the Trash at once,
// in the view the user has it in, the others selected there stay selected,
// and the badges count again.
TEST_F(BadgeCountTest, APutBackByADropLeavesTheTrashAndCountsAgain)
{
    giveFile(*gamma);
    auto delta = document(QStringLiteral("Delta"));
    delta->setIsTrash(true);
    DataBaseEngine::dataBaseEngine().save();
    open();
    ASSERT_TRUE(waitForBadges({2, 2, 1, 1})) << describe(badges());
    for (QWNode *node : {sideBar().trashNode(), sideBar().documentsNode(), sideBar().trashNode()})
        ASSERT_TRUE(clickInSideBar(node));
    controller->menuCommands()->menuSwitchViewModeClick(QWViewSizeManager::kDisplayModeList);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitles() == QStringList({"Delta", "Gamma"}); }, kCountWaitMs));
    QTest::keyClick(controller->collectionView(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(controller->documentCommands()->selectedItems().size(), 2);

    emit sideBar().puckback({gamma->objectID().uriString()});
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownTitles() == QStringList({"Delta"}); }, kCountWaitMs))
        << shownTitles().join(u',').toStdString();
    EXPECT_TRUE(waitForBadges({3, 1, 1, 1})) << describe(badges());
    EXPECT_FALSE(gamma->isTrash());
    EXPECT_TRUE(QWViewSizeManager::viewSizeManager().isListMode());
    const QList<QWItemDataPtr> selected = controller->documentCommands()->selectedItems();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first()->data()->title(), QStringLiteral("Delta"));
    EXPECT_EQ(controller->labItemCount()->text(), QStringLiteral("1 of 1 selected"));
}

} // namespace
