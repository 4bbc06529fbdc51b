/*
 * Tests the side bar's context menus and the commands behind them against a fixture whose `sub`
 * data source is loaded from stored records. Helpers turn a `QMenu` into a list of strings, find
 * the visible `QMessageBox` and click the button with a given title, and store a small library of
 * tags, a group, folders and a document. Commands that ask first return with their sheet still
 * open, so a test sends the command and then answers the sheet. The tests cover each row kind's
 * menu, the folder choice menu, confirmation sheets, sorting, smart folder duplication, the merge
 * sheet, removals and new folders.
 */
#include "SubSideBarFixture.h"

#include "sidebar/MergeTagsWindowController.h"

#include "sidebar/SubSideBarMenus.h"
#include "support/Categories.h"
#include <QLabel>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

using namespace sbtest;

// Adds menu-reading and sheet-answering helpers to the fixture, and removes any dialog a test
// leaves open.
class SubSideBarMenuTest : public SubSideBarFixture {
protected:
    // Every top-level `QDialog` is deleted, and `QMessageBox` is one, so a sheet left unanswered
    // (say after a failed `ASSERT`) does not carry into the next test; this happens before the
    // fixture's own teardown.
    void TearDown() override
    {
        // `topLevelWidgets()` returns a list taken once, so deleting widgets inside the loop does
        // not change what is iterated.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog *>(widget))
                delete widget;
        }
        SubSideBarFixture::TearDown();
    }

    // The menu's items as "title" or "title (off)", "-" for a separator.
    static QStringList itemsOf(QMenu *menu, bool deleteMenu = true)
    {
        QStringList items;
        // A null menu gives an empty list, which is how rows that get no menu are checked with
        // `isEmpty()`.
        if (!menu)
            return items;
        // For example, a disabled "Favorite" item reads "Favorite (off)", and a separator reads
        // "-" whatever its text.
        for (QAction *action : menu->actions())
            items.append(
                action->isSeparator() ? QStringLiteral("-") : action->text() + (action->isEnabled() ? "" : " (off)"));
        // Pass false for menus on the stack, which would otherwise be deleted twice.
        if (deleteMenu)
            delete menu;
        return items;
    }

    // Looks up each title as a row, asks the data source for the menu of those rows, and hands the
    // returned menu to `itemsOf`, which deletes it.
    QStringList menuOf(const QStringList &rows)
    {
        std::vector<QWNode *> nodes;
        for (const QString &row : rows)
            nodes.push_back(subNode(row));
        return itemsOf(sub->menuForRows(nodes));
    }

    // The open confirmation sheet, answered with the button of that title.
    static bool answerSheet(const QString &button)
    {
        // Only visible message boxes count; false means no open sheet has that button, which the
        // tests assert on to prove a sheet was shown.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *sheet = qobject_cast<QMessageBox *>(widget);
            if (!sheet || !sheet->isVisible())
                continue;
            for (QAbstractButton *each : sheet->buttons()) {
                if (each->text() == button) {
                    each->click();
                    return true;
                }
            }
        }
        return false;
    }

    // "used" is on the one document, which sits in "Folder"; "unused" and "other" are on none;
    // "grouped" belongs to "Group". Several tests rely on exactly this split.
    void storeLibrary()
    {
        auto used = storedTag(QStringLiteral("used"));
        storedTag(QStringLiteral("unused"));
        storedTag(QStringLiteral("other"));
        auto grouped = storedTag(QStringLiteral("grouped"));
        storedGroup(QStringLiteral("Group"), {grouped});
        auto folder = storedNode(QStringLiteral("Folder"), DBNode::Folder);
        storedNode(QStringLiteral("Collection"), DBNode::Collection);
        storedNode(QStringLiteral("Smart"), DBNode::SmartFolder);
        storedDocument(QStringLiteral("doc"), {used}, folder);
    }
};

