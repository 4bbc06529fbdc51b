#include "WindowPanelsFixture.h"

#include "app/AppMenuController.h"

namespace {

TEST_F(WindowPanelsTest, TheDocumentViewKnowsTheLibraryNodeItShows)
{
    records.insert(QStringLiteral("thrown"), document(QStringLiteral("thrown")));
    records["thrown"]->setIsTrash(true);
    openWith({"kept"});
    showNode(sideBar().documentsNode());
    ASSERT_TRUE(waitForShown({"kept"})) << shownTitles().join(u',').toStdString();
    select({"kept"});
    EXPECT_TRUE(menus->bMoveToTrash());

    showNode(sideBar().trashNode());
    ASSERT_TRUE(waitForShown({"thrown"})) << shownTitles().join(u',').toStdString();
    select({"thrown"});
    EXPECT_FALSE(menus->bMoveToTrash()) << "documents in the Trash cannot be moved to it again";
}

} // namespace
