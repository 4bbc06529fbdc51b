/*
 * Drives a tag editor controller through its keyboard, mouse and clipboard inside a plain window,
 * and checks what reaches the recording owner. The fixture's open() builds each editor as a child
 * of a fresh window held in popover, so every call to open() deletes the previous window and the
 * editor in it. Keystrokes go through play() to the editor's text view, and a comma or Return
 * commits a tag. Import-mode tests point the shared modal session at a local event loop and read
 * the code the editor ends it with.
 */
#include "InspectorFixture.h"

#include <QClipboard>
#include <QMimeData>
#include <QPushButton>
#include <QToolTip>

#include "controls/QWTokenPasteboard.h"
#include "inspector/TagPopoverWindow.h"

using namespace inspectortest;

namespace {

// A tag editor in a stand-in pop-over window.
class TagEditorTest : public TagLibraryTest {
protected:
    void SetUp() override
    {
        TagLibraryTest::SetUp();
        // The completion test expects only Photo and phone for "p". So the tag added below with
        // true is not offered, and neither is Alpha, which holds p only inside the word.
        addTags({"Photo", "phone", "Alpha"});
        addTags({"photograph"}, true);
    }
    void TearDown() override
    {
        // Resetting the window first destroys the editor, which is its child, before the base
        // fixture's teardown runs.
        popover.reset();
        TagLibraryTest::TearDown();
    }
    // The returned pointer is owned by the window, so it dangles after the next open() or after
    // teardown.
    TagEditorViewController *open(bool importMode, const QStringList &tags = {})
    {
        popover = std::make_unique<QWidget>();
        auto *controller = new TagEditorViewController(importMode, popover.get());
        controller->setDelegate(&owner);
        controller->setParentPopover(popover.get());
        controller->setTagObjects(tags);
        popover->resize(TagEditorViewController::kContentSize);
        popover->show();
        // Waiting for exposure makes sure the keys and clicks played next reach a shown widget.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(popover.get()));
        return controller;
    }
    // Played keys go to the text view inside the token field, not to the controller.
    QWidget *keys(TagEditorViewController *controller) const { return controller->tagEditView()->textView(); }