TEST_F(SubSideBarMenuTest, EachRowKindHasItsMenu)
{
    storeLibrary();
    loadSub();
    sub->switchByNodeType(QWNodeTypeTags);
    // The "Untagged" row and the "TAGS" section row both get no menu.
    EXPECT_TRUE(menuOf({"Untagged"}).isEmpty());
    EXPECT_TRUE(menuOf({"TAGS"}).isEmpty());
    EXPECT_EQ(menuOf({"used"}),
        QStringList({"Rename", "Remove Tag from All Documents...", "-", "Sort by Name", "Sort by Count", "-",
            "Delete Tag...", "Favorite (off)"}));
    // The badge is 0 with counts off; the count decides.
    subNode(QStringLiteral("used"))->setRightNumber(0);
    // With the badge set to 0, "used" still enables the removal item because it still has a
    // document, while "unused" gets it disabled.
    EXPECT_EQ(menuOf({"used"}).at(1), QStringLiteral("Remove Tag from All Documents..."));
    EXPECT_EQ(menuOf({"unused"}).at(1), QStringLiteral("Remove Tag from All Documents... (off)"));
    // Three plain tags offer a new group whose title carries the count, and an enabled Merge.
    EXPECT_EQ(menuOf({"used", "other", "unused"}),
        QStringList({"New Tag Group with Selection (3)", "Merge", "-", "Delete..."}));
    // A group in the selection drops the new group item and disables Merge; "Untagged" does the
    // same below.
    EXPECT_EQ(menuOf({"used", "Group", "other"}), QStringList({"Merge (off)", "-", "Delete..."}));
    EXPECT_EQ(menuOf({"used", "Untagged"}), QStringList({"Merge (off)", "-", "Delete..."}));
    // An empty row list gives the menu of the empty area.
    EXPECT_EQ(
        itemsOf(sub->menuForRows({})), QStringList({"New Tag", "New Tag Group", "-", "Sort by Name", "Sort by Count"}));
    // The empty area's menu leaves the chosen row, and the documents shown.
    sub->selectNode(subNode(QStringLiteral("used")));
    // Counts `nodeChange` emissions so the test can prove that building the empty-area menu emits
    // none.
    QSignalSpy changes(sub.get(), &SubSideBarDataSource::nodeChange);
    itemsOf(sub->menuForRows({}));
    EXPECT_EQ(sub->selectedNode(), subNode(QStringLiteral("used")));
    EXPECT_EQ(changes.count(), 0);

    sub->switchByNodeType(QWNodeTypeCollections);
    // "Uncategorized" gets no menu, like "Untagged" among the tags.
    EXPECT_TRUE(menuOf({"Uncategorized"}).isEmpty());
    EXPECT_EQ(menuOf({"Collection"}),
        QStringList({"New Folder", "Rename Collection", "Sort by Title", "-", "Delete Collection..."}));
    // The first item of a smart folder's menu is its edit item, disabled for this folder.
    EXPECT_EQ(menuOf({"Smart"}).first(), QStringLiteral("Edit Smart Folder (off)"));
    EXPECT_EQ(itemsOf(sub->menuForRows({})), QStringList({"New Folder", "New Collection", "-", "Sort by Title"}));
}

// A menu item keeps its command in its data; what a menu attaches to an
// item stays apart from it.
TEST_F(SubSideBarMenuTest, AnAttachedObjectLeavesTheCommandTag)
{
    loadSub();
    sub->switchByNodeType(QWNodeTypeTags);
    // The `unique_ptr` takes ownership of the returned menu and deletes it at the end of the test.
    std::unique_ptr<QMenu> menu(sub->menuForRows({}));
    QAction *first = menu->actions().first();
    // Attaches a second value to the item; its `data()` must still convert to the command tag.
    setDataObj(first, QStringLiteral("x-record"));
    EXPECT_EQ(first->data().toInt(), int(SubSideBarMenus::NewTagTag));
    EXPECT_EQ(dataObj(first).toString(), QStringLiteral("x-record"));
}

