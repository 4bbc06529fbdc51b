/*
 * Exercises the inspector panel beside the document grid with pointer and key events sent through
 * xinput and xdotool. SetUp stores two documents, Invoice and Letter, gives Letter the tags alpha
 * and alpine, saves, opens the window with the inspector expanded and waits until it is active.
 * selectByClick clicks a section's first item and waits until the inspector has finished filling
 * and shows the expected title; each test starts with it. The QWApp member is built with the
 * fixture, so its click handling is in place for the whole test.
 */
#include "LibraryWindowFixture.h"

#include "app/QWApp.h"
#include "browser/QWSectionItemView.h"
#include "browserdata/QWViewSizeManager.h"
#include "database/DBRecords.h"
#include "database/DocumentEdits.h"
#include "inspector/PropertyViewController.h"
#include "testsupport/XInput.h"
#include "theme/QWThemeManager.h"

#include <QDir>
#include <QMenu>
#include <QScreen>

namespace {

// Saves a screen grab under APP_GRAB_DIR with the given name.
void keepScreen(const QString &name)
{
    xinput::keepScreen(QStringLiteral(APP_GRAB_DIR), name);
}

// The inspector open beside the documents of the real window, used with the
// real pointer and keyboard under a window manager.
class InspectorUnderWindowManager : public LibraryWindowTest {
protected:
    void SetUp() override
    {
        LibraryWindowTest::SetUp();
        // records[0] is Invoice and records[1] is Letter; the tests index them in that order.
        for (const char *title : {"Invoice", "Letter"})
            records.push_back(document(QString::fromLatin1(title)));
        // The names to complete belong to the other document.
        for (const char *name : {"alpha", "alpine"})
            records.back()->addTagsObject(tag(QString::fromLatin1(name)).get());
        // Saved before the window opens so that the window loads both documents.
        ASSERT_TRUE(context().save());
        QWViewSizeManager::viewSizeManager().setItemScale(50);
        open();
        controller->window()->move(40, 40);
        // The inspector must be expanded, or the fields the tests click would not be on screen.
        controller->setBRightPropertyViewExpand(true);
        controller->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
        // Runs events queued by opening and activating before the first click.
        QCoreApplication::processEvents();
    }
    // The first item of a section; the titles here differ in their first letters.
    QWSectionItemView *item(qint64 section) const
    {
        return qobject_cast<QWSectionItemView *>(
            controller->collectionView()->itemViewWithIndexSet(QWSectionIndexSet(section, 0)));
    }
    bool selectByClick(qint64 section, const QString &title)
    {
        QWSectionItemView *view = item(section);
        PropertyViewController *inspector = controller->propertyViewController();
        // Returns false if the section has no item view or the click fails. It also fails if,
        // within 5 s, the inspector is not done filling with the given title. Waiting for filling
        // to end keeps later reads away from a half-filled panel.
        return view && xinput::click(view->mapToGlobal(view->rect().center()))
            && QTest::qWaitFor(
                [&] { return !inspector->isFilling() && inspector->labFileName()->title() == title; }, 5000);
    }
    // Types into whichever widget has keyboard focus.
    static bool type(const QString &text) { return xinput::xdotool({QStringLiteral("type"), text}); }

    // Clicks outside the completion window become the notice that closes it.
    QWApp filter;
    // Kept so the tests can check and reset the stored documents directly.
    std::vector<std::shared_ptr<DBFileInfo>> records;
};

} // namespace

TEST_F(InspectorUnderWindowManager, AClickInTheMainWindowClosesTheCompletionList)
{
    ASSERT_TRUE(selectByClick(0, QStringLiteral("Invoice")));
    PropertyViewController *inspector = controller->propertyViewController();
    QWTokenEditorView *tags = inspector->tagViewValue();
    // 20 pixels in from the tag field's right edge, at mid height. The wait below requires this
    // click to focus its text view.
    ASSERT_TRUE(xinput::click(tags->mapToGlobal(QPoint(tags->width() - 20, tags->height() / 2))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tags->textView()->hasFocus(); }, 5000));
    // alp begins both alpha and alpine, Letter's tags, so completions open while Invoice is
    // selected.
    ASSERT_TRUE(type(QStringLiteral("alp")));
    AutoCompletedWindow &completion = inspector->completionOf(tags);
    ASSERT_TRUE(QTest::qWaitFor([&] { return completion.isOpen(); }, 5000));
    // The filter must know the completion window, or clicks elsewhere would not close it.
    EXPECT_EQ(filter.autoCompletedWindow(), completion.window());
    QTest::qWait(200);
    keepScreen(QStringLiteral("inspector-completion-open"));

    const QWidget *grid = controller->collectionView();
    // 30 pixels in from the grid's bottom-right corner, a point in the main window away from the
    // completion list.
    ASSERT_TRUE(xinput::click(grid->mapToGlobal(QPoint(grid->width() - 30, grid->height() - 30))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !completion.isOpen(); }, 5000));
    EXPECT_EQ(filter.autoCompletedWindow(), nullptr);
    keepScreen(QStringLiteral("inspector-completion-closed"));
}

