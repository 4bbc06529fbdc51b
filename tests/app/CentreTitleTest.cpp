/*
 * Checks the centre title and the item-count status line as the side bar moves between nodes. The
 * order revisits nodes, so the look of a node must not depend on the node shown before it. SetUp
 * seeds four documents, one flagged and two in the trash, saves them and opens the window. select
 * waits for the controller's nodeDocumentsShown signal. title, titleShown and status report what
 * the labels hold and whether they show.
 */
#include "LibraryWindowFixture.h"

#include <QSignalSpy>

namespace {

// The title above the documents and the status line below them, as the
// user moves from node to node.
class CentreTitleTest : public LibraryWindowTest {
protected:
    void SetUp() override
    {
        LibraryWindowTest::SetUp();
        // Two documents stay outside the trash, one of them flagged, and two go in. The expected
        // count of 2 for both Trash and Documents rests on this split.
        document(QStringLiteral("Kept"));
        document(QStringLiteral("Flagged one"))->metadata()->setLabel(2);
        document(QStringLiteral("Thrown away"))->setIsTrash(true);
        document(QStringLiteral("Also thrown away"))->setIsTrash(true);
        DataBaseEngine::dataBaseEngine().save();
        open();
    }

    void select(QWNode *node)
    {
        // The spy exists before the selection, so a signal emitted inside selectNode itself is
        // still counted. Only when none came does the test wait, for up to ten seconds.
        QSignalSpy shown(controller.get(), &MainWindowController::nodeDocumentsShown);
        sideBar().selectNode(node);
        if (shown.isEmpty()) {
            ASSERT_TRUE(shown.wait(10000)) << "the node's documents never showed";
        }
    }

    QString title() const { return controller->labCenterTitle()->text(); }
    // isVisibleTo asks about visibility relative to the window, so the answer does not depend on
    // whether the window itself is on screen.
    bool titleShown() const { return controller->labCenterTitle()->isVisibleTo(controller->window()); }
    QString status() const
    {
        const QLabel *label = controller->labItemCount();
        // A hidden status label reads as an empty string, which is what a case's empty status
        // stands for.
        return label->isVisibleTo(controller->window()) ? label->text() : QString();
    }
};

struct TitleCase {
    const char *name;
    QWNode *(SideBarDataSource::*node)() const;
    bool titleShown;
    const char *status; // empty: no status line
};

TEST_F(CentreTitleTest, TitleAndStatusFollowEveryNodeWhateverCameBefore)
{
    // Trash and Flagged each come twice, after different nodes, so state left over from the
    // previous node would show as a mismatch on the second visit.
    const std::vector<TitleCase> cases {
        {"Trash", &SideBarDataSource::trashNode, true, "2 documents"},
        {"Recent", &SideBarDataSource::recentNode, false, ""},
        {"Trash", &SideBarDataSource::trashNode, true, "2 documents"},
        {"Flagged", &SideBarDataSource::flaggedNode, true, ""},
        {"Documents", &SideBarDataSource::documentsNode, false, "2 documents"},
        {"Flagged", &SideBarDataSource::flaggedNode, true, ""},
    };
    for (const TitleCase &each : cases) {
        SCOPED_TRACE(each.name);
        // Calls the case's member function pointer on the side bar's data source to get that node.
        QWNode *node = (sideBar().*each.node)();
        ASSERT_NE(node, nullptr);
        select(node);
        EXPECT_EQ(title(), QString::fromLatin1(each.name));
        EXPECT_EQ(titleShown(), each.titleShown);
        EXPECT_EQ(status(), QString::fromLatin1(each.status));
    }
}

} // namespace