// The places documents may be filed in: "Uncategorized" first, then the
// collections tree indented by depth; a collection cannot be chosen, a smart
// folder is no place at all. Each item carries its folder.
TEST_F(SubSideBarMenuTest, TheFolderChoiceListsUncategorizedAndTheFoldersOnly)
{
    loadSub();
    // With no collections stored, only "Uncategorized" is offered and no separator follows it.
    QMenu empty;
    sub->duplicateMenuWithDataSourceWithMenu(&empty, {});
    EXPECT_EQ(itemsOf(&empty, false), QStringList({"Uncategorized"})) << "no separator above nothing";

    // Builds a collection holding a folder with its own sub-folder, a smart folder with a folder
    // beneath it, and a top-level folder; the data source is then loaded again so it sees them.
    auto projects = storedNode(QStringLiteral("Projects"), DBNode::Collection);
    auto garden = storedChild(QStringLiteral("Garden & Yard"), DBNode::Folder, projects);
    storedChild(QStringLiteral("Seeds"), DBNode::Folder, garden);
    auto smart = storedNode(QStringLiteral("Recent"), DBNode::SmartFolder);
    storedChild(QStringLiteral("Below smart"), DBNode::Folder, smart);
    storedNode(QStringLiteral("Receipts"), DBNode::Folder);
    loadSub();
    std::vector<ObjectID> picked;
    QMenu menu;
    // The callback records the folder of each item triggered.
    sub->duplicateMenuWithDataSourceWithMenu(&menu, [&picked](const ObjectID &folder) { picked.push_back(folder); });
    // Each depth level adds three en spaces, so "Garden" at depth 1 gets three and "Seeds" at
    // depth 2 gets six. The "&" is doubled in the text so it is not taken as a shortcut mark. The
    // smart folder and the folder under it are absent.
    EXPECT_EQ(itemsOf(&menu, false),
        QStringList({"Uncategorized", "-", "Projects (off)", "\u2002\u2002\u2002Garden && Yard",
            "\u2002\u2002\u2002\u2002\u2002\u2002Seeds", "Receipts"}));
    QAction *gardenItem = menu.actions().at(3);
    // `iconText()` keeps the title without the doubled ampersand.
    EXPECT_EQ(gardenItem->iconText(), QStringLiteral("Garden & Yard"));
    EXPECT_EQ(dataObj(gardenItem).value<ObjectID>(), garden->objectID());
    // "Uncategorized" passes a null `ObjectID`. Triggering the disabled collection at index 2 does
    // nothing, so only two folders are recorded.
    menu.actions().first()->trigger();
    gardenItem->trigger();
    menu.actions().at(2)->trigger();
    EXPECT_EQ(picked, (std::vector<ObjectID> {ObjectID(), garden->objectID()}));
}

TEST_F(SubSideBarMenuTest, DeletingAskedOnlyWhenDocumentsAreAffected)
{
    storeLibrary();
    loadSub();
    sub->switchByNodeType(QWNodeTypeTags);
    sub->selectNode(subNode(QStringLiteral("unused")));
    // "unused" holds no document, so it goes at once with no sheet.
    sub->menuCommand(SubSideBarMenus::DeleteTagTag);
    EXPECT_EQ(subNode(QStringLiteral("unused")), nullptr);

    sub->selectNode(subNode(QStringLiteral("used")));
    sub->menuCommand(SubSideBarMenus::DeleteTagTag);
    ASSERT_NE(subNode(QStringLiteral("used")), nullptr);
    // A tag on a document asks first, and Cancel keeps it.
    ASSERT_TRUE(answerSheet(QStringLiteral("Cancel")));
    EXPECT_NE(subNode(QStringLiteral("used")), nullptr);

    sub->menuCommand(SubSideBarMenus::DeleteTagTag);
    // The sheet holds the record, not the row: a reload meanwhile is harmless.
    sub->switchByNodeType(QWNodeTypeCollections);
    sub->switchByNodeType(QWNodeTypeTags);
    ASSERT_TRUE(answerSheet(QStringLiteral("Delete")));
    EXPECT_EQ(subNode(QStringLiteral("used")), nullptr);

    sub->switchByNodeType(QWNodeTypeCollections);
    sub->selectNode(subNode(QStringLiteral("Folder")));
    // "Folder" holds the document, so deleting it asks too.
    sub->menuCommand(SubSideBarMenus::DeleteFolderTag);
    ASSERT_TRUE(answerSheet(QStringLiteral("Delete")));
    EXPECT_EQ(subNode(QStringLiteral("Folder")), nullptr);
}