TEST_F(InspectorUnderWindowManager, ADescriptionTypedIsKeptAcrossAClickOnAnotherDocument)
{
    ASSERT_TRUE(selectByClick(0, QStringLiteral("Invoice")));
    QWTextEditorView *description = controller->propertyViewController()->descriptionViewValue();
    // A point 40 pixels across and 10 down inside the description field.
    ASSERT_TRUE(xinput::click(description->mapToGlobal(QPoint(40, 10))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return description->textView()->hasFocus(); }, 5000));
    ASSERT_TRUE(type(QStringLiteral("paid in May")));
    // Waits until the typed text is in the field, so the change of selection below has something
    // to store.
    ASSERT_TRUE(QTest::qWaitFor([&] { return description->stringValue() == QLatin1String("paid in May"); }, 5000));

    // The text must be stored on Invoice only, and the field must be empty for Letter.
    ASSERT_TRUE(selectByClick(1, QStringLiteral("Letter")));
    EXPECT_EQ(records[0]->metadata()->comment(), QStringLiteral("paid in May"));
    EXPECT_TRUE(records[1]->metadata()->comment().isEmpty());
    EXPECT_TRUE(description->stringValue().isEmpty());
    keepScreen(QStringLiteral("inspector-description-other-document"));

    // Coming back must load the stored text into the field again.
    ASSERT_TRUE(selectByClick(0, QStringLiteral("Invoice")));
    EXPECT_EQ(description->stringValue(), QStringLiteral("paid in May"));
}

// A new user's first go at the inspector and the tag pop-over, in each
// theme: a colour label picked from its field, tags typed with the help of
// the completion list, then tags typed into the item's pop-over, which the
// inspector shows at once. The screens are kept for a person to look at.
TEST_F(InspectorUnderWindowManager, AFirstUseOfTheInspectorAndThePopoverInBothThemes)
{
    // Shows tags on the grid items, so the item's tag area used below has a size.
    QWViewSizeManager::viewSizeManager().setIsShowTags(true);
    PropertyViewController *inspector = controller->propertyViewController();
    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        QCoreApplication::processEvents();
        ASSERT_TRUE(selectByClick(0, QStringLiteral("Invoice"))) << theme.toStdString();

        QWDBFolderEditor *flag = inspector->flagViewValue();
        ASSERT_TRUE(xinput::click(flag->mapToGlobal(QPoint(40, 12))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return flag->openMenu() && flag->openMenu()->isVisible(); }, 5000));
        QMenu *menu = flag->openMenu();
        // The second entry of the label menu. Its text is what the field's title must show after
        // the click.
        const QString picked = menu->actions().at(1)->text();
        keepScreen(QStringLiteral("first-use-%1-label-menu").arg(theme));
        ASSERT_TRUE(xinput::click(menu->mapToGlobal(menu->actionGeometry(menu->actions().at(1)).center())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return flag->title() == picked; }, 5000));

        QWTokenEditorView *tags = inspector->tagViewValue();
        ASSERT_TRUE(xinput::click(tags->mapToGlobal(QPoint(tags->width() - 20, tags->height() / 2))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return tags->textView()->hasFocus(); }, 5000));
        ASSERT_TRUE(type(QStringLiteral("alp")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return inspector->completionOf(tags).isOpen(); }, 5000));
        QTest::qWait(200);
        keepScreen(QStringLiteral("first-use-%1-completion").arg(theme));
        // Return accepts the completion, which the next wait requires to leave alpha as the only
        // tag.
        ASSERT_TRUE(xinput::xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return tags->tokenValues() == QStringList {"alpha"}; }, 5000));

        QWSectionItemView *view = item(0);
        // Pointer hover brings up the item's tag area, which is empty until then.
        ASSERT_TRUE(xinput::xdotool(xinput::moveTo(view->mapToGlobal(view->rect().center()))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->actualTagRect().isEmpty(); }, 5000));
        QTest::qWait(200);
        const QPointF tagCentre = view->actualTagRect().center();
        // The item's rectangles count y up from its bottom. A tag centre at y 10 in an item 200
        // high is clicked at y 190.
        ASSERT_TRUE(xinput::click(view->mapToGlobal(QPointF(tagCentre.x(), view->height() - tagCentre.y()).toPoint())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isTagEditorShown(); }, 5000));
        QTest::qWait(300);
        // The comma ends the token, so paid becomes a tag.
        ASSERT_TRUE(type(QStringLiteral("paid,")));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The pop-over's tag must reach the inspector's field, next to alpha from the
                // field itself.
                return !inspector->isFilling() && tags->tokenValues() == QStringList {"alpha", "paid"};
            },
            5000));
        QTest::qWait(200);
        keepScreen(QStringLiteral("first-use-%1-popover").arg(theme));
        // Escape closes the pop-over, which the item must then report as no longer shown.
        ASSERT_TRUE(xinput::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isTagEditorShown(); }, 5000));
        QTest::qWait(200);
        keepScreen(QStringLiteral("first-use-%1-after").arg(theme));
        // Back to a clean document for the other theme.
        controller->documentEdits().apply(std::vector<DBFileInfo *> {records[0].get()}, documentchange::Tags {});
        controller->documentEdits().apply(std::vector<DBFileInfo *> {records[0].get()}, documentchange::Label {0});
    }
}
