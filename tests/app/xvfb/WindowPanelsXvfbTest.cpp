/*
 * Checks the main window's selection keys, Quick Look panel and renaming with real keys and
 * clicks, on three one-page PDFs written into a folder under the test home. SetUp adds the PDFs as
 * documents, opens the window on the documents node and waits until three items show. Tests find
 * the preview panel among the visible top-level widgets and count the grid items whose title is
 * being edited. One test kills the preview helpers found through /proc and checks that the panel
 * still shows images afterwards.
 */
#include "LibraryWindowFixture.h"

#include "app/WindowCommandHooks.h"
#include "browser/QWSectionItemView.h"
#include "browserdata/QWViewSizeManager.h"
#include "quicklook/QWPreviewPanel.h"
#include "sidebar/QWNode.h"
#include "sidebar/QWSideBarOutlineView.h"
#include "sidebar/SideBarModel.h"
#include "testsupport/TempHome.h"
#include "testsupport/XInput.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QScreen>

#include <algorithm>
#include <csignal>
#include <sys/types.h>

namespace {

void keepScreen(const QString &name)
{
    xinput::keepScreen(QStringLiteral(APP_GRAB_DIR), name);
}

// A one-page PDF drawn here, so the preview has a real document to read.
QString writePdf(const QString &name)
{
    const QString folder = testsupport::homePath() + QStringLiteral("/watched");
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name;
    // On return the painter is destroyed before the writer, which ends the page and finishes the
    // file before the path is used.
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("Sans"), 48));
    // The file name is drawn centered in the upper half of the page.
    painter.drawText(QRect(0, 0, writer.width(), writer.height() / 2), Qt::AlignCenter, name);
    return path;
}

// Kills, by their ids, the helper processes this test process started.
int killHelpers()
{
    int killed = 0;
    // The test's own pid as text, compared below with each process's parent pid.
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...
        const QString line = QString::fromUtf8(stat.readAll());
        // The command name may hold spaces or parentheses, so fields are read after the last ')':
        // "1234 (x) S 987 ..." gives "S 987 ...", with the state at 0 and the parent pid at 1.
        const QStringList fields = line.mid(line.lastIndexOf(u')') + 2).split(u' ');
        const bool ours = fields.size() > 1 && fields.at(1) == self;
        // Only children of this process whose command name begins with that prefix are sent
        // SIGKILL, and a process counts only when the kill succeeds.
        if (ours && line.contains(QStringLiteral("(paperloft2-hel")) && ::kill(pid, SIGKILL) == 0)
            ++killed;
    }
    // Zero when nothing was found or killed, so the caller's wait keeps polling.
    return killed;
}

QWPreviewPanel *previewPanel()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *panel = qobject_cast<QWPreviewPanel *>(top); panel && panel->isVisible())
            return panel;
    return nullptr;
}

// The main window's keys and panels reached by real keys and clicks under a
// window manager: arrows and Ctrl+A select, Space previews, Return renames.
class WindowPanelsUnderWindowManager : public LibraryWindowTest {
protected:
    void SetUp() override
    {
        LibraryWindowTest::SetUp();
        for (const char *name : {"alpha.pdf", "beta.pdf", "gamma.pdf"})
            records.push_back(indexedDocument(writePdf(QString::fromLatin1(name))));
        ASSERT_TRUE(context().save());
        QWViewSizeManager::viewSizeManager().setItemScale(50);
        openPlaced();
        sideBar().selectNode(sideBar().documentsNode());
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
        // The three PDFs must all show before a test starts clicking.
        ASSERT_TRUE(QTest::qWaitFor([&] { return itemsInView() == 3; }, 10000));
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        WindowCommandHooks::hooks() = {};
        LibraryWindowTest::TearDown();
    }
    QWSectionItemView *itemView(const QWSectionIndexSet &pair) const
    {
        return qobject_cast<QWSectionItemView *>(controller->collectionView()->itemViewWithIndexSet(pair));
    }
    bool clickItem(const QWSectionIndexSet &pair) const
    {
        QWSectionItemView *view = itemView(pair);
        // False without any click when no item view exists at that index.
        return view && xinput::click(view->mapToGlobal(view->rect().center()));
    }
    QList<QWSectionIndexSet> selected() const { return controller->collectionView()->selectedIndexs(); }
    // How many documents of the grid have their title open for editing.
    int renamingItems() const
    {
        const QList<QWSectionItemView *> views = controller->collectionView()->findChildren<QWSectionItemView *>();
        // Counts every section item view under the collection view that is in rename mode.
        return int(
            std::count_if(views.begin(), views.end(), [](const QWSectionItemView *v) { return v->isRenaming(); }));
    }

    std::vector<std::shared_ptr<DBFileInfo>> records;
};

} // namespace