// The sheets that ask before deleting what cannot come back say so in words.
TEST_F(SubSideBarMenuTest, DeletionSheetsSayTheActionCannotBeUndone)
{
    storeLibrary();
    auto &context = *DataBaseEngine::dataBaseEngine().context();
    // Inserted through the context as a `DBSmartFolder` record so the smart folder deletion
    // command applies to it.
    auto smart = recordCast<DBSmartFolder>(context.insertNewObjectForEntityForName(QStringLiteral("DBSmartFolder")));
    smart->setType(DBNode::SmartFolder);
    smart->setTitle(QStringLiteral("Rules"));
    ASSERT_TRUE(context.save());
    loadSub();
    const struct {
        int nodeType;
        QString row;
        int command;
    } cases[] = {{QWNodeTypeTags, QStringLiteral("used"), SubSideBarMenus::DeleteTagTag},
        {QWNodeTypeCollections, QStringLiteral("Rules"), SubSideBarMenus::DeleteSmartFolderTag}};
    // Each case opens its sheet, reads its informative text and cancels, so the next case starts
    // with no sheet open.
    for (const auto &c : cases) {
        sub->switchByNodeType(c.nodeType);
        sub->selectNode(subNode(c.row));
        sub->menuCommand(c.command);
        QString detail;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // If more than one sheet were visible, the last one in the list would be the one read.
            if (auto *sheet = qobject_cast<QMessageBox *>(widget); sheet && sheet->isVisible())
                detail = sheet->informativeText();
        }
        EXPECT_TRUE(detail.endsWith(QStringLiteral("This action cannot be undone."))) << detail.toStdString();
        ASSERT_TRUE(answerSheet(QStringLiteral("Cancel"))) << c.row.toStdString();
    }
}

TEST_F(SubSideBarMenuTest, SortingOrdersTheSiblingsAndSurvivesAReopen)
{
    // The titles show the order the sort gives: "a9" before "a10", and "b" before "C" despite the
    // capital.
    for (const char *title : {"b", "C", "a10", "a9"})
        storedNode(QString::fromUtf8(title), DBNode::Folder);
    loadSub();
    sub->switchByNodeType(QWNodeTypeCollections);
    // Sorting orders the siblings of the selected row, here all four top-level folders.
    sub->selectNode(subNode(QStringLiteral("b")));
    sub->menuCommand(SubSideBarMenus::SortFolderTag);
    const QStringList sorted({"Uncategorized", "COLLECTIONS", "  a9", "  a10", "  b", "  C"});
    EXPECT_EQ(subOutline(), sorted);
    // Saving and rebuilding the data source from the store proves the order was stored, not only
    // applied to the rows in memory.
    DataBaseEngine::dataBaseEngine().context()->save();
    sub.reset();
    loadSub();
    sub->switchByNodeType(QWNodeTypeCollections);
    EXPECT_EQ(subOutline(), sorted);
}

TEST_F(SubSideBarMenuTest, ADuplicatedSmartFolderKeepsItsRulesAtTheTopLevel)
{
    auto &context = *DataBaseEngine::dataBaseEngine().context();
    auto smart = recordCast<DBSmartFolder>(context.insertNewObjectForEntityForName(QStringLiteral("DBSmartFolder")));
    smart->setType(DBNode::SmartFolder);
    smart->setTitle(QStringLiteral("Smart"));
    // Stored data that the copy must carry over unchanged.
    smart->setData("rules");
    ASSERT_TRUE(context.save());
    loadSub();
    sub->switchByNodeType(QWNodeTypeCollections);
    sub->selectNode(subNode(QStringLiteral("Smart")));
    // Duplicating must not ask to edit the copy.
    QSignalSpy edits(sub.get(), &SubSideBarDataSource::editRequested);
    sub->menuCommand(SubSideBarMenus::DuplicateSmartFolderTag);
    EXPECT_EQ(edits.count(), 0);
    // The copy sits at the top level beside the original, under the same title.
    EXPECT_EQ(subOutline(), QStringList({"Uncategorized", "COLLECTIONS", "  Smart", "  Smart"}));
    // The copy becomes the selected row; the cast checks that its record is a distinct smart
    // folder.
    const auto copy = std::dynamic_pointer_cast<DBSmartFolder>(sub->selectedNode()->dbNode());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, smart);
    EXPECT_EQ(copy->data(), QByteArray("rules"));
}

// ------------------------------------------------------------ merging

TEST_F(SubSideBarMenuTest, TheMergeSheetTakesOnlyAFreeName)
{
    chooseStoredTags({QStringLiteral("red"), QStringLiteral("blue")});
    sub->menuCommand(SubSideBarMenus::MergeTag);
    MergeTagsWindowController *sheet = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<MergeTagsWindowController *>(widget))
            sheet = found;
    ASSERT_NE(sheet, nullptr);
    // "Red" differs from the stored "red" only in case, yet counts as taken.
    sheet->nameField()->setText(QStringLiteral("Red"));
    EXPECT_FALSE(sheet->defaultButton()->isEnabled());
    // The sheet says why OK stays off.
    EXPECT_FALSE(sheet->notice()->isHidden());
    EXPECT_EQ(
        sheet->notice()->text(), QStringLiteral("The name \"Red\" is already taken. Please choose a different name."));
    sheet->nameField()->setText(QStringLiteral("purple"));
    ASSERT_TRUE(sheet->defaultButton()->isEnabled());
    EXPECT_TRUE(sheet->notice()->isHidden());
    // OK merges both tags into "purple", which is then the only tag row.
    sheet->defaultButton()->click();
    EXPECT_EQ(subOutline(), QStringList({"Untagged", "TAGS", "  purple"}));
}