    std::unique_ptr<QWidget> popover;
    RecordingTagOwner owner;
};

TEST_F(TagEditorTest, ShowsTheGivenTagsAndReportsChanges)
{
    TagEditorViewController *controller = open(false, {"b", "a"});
    // Tags given as b, a come back sorted as a, b.
    EXPECT_EQ(controller->tagObjects(), (QStringList {"a", "b"}));
    // The comma commits c, giving exactly one change that holds all three tags.
    play(keys(controller), QStringLiteral("<End>c,"));
    ASSERT_EQ(owner.changes.size(), 1);
    EXPECT_EQ(owner.changes.last(), (QStringList {"a", "b", "c"}));
    // Outside import mode, Return ends editing: the owner hears done once and the window hides.
    play(keys(controller), QStringLiteral("<Ret>"));
    EXPECT_EQ(owner.done, 1);
    EXPECT_FALSE(popover->isVisible());
}

// A tag the rule refuses never reaches the owner: the field puts back the
// tags it had and says why below itself.
TEST_F(TagEditorTest, ARefusedTagIsToldInTheFieldAndGoesNowhere)
{
    TagEditorViewController *controller = open(false, {"a"});
    // Puts a name holding a control character into the field without typing it, then runs the same
    // handler that typing would trigger.
    controller->tagEditView()->setTokenValues({"a", QStringLiteral("bad\x01name")});
    controller->onTokenEditorViewTextDidChange(controller->tagEditView());
    EXPECT_TRUE(owner.changes.isEmpty());
    EXPECT_EQ(controller->tagObjects(), QStringList {"a"});
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_FALSE(QToolTip::text().isEmpty());
    QToolTip::hideText();
    // After the refusal the field still takes ordinary tags: b joins a, and that is the only
    // change reported.
    play(keys(controller), QStringLiteral("<End>b,"));
    EXPECT_EQ(owner.changes, QList<QStringList> {(QStringList {"a", "b"})});
}

TEST_F(TagEditorTest, CompletionWindowFollowsMatches)
{
    TagEditorViewController *controller = open(false);
    play(keys(controller), QStringLiteral("p"));
    EXPECT_TRUE(controller->isAutoCompletedWindowOpen());
    // Photo matches "p" regardless of case, and the matches are listed in this order.
    EXPECT_EQ(controller->autoCompletedVC()->dataSources(), (QStringList {"Photo", "phone"}));
    EXPECT_TRUE(controller->autoCompletedVCWindow()->property("QWPopoverWindow").toBool());
    // Replacing p with x leaves no match, so the window closes.
    play(keys(controller), QStringLiteral("<BS>x"));
    EXPECT_FALSE(controller->isAutoCompletedWindowOpen());
    // Two backspaces empty the field, and "ph" opens the list again with the same two matches.
    play(keys(controller), QStringLiteral("<BS><BS>ph"));
    EXPECT_TRUE(controller->isAutoCompletedWindowOpen());
    // The expected result shows that one Down then Return picks phone, the second row. That closes
    // the list, commits the tag and reports the change.
    play(keys(controller), QStringLiteral("<Down><Ret>"));
    EXPECT_FALSE(controller->isAutoCompletedWindowOpen());
    EXPECT_EQ(controller->tagObjects(), QStringList {"phone"});
    EXPECT_EQ(owner.changes.last(), QStringList {"phone"});
}

TEST_F(TagEditorTest, ClickedCompletionBecomesATag)
{
    TagEditorViewController *controller = open(false, {"a"});
    play(keys(controller), QStringLiteral("<End>ph"));
    ASSERT_TRUE(controller->isAutoCompletedWindowOpen());
    // Row 1 is phone, by the order checked in the completion test.
    QListView *rows = controller->autoCompletedVC()->tableView();
    const QRect second = rows->visualRect(rows->model()->index(1, 0));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    EXPECT_EQ(controller->tagObjects(), (QStringList {"a", "phone"}));
    EXPECT_FALSE(controller->isAutoCompletedWindowOpen());
}

TEST_F(TagEditorTest, AuthorTokensPasteAsText)
{
    TagEditorViewController *controller = open(false);
    // The clipboard holds one author token and one tag token in the token pasteboard's format.
    QApplication::clipboard()->setMimeData(
        tokenpasteboard::mimeData({{"QWTokenAuthorAttachmentCell", "Ann"}, {"QWTokenTagAttachmentCell", "t"}}));
    // Focus is needed so that the Ctrl+V below reaches the text view.
    keys(controller)->setFocus();
    QTest::keyClick(keys(controller), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(controller->tagObjects(), QStringList {"t"});
    // Only the tag token becomes a tag, and the author token lands as its text. Object replacement
    // characters, which stand in the document for inline tokens, are stripped before comparing.
    EXPECT_EQ(controller->tagEditView()->textView()->toPlainText().remove(QChar::ObjectReplacementCharacter),
        QStringLiteral("Ann"));
}

// A key sequence in import mode, the code the wait ends with and the tags.
struct ImportCase {
    const char *name;
    const char *keys;
    // The value 1 means import and 0 means cancel, matching the codes the wait ends with.
    int returnCode;
    QStringList tags;
};

// Lets gtest print a case by its name in failure output.
void PrintTo(const ImportCase &c, std::ostream *os)
{
    *os << c.name;
}

class ImportModeTest : public TagEditorTest, public testing::WithParamInterface<ImportCase> { };

TEST_P(ImportModeTest, EndsTheWaitWithItsCode)
{
    const ImportCase &c = GetParam();
    TagEditorViewController *controller = open(true);
    // The editor is expected to exit this loop with its return code, through the shared session
    // pointer.
    QEventLoop session;
    tagpopover::shareModalSession() = &session;
    // Deferring the keys to the first turn of the loop makes them play while session.exec() runs.
    // An exit called before exec() starts would not end the loop.
    QTimer::singleShot(0, controller, [&] { play(keys(controller), QString::fromUtf8(c.keys)); });
    // Only a guard against a sequence that never ends the wait.
    QTimer::singleShot(20000, &session, [&session] { session.exit(-1); });
    // A result of -1 means the guard fired, not the editor.
    EXPECT_EQ(session.exec(), c.returnCode);
    EXPECT_EQ(controller->returnCode(), c.returnCode);
    EXPECT_EQ(controller->tagObjects(), c.tags);
    EXPECT_FALSE(popover->isVisible());
}

// In "a,b<Ret><Ret>" the first Return commits b and the second imports. An Escape that only clears
// typed text does not cancel, so the Return after it imports. An Escape after a committed tag
// cancels but keeps that tag.
INSTANTIATE_TEST_SUITE_P(Keys, ImportModeTest,
    testing::Values(ImportCase {"ReturnInEmptyEditorImports", "<Ret>", 1, {}},
        ImportCase {"TagsThenReturnImports", "a,b<Ret><Ret>", 1, {"a", "b"}},
        ImportCase {"EscapeCancels", "<Esc>", 0, {}}, ImportCase {"EscapeAfterTagsCancels", "a,<Esc>", 0, {"a"}},
        ImportCase {"EscapeThatClearedTextDoesNotCancel", "zz<Esc><Ret>", 1, {}},
        ImportCase {"TextAfterClearedEscapeImports", "x<Esc>b<Ret><Ret>", 1, {"b"}}),
    [](const testing::TestParamInfo<ImportCase> &info) { return std::string(info.param.name); });

// The wait ended is the shared one, and only an editor in import mode
// ends it.
TEST_F(TagEditorTest, OnlyTheImportEditorEndsTheSharedWait)
{
    QEventLoop session;
    tagpopover::shareModalSession() = &session;
    TagEditorViewController *controller = open(false);
    // Cancelling a non-import editor must leave the shared session pointer as it was.
    controller->onBtnCancelClick();
    EXPECT_EQ(tagpopover::shareModalSession(), &session) << "a tag editor leaves an import's wait alone";
    // This open() deletes the first editor along with its window, so controller now names only the
    // new one.
    controller = open(true);
    // btnImportClick ends the wait with the Import code and clears the shared pointer.
    QTimer::singleShot(0, controller, [controller] { controller->btnImportClick(); });
    QTimer::singleShot(20000, &session, [&session] { session.exit(-1); });
    EXPECT_EQ(session.exec(), TagEditorViewController::Import);
    EXPECT_EQ(tagpopover::shareModalSession(), nullptr) << "the ended wait is forgotten";
}

TEST_F(TagEditorTest, ButtonsAndClosingEndTheWait)
{
    // Pairs a way of closing an import editor with the code the wait must end with.
    struct Ending {
        const char *name;
        std::function<void(TagEditorViewController *, QWidget *)> end;
        int returnCode;
    };
    const Ending endings[] = {
        {"Import", [](TagEditorViewController *c, QWidget *) { c->findChildren<QPushButton *>().last()->click(); }, 1},
        {"Cancel", [](TagEditorViewController *c, QWidget *) { c->findChildren<QPushButton *>().first()->click(); }, 0},
        {"Hidden", [](TagEditorViewController *, QWidget *window) { window->hide(); }, 0}};
    for (const Ending &ending : endings) {
        TagEditorViewController *controller = open(true);
        QEventLoop session;
        tagpopover::shareModalSession() = &session;
        // Deferred for the same reason as in the import case, so the ending runs inside the
        // running loop.
        QTimer::singleShot(0, controller, [&] { ending.end(controller, popover.get()); });
        QTimer::singleShot(20000, &session, [&session] { session.exit(-1); });
        EXPECT_EQ(session.exec(), ending.returnCode) << ending.name;
        EXPECT_FALSE(popover->isVisible()) << ending.name;
        // None of these endings tells the owner done.
        EXPECT_EQ(owner.done, 0) << ending.name;
    }
}

} // namespace