TEST_F(WindowPanelsUnderWindowManager, ArrowsAndCtrlASelectSpacePreviewsReturnRenames)
{
    ASSERT_TRUE(clickItem({0, 0}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selected().size() == 1; }, 5000));
    // The first selection is kept to compare with after the arrow keys.
    const QWSectionIndexSet first = selected().first();

    ASSERT_TRUE(xinput::key(QStringLiteral("Right")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !selected().isEmpty() && selected().first() != first; }, 5000))
        << "Right moves the selection";
    ASSERT_TRUE(xinput::key(QStringLiteral("Left")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selected() == QList<QWSectionIndexSet> {first}; }, 5000));

    ASSERT_TRUE(xinput::key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selected().size() == 3; }, 5000)) << "Ctrl+A selects all";
    keepScreen(QStringLiteral("panels-ctrl-a"));
    ASSERT_TRUE(xinput::key(QStringLiteral("Escape")));
    ASSERT_TRUE(clickItem(first));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selected().size() == 1; }, 5000));

    ASSERT_TRUE(xinput::key(QStringLiteral("space")));
    ASSERT_TRUE(QTest::qWaitFor([] { return previewPanel() != nullptr; }, 5000)) << "Space opens Quick Look";
    QWPreviewPanel *panel = previewPanel();
    // Rendering the PDF may take a while, so the wait allows 20 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->shownImage().isNull(); }, 20000)) << "the PDF is previewed";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    keepScreen(QStringLiteral("panels-quick-look"));
    // The panel is activated so the next arrow key goes to the panel rather than the main window.
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    ASSERT_TRUE(xinput::key(QStringLiteral("Right")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !selected().isEmpty() && selected().first() != first; }, 5000))
        << "an arrow in the panel moves the window's selection";
    ASSERT_TRUE(xinput::key(QStringLiteral("Escape")));
    ASSERT_TRUE(QTest::qWaitFor([] { return previewPanel() == nullptr; }, 5000));

    // The main window is activated again after the panel closes, so Return reaches the grid.
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    ASSERT_TRUE(clickItem(first));
    ASSERT_TRUE(xinput::key(QStringLiteral("Return")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QWSectionItemView *view = itemView(first);
            return view && view->isRenaming();
        },
        5000))
        << "Return edits the title";
    keepScreen(QStringLiteral("panels-rename"));
    ASSERT_TRUE(xinput::key(QStringLiteral("Escape")));
}

// Return saves the typed name and is taken by the field: the grid must not
// start the next rename with it, where the next keys would replace the title.
TEST_F(WindowPanelsUnderWindowManager, ReturnEndsARenameInTheGridAndGoesNoFurther)
{
    ASSERT_TRUE(clickItem({0, 0}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selected().size() == 1; }, 5000));
    ASSERT_TRUE(xinput::key(QStringLiteral("Return")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return renamingItems() == 1; }, 5000)) << "Return edits the title";
    ASSERT_TRUE(xinput::type(QStringLiteral("minutes")));
    ASSERT_TRUE(xinput::key(QStringLiteral("Return")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTitles().contains(QStringLiteral("minutes")); }, 5000))
        << shownTitles().join(u',').toStdString();
    // The key was handled at once: whatever it started has started now.
    QCoreApplication::processEvents();
    EXPECT_EQ(renamingItems(), 0) << "the grid began another rename";
    keepScreen(QStringLiteral("panels-renamed"));
}

// The same in the second side bar: the typed name is kept and the field
// closes, the row's own title shown again.
TEST_F(WindowPanelsUnderWindowManager, ReturnEndsARenameInTheSecondSideBar)
{
    auto projects = folder(QStringLiteral("Projects"));
    // The folder is made a collection, and the test then looks for it under the collections node.
    projects->setType(DBNode::Collection);
    ASSERT_TRUE(context().save());
    // The second side bar reads its trees when the window opens.
    close();
    openPlaced();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    sideBar().selectNode(sideBar().collectionsNode());
    ASSERT_TRUE(waitForSecondSideBar());
    SubSideBarDataSource *bar = controller->subSideBar()->dataSource();
    QWNode *node = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The assignment inside the condition stores the found node, and polling goes on until
            // it is not null.
            return (node = bar->foundNodeByURI(bar->rootNode(), projects->objectID().uriRepresentation().toString()));
        },
        10000));
    QWSideBarOutlineView *view = controller->subSideBar()->view();
    const QModelIndex index = bar->model()->indexForNode(node);
    ASSERT_TRUE(index.isValid());
    view->setFocus();
    view->setCurrentIndex(index);
    view->edit(index);
    QLineEdit *field = nullptr;
    // The wait lasts until the editor is visible and focused, so the typed keys go into it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (field = view->findChild<QLineEdit *>()) && field->isVisible() && field->hasFocus(); }, 5000));
    // Selecting all makes the typed text replace the whole title.
    field->selectAll();
    ASSERT_TRUE(xinput::type(QStringLiteral("Archive")));
    ASSERT_TRUE(xinput::key(QStringLiteral("Return")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return node->title() == QStringLiteral("Archive"); }, 5000))
        << node->title().toStdString();
    // Any visible line edit in the view counts as an open edit.
    const auto editing = [&] {
        const QList<QLineEdit *> editors = view->findChildren<QLineEdit *>();
        return std::any_of(editors.begin(), editors.end(), [](QLineEdit *each) { return each->isVisible(); });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editing(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(editing()) << "the edit began again";
    // The grid must not have begun a rename either.
    EXPECT_EQ(renamingItems(), 0);
}

TEST_F(WindowPanelsUnderWindowManager, APreviewHelperKilledMidPreviewLeavesThePanelWorking)
{
    ASSERT_TRUE(clickItem({0, 0}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selected().size() == 1; }, 5000));
    ASSERT_TRUE(xinput::key(QStringLiteral("space")));
    ASSERT_TRUE(QTest::qWaitFor([] { return previewPanel() != nullptr; }, 5000));
    // The preview's helper may still be starting on a busy machine: it is
    // killed as soon as it is there.
    ASSERT_TRUE(QTest::qWaitFor([] { return killHelpers() > 0; }, 30000)) << "no helper made the preview";
    QWPreviewPanel *panel = previewPanel();
    // Once the helper is killed, the panel must still end up showing an image.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->shownImage().isNull(); }, 30000))
        << "a preview or the kind's icon is shown";
    // A new request for the preview at index 0 must still produce an image.
    panel->setCurrentPreviewItemIndex(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->shownImage().isNull(); }, 30000)) << "the next preview works";
}