// Returns the last visible merge sheet among the top-level widgets, or `nullptr` when none is
// open.
MergeTagsWindowController *openMergeSheet()
{
    MergeTagsWindowController *sheet = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<MergeTagsWindowController *>(widget); found && found->isVisible())
            sheet = found;
    return sheet;
}

// OK and Cancel end the sheet through its own actions, whichever way they
// are reached; only OK merges, and the sheet goes once it ends.
TEST_F(SubSideBarMenuTest, TheMergeSheetEndsThroughItsOkAndCancelActions)
{
    // Four ways to end the sheet: its two handlers called directly, the Cancel button, and the
    // Escape key.
    const struct {
        const char *name;
        std::function<void(MergeTagsWindowController &)> end;
        bool merges;
    } endings[] = {
        {"Cancel", [](MergeTagsWindowController &sheet) { sheet.onBtnCancelClick(); }, false},
        {"CancelButton",
            [](MergeTagsWindowController &sheet) {
                sheet.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
            },
            false},
        {"Escape", [](MergeTagsWindowController &sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }, false},
        {"OK", [](MergeTagsWindowController &sheet) { sheet.onBtnOKClick(); }, true},
    };
    chooseStoredTags({QStringLiteral("red"), QStringLiteral("blue")});
    const QStringList before = subOutline();
    for (const auto &ending : endings) {
        SCOPED_TRACE(ending.name);
        // The rows are selected again each round, because a merge sheet acts on the selection.
        sub->selectNodes({subNode(QStringLiteral("red")), subNode(QStringLiteral("blue"))});
        sub->menuCommand(SubSideBarMenus::MergeTag);
        // `QPointer` goes null once the sheet is deleted, so the wait below proves the sheet is
        // destroyed, not just hidden.
        QPointer<MergeTagsWindowController> sheet = openMergeSheet();
        ASSERT_FALSE(sheet.isNull());
        sheet->nameField()->setText(QStringLiteral("purple"));
        ending.end(*sheet);
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, 5000));
        EXPECT_EQ(subOutline(), ending.merges ? QStringList({"Untagged", "TAGS", "  purple"}) : before);
    }
}

// The sheet's block hears the return code once, and the name only after OK.
TEST_F(SubSideBarMenuTest, TheMergeSheetsBlockHearsHowItEnded)
{
    storedTag(QStringLiteral("red"));
    const struct {
        const char *name;
        void (MergeTagsWindowController::*end)();
        int returnCode;
        QString expectedName;
    } endings[] = {{"OK", &MergeTagsWindowController::onBtnOKClick, 1, QStringLiteral("purple")},
        {"Cancel", &MergeTagsWindowController::onBtnCancelClick, 0, QString()}};
    QWidget window;
    for (const auto &ending : endings) {
        QList<std::pair<int, QString>> told;
        // Here the sheet is used on its own, under a plain window and without the side bar.
        auto *sheet = new MergeTagsWindowController;
        sheet->beginSheedModelForWindow(&window, [&told](int returnCode, const QString &name) {
            told.append({returnCode, name});
        });
        EXPECT_EQ(sheet->parentWidget(), &window) << ending.name;
        EXPECT_TRUE(sheet->isVisible()) << ending.name;
        sheet->nameField()->setText(QStringLiteral("purple"));
        (sheet->*ending.end)();
        ASSERT_EQ(told.size(), 1) << ending.name;
        EXPECT_EQ(told.first().first, ending.returnCode) << ending.name;
        EXPECT_EQ(told.first().second, ending.expectedName) << ending.name;
        // Cancel must report a null name, not merely an empty one.
        EXPECT_EQ(told.first().second.isNull(), ending.expectedName.isNull()) << ending.name;
    }
}

