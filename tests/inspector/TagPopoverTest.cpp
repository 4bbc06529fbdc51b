/*
 * Shows the tag pop-overs in offscreen windows and checks that they list themselves while open.
 * They must also close on the posted click-outside notice and then delete themselves. The
 * selection pop-over is checked for the before/after pairs it hands to its callback. The import
 * pop-over is checked for the calls that tell its caller the modal loop began and ended.
 */
#include "InspectorFixture.h"

#include "controls/MAAttachedWindow.h"
#include "inspector/SelectionTagPopover.h"
#include "inspector/TagPopoverWindow.h"
#include "platform/foundation/NotificationCenter.h"

#include <QPointer>
#include <QTimer>

#include <utility>

using namespace inspectortest;

namespace {

// The windows the tag pop-overs are shown in, offscreen.
class TagPopoverTest : public TagLibraryTest {
protected:
    static constexpr QPointF kAnchor {200, 200};

    // A closed pop-over deletes itself on a later turn of the event loop.
    static bool gone(const QPointer<MAAttachedWindow> &popover)
    {
        return QTest::qWaitFor([&] { return popover.isNull(); }, 5000);
    }
};

TEST_F(TagPopoverTest, APopoverIsListedWhileOpenAndClosesAtAClickOutside)
{
    EXPECT_FALSE(tagpopover::isAnyOpen());
    // The guarded pointer turns null once the window deletes itself, which gone() waits for.
    QPointer<MAAttachedWindow> popover = tagpopover::attach(new TagEditorViewController(false), kAnchor);
    ASSERT_FALSE(popover.isNull());
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(tagpopover::isAnyOpen());

    // Posting this notice on the default center is how a click outside reaches every open
    // pop-over.
    platform::NotificationCenter::defaultCenter().post(tagpopover::kClickOutsideNotice);
    EXPECT_TRUE(gone(popover));
    EXPECT_FALSE(tagpopover::isAnyOpen());
    EXPECT_TRUE(tagpopover::openPopovers().isEmpty()) << "a closed pop-over leaves the list";
}

TEST_F(TagPopoverTest, TheSelectionPopoverHandsOnEachChangeWithTheTagsBeforeIt)
{
    QList<std::pair<QStringList, QStringList>> applied;
    SelectionTagPopover *popover
        = SelectionTagPopover::show({"a"}, kAnchor, [&applied](const QStringList &before, const QStringList &after) {
              applied.append({before, after});
          });
    EXPECT_EQ(popover->controller()->tagObjects(), QStringList {"a"}) << "it shows the shared tags";
    // The second {a, b} equals the list before it, so only two changes are handed on. Each one
    // carries the tags the previous call left as its before list.
    for (const QStringList &names : {QStringList {"a", "b"}, QStringList {"a", "b"}, QStringList {"b"}})
        popover->onTagEditorVCValueChangeValue(popover->controller(), names);
    const QList<std::pair<QStringList, QStringList>> expected {{{"a"}, {"a", "b"}}, {{"a", "b"}, {"b"}}};
    EXPECT_EQ(applied, expected) << "an unchanged list hands on nothing";

    QPointer<SelectionTagPopover> owner(popover);
    QPointer<MAAttachedWindow> window = popover->popover();
    // Done closes the window. The SelectionTagPopover is then deleted too, as its own guarded
    // pointer shows.
    popover->onTagEditorVCDone(popover->controller());
    EXPECT_TRUE(gone(window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return owner.isNull(); }, 5000)) << "it goes with its window";
}

// The import-tag wait is told to its owner as it begins and as it ends; a
// click outside cancels it.
TEST_F(TagPopoverTest, TheImportWaitIsToldAsItBeginsAndEnds)
{
    QList<bool> sessions;
    // The callback gets the running loop at the start and nullptr at the end. Posting the notice
    // on the next turn makes it arrive while the loop runs, which cancels with code 0.
    const tagpopover::ImportTags result = tagpopover::runImportTagPopover(kAnchor, [&sessions](QEventLoop *session) {
        sessions.append(session != nullptr);
        if (session)
            QTimer::singleShot(
                0, [] { platform::NotificationCenter::defaultCenter().post(tagpopover::kClickOutsideNotice); });
    });
    EXPECT_EQ(sessions, (QList<bool> {true, false}));
    EXPECT_EQ(result.returnCode, 0);
}

} // namespace