// The removals the menu and the window call: taking a tag off its documents
// asks first and keeps the tag; removing several without the count notice
// posts none.
TEST_F(SubSideBarMenuTest, TheRemovalsAskOrNotifyAsTheirNamesSay)
{
    storeLibrary();
    loadSub();
    sub->switchByNodeType(QWNodeTypeTags);
    QStringList recounts;
    // Records the object of each item-count refresh notification.
    platform::NotificationCenter::defaultCenter().observe(&observer, QStringLiteral("RefreshItemCountNotification"),
        [&recounts](const platform::Notification &note) { recounts.append(note.object.toString()); });
    // Taking the tag off its documents asks first; until the answer, the tag still holds them.
    sub->removeNodeOnly(subNode(QStringLiteral("used")));
    EXPECT_TRUE(SubSideBarDataSource::tagHasDocuments(subNode(QStringLiteral("used")))) << "nothing before the answer";
    ASSERT_TRUE(answerSheet(QStringLiteral("Remove")));
    ASSERT_NE(subNode(QStringLiteral("used")), nullptr);
    EXPECT_FALSE(SubSideBarDataSource::tagHasDocuments(subNode(QStringLiteral("used"))));

    recounts.clear();
    // `removeNodesOnly` returns true when it removed something and false for an empty list, and it
    // posts no refresh either way.
    EXPECT_TRUE(sub->removeNodesOnly({subNode(QStringLiteral("unused"))}));
    EXPECT_EQ(subNode(QStringLiteral("unused")), nullptr);
    EXPECT_FALSE(sub->removeNodesOnly({}));
    EXPECT_TRUE(recounts.isEmpty());
    // `removeNodes` posts one refresh whose object is "Tags".
    sub->removeNodes({subNode(QStringLiteral("other"))});
    EXPECT_EQ(subNode(QStringLiteral("other")), nullptr);
    EXPECT_EQ(recounts, QStringList({"Tags"}));
}

// A menu item reaches the command of its tag; no item, no command.
TEST_F(SubSideBarMenuTest, AMenuItemRunsTheCommandOfItsTag)
{
    storeLibrary();
    loadSub();
    sub->switchByNodeType(QWNodeTypeTags);
    sub->selectNode(subNode(QStringLiteral("unused")));
    // A null item runs nothing, so "unused" survives.
    sub->outlineViewItemMenuClick(nullptr);
    ASSERT_NE(subNode(QStringLiteral("unused")), nullptr);
    QAction item;
    // An item's data holds its command tag as an int.
    item.setData(int(SubSideBarMenus::DeleteTagTag));
    sub->outlineViewItemMenuClick(&item);
    EXPECT_EQ(subNode(QStringLiteral("unused")), nullptr);
}

// A folder's stored sub-folders, all the way down, become its rows; those in
// the Trash do not.
TEST_F(SubSideBarMenuTest, AFoldersStoredSubFoldersBecomeItsRows)
{
    loadSub();
    auto outer = storedNode(QStringLiteral("Outer"), DBNode::Collection);
    auto inner = storedChild(QStringLiteral("Inner"), DBNode::Folder, outer);
    storedChild(QStringLiteral("Innermost"), DBNode::Folder, inner);
    // A trashed folder is skipped, along with anything it would hold.
    storedChild(QStringLiteral("Binned"), DBNode::Folder, outer)->setIsTrash(true);
    // The node is built apart from the side bar's rows; the recursive call fills in its children
    // from the store.
    const QWNodePtr node = QWNode::createWithDBNode(outer);
    sub->recursiveCreateDataByNode(node.get());
    ASSERT_EQ(node->children().size(), 1u);
    const QWNodePtr &child = node->children().front();
    EXPECT_EQ(child->title(), QStringLiteral("Inner"));
    ASSERT_EQ(child->children().size(), 1u);
    EXPECT_EQ(child->children().front()->title(), QStringLiteral("Innermost"));
    EXPECT_TRUE(child->children().front()->children().empty());
}

// A folder for the selected documents goes at the top of Collections even
// while a folder is chosen, and is stored without a parent.
TEST_F(SubSideBarMenuTest, AFolderForTheSelectionGoesAtTheTop)
{
    storeLibrary();
    loadSub();
    sub->switchByNodeType(QWNodeTypeCollections);
    sub->selectNode(subNode(QStringLiteral("Folder")));
    // The new folder lands under the collections root even with "Folder" selected.
    const QWNode *folder = sub->addFolderFromSelection();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->parent(), sub->collectionsRoot());
    ASSERT_TRUE(folder->dbNode());
    EXPECT_EQ(folder->dbNode()->parent(), nullptr);
}

} // namespace
