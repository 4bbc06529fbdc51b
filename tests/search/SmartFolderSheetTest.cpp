/*
 * Drives the smart folder sheet end to end on a shown 900 by 700 parent window, recording in one
 * shared Completion what the sheet's callback receives. Each test opens a sheet through begin(),
 * which registers the callback, loads an archive (empty for a new folder) and sets a title, in
 * that order. The test then works the sheet's controls and checks its layout, join, focus order
 * and what OK or Cancel hands back. Stored folders come from archiveOf, which packs rows with the
 * all/any join. Every test ends its sheet through OK, Cancel or Escape.
 */
#include "SmartSheetFixture.h"

#include "search/QWSmartFolderWindowController.h"
#include "search/SmartFolderGeometry.h"
#include "search/SmartPopUp.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace smarttest;

namespace {

// The sheet as laid out for a list of one row.
constexpr int kOneRowHeight = int(smartgeometry::kOneRowSheetHeight);

// What the sheet's callback got.
struct Completion {
    // Tests that end a sheet expect exactly one call, so a repeated callback shows up here.
    int calls = 0;
    // Starts at -1 so that a callback never run can be told apart from Cancel's 0.
    int code = -1;
    // Stays null unless the callback passes data; Cancel leaves it null.
    QByteArray archive;
    QString name;
};

class SmartFolderSheetTest : public SheetFixture {
protected:
    // The parent is shown because the sheet opens window-modal on it, as the first test checks.
    void SetUp() override
    {
        SheetFixture::SetUp();
        parent_ = std::make_unique<QWidget>();
        parent_->resize(900, 700);
        parent_->show();
    }
    void TearDown() override
    {
        // Destroying the parent takes its child widgets with it; pending posted events then run
        // before the fixture's own teardown.
        parent_.reset();
        QCoreApplication::processEvents();
        SheetFixture::TearDown();
    }

    // A sheet begun on the parent window, filled as its openers fill it.
    QWSmartFolderWindowController *begin(const QByteArray &archive, const QString &title = {})
    {
        // The sheet has no owner in the test: it deletes itself once closed, so callers hold it in
        // a QPointer.
        auto *sheet = new QWSmartFolderWindowController;
        // Every call overwrites the record, and calls keeps count across them.
        sheet->beginSheedWithWindow(parent_.get(), [this](int code, const QByteArray &data, const QString &name) {
            completion.calls++;
            completion.code = code;
            completion.archive = data;
            completion.name = name;
        });
        // An empty title leaves the sheet showing the localized untitled name, as the first test
        // checks.
        sheet->setSmartData(archive);
        sheet->setTitle(title);
        return sheet;
    }

    // Operation true is "all": it opens with the join pop-up at index 0 and isAnd() true, while
    // false gives index 1.
    static QByteArray archiveOf(const QList<SmartRowData> &rows, bool all)
    {
        SmartFolderData data;
        data.SmartData = rows;
        data.Operation = all;
        return data.archivedData();
    }

    Completion completion;
    std::unique_ptr<QWidget> parent_;
};

TEST_F(SmartFolderSheetTest, ANewFolderStartsWithOneCollectionRow)
{
    QPointer<QWSmartFolderWindowController> sheet = begin(QByteArray());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->title(), platform::localized(QStringLiteral("untitled smart folder")));
    EXPECT_EQ(sheet->checkBoxBtn()->currentIndex(), 0);
    EXPECT_TRUE(sheet->smartFolderView()->isAnd());
    ASSERT_EQ(sheet->smartFolderView()->rowEditors().size(), 1);
    const QWSmartRowEditor *row = sheet->smartFolderView()->rowEditors().first();
    EXPECT_EQ(row->leftStringValue(), QStringLiteral("Collection"));
    EXPECT_EQ(static_cast<QComboBox *>(row->rightControl())->currentText(),
        platform::localized(QStringLiteral("UnCollection")));
    EXPECT_FALSE(sheet->noticeLabel()->isVisible());
    // One row puts the list at 32 points, the height kOneRowHeight was laid out for.
    EXPECT_EQ(sheet->height(), kOneRowHeight);

    EXPECT_TRUE(sheet->btnOK()->isEnabled());
    // OK follows the name field: clearing it disables OK, and a single typed character enables it
    // again.
    sheet->txtSmartName()->clear();
    EXPECT_FALSE(sheet->btnOK()->isEnabled());
    QTest::keyClicks(sheet->txtSmartName(), QStringLiteral("a"));
    EXPECT_TRUE(sheet->btnOK()->isEnabled());
    sheet->btnCancel()->click();
}

// The name the sheet opens with is chosen, for a new folder and a stored
// one alike: what the user types replaces it.
TEST_F(SmartFolderSheetTest, TypingReplacesTheNameTheSheetOpensWith)
{
    // A null title stands for a new folder with an empty archive; "Stored" opens a one-row stored
    // folder under that name.
    for (const QString &stored : {QString(), QStringLiteral("Stored")}) {
        SCOPED_TRACE(stored.toStdString());
        QPointer<QWSmartFolderWindowController> sheet
            = begin(stored.isNull() ? QByteArray() : archiveOf({storedRow("Rating", ">", qint64(3))}, true), stored);
        QTest::keyClicks(sheet->txtSmartName(), QStringLiteral("Bills"));
        EXPECT_EQ(sheet->title(), QStringLiteral("Bills"));
        sheet->btnCancel()->click();
    }
}

TEST_F(SmartFolderSheetTest, CancelGivesNothingBack)
{
    QPointer<QWSmartFolderWindowController> sheet = begin(QByteArray());
    sheet->btnCancel()->click();
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(completion.code, 0);
    EXPECT_TRUE(completion.archive.isNull());
    EXPECT_TRUE(completion.name.isNull());
    // Closing only schedules deletion; flushing deferred deletes makes the QPointer drop to null
    // right away.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull()) << "the sheet goes once closed";
}

// The sheet ends through its OK and Cancel actions (Escape as Cancel),
// and the all/any pop-up's action sets the list's join.
TEST_F(SmartFolderSheetTest, TheSheetEndsThroughItsNamedActions)
{
    const struct {
        const char *name;
        std::function<void(QWSmartFolderWindowController &)> end;
        int code;
    } endings[] = {
        {"OK", [](QWSmartFolderWindowController &sheet) { sheet.btnOKClick(); }, 1},
        {"Cancel", [](QWSmartFolderWindowController &sheet) { sheet.btnCancelClick(); }, 0},
        {"Escape", [](QWSmartFolderWindowController &sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }, 0},
    };
    for (const auto &ending : endings) {
        // completion is shared by the fixture, so each ending starts from a cleared record.
        completion = {};
        QPointer<QWSmartFolderWindowController> sheet = begin(QByteArray(), QStringLiteral("Mine"));
        // Setting the index alone changes nothing; btnChangeClick is what carries index 1 ("any")
        // over to the list.
        sheet->checkBoxBtn()->setCurrentIndex(1);
        sheet->btnChangeClick();
        EXPECT_FALSE(sheet->smartFolderView()->isAnd()) << ending.name;
        ending.end(*sheet);
        EXPECT_EQ(completion.calls, 1) << ending.name;
        EXPECT_EQ(completion.code, ending.code) << ending.name;
        // Only OK (code 1) returns the name and an archive; Cancel and Escape return both null.
        EXPECT_EQ(completion.name, ending.code == 1 ? QStringLiteral("Mine") : QString()) << ending.name;
        EXPECT_EQ(completion.archive.isNull(), ending.code != 1) << ending.name;
        // Deletion happens in the event loop, so the loop runs for up to 5000 ms until the
        // QPointer clears.
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, 5000)) << ending.name;
    }
}

// OK gives back the rows shown, the join chosen and the name typed.
TEST_F(SmartFolderSheetTest, OkGivesBackTheRulesShown)
{
    QPointer<QWSmartFolderWindowController> sheet = begin(QByteArray());
    QWSmartFolderView *list = sheet->smartFolderView();
    // The row becomes Rating, so the row "+" adds next is Tag, which the test reads back at index
    // 1.
    list->changeRowFromTitle(QStringLiteral("Rating"), list->rowEditors().first());
    list->add(nullptr);
    sheet->checkBoxBtn()->setCurrentIndex(1);
    // Here the join changes by emitting the pop-up's activated signal, as a user's choice would.
    emit sheet->checkBoxBtn()->activated(1);
    // Quotes, a percent sign and a backslash check that the name comes back unaltered.
    sheet->txtSmartName()->setText(QStringLiteral("Best \"rated\" 100% \\ of all"));
    // Snapshot taken before OK, while the list is still there to read.
    const SmartFolderData shown = list->smartData();
    sheet->btnOK()->click();
    ASSERT_EQ(completion.calls, 1);
    EXPECT_EQ(completion.code, 1);
    EXPECT_EQ(completion.name, QStringLiteral("Best \"rated\" 100% \\ of all"));
    SmartFolderData stored;
    QString error;
    // fromArchivedData reports failure by its result and fills error with the reason.
    ASSERT_TRUE(SmartFolderData::fromArchivedData(completion.archive, &stored, &error)) << error.toStdString();
    EXPECT_FALSE(stored.Operation);
    EXPECT_EQ(stored.toVariant(), shown.toVariant());
    ASSERT_EQ(stored.SmartData.size(), 2);
    EXPECT_EQ(stored.SmartData[1].Title, QStringLiteral("Tag"));
}

// A stored folder of three rows makes the list 92 points high, and the
// sheet grows by the list's change, keeping its top edge.
TEST_F(SmartFolderSheetTest, AStoredFolderOpensWithItsRulesAndGrows)
{
    // Operation false stores the "any" join, so the sheet opens at index 1.
    const QByteArray archive = archiveOf({storedRow("Rating", ">", qint64(3)), storedRow("Tag", "==", "Alpha"),
                                             storedRow("Size", "<", QVariantMap {{"Size", 2.0}, {"Index", 1}})},
        false);
    QPointer<QWSmartFolderWindowController> sheet = begin(archive, QStringLiteral("Stored"));
    EXPECT_EQ(sheet->title(), QStringLiteral("Stored"));
    EXPECT_EQ(sheet->checkBoxBtn()->currentIndex(), 1);
    EXPECT_FALSE(sheet->smartFolderView()->isAnd());
    // Three 30-point rows plus 2 points of border: 3 × 30 + 2 = 92.
    EXPECT_EQ(sheet->smartFolderView()->height(), 92);
    // The list grew from 32 to 92, so the sheet grows by the same 60.
    EXPECT_EQ(sheet->height(), kOneRowHeight + 60);
    const int top = sheet->geometry().top();
    sheet->smartFolderView()->add(nullptr);
    // A fourth row makes the list 122, which is 90 over one row's 32.
    EXPECT_EQ(sheet->height(), kOneRowHeight + 90);
    EXPECT_EQ(sheet->geometry().top(), top);
    sheet->smartFolderView()->deleteRow(sheet->smartFolderView()->rowEditors().first());
    EXPECT_EQ(sheet->height(), kOneRowHeight + 60);
    sheet->btnCancel()->click();
}

// Tab runs from the name through every rule to the buttons, also after a
// row was replaced.
TEST_F(SmartFolderSheetTest, TabRunsThroughTheRulesInOrder)
{
    QPointer<QWSmartFolderWindowController> sheet = begin(QByteArray());
    QWSmartFolderView *list = sheet->smartFolderView();
    list->add(nullptr);
    list->changeRowFromTitle(QStringLiteral("Size"), list->rowEditors().first());
    QList<QWidget *> expected {sheet->txtSmartName(), sheet->checkBoxBtn()};
    expected += list->focusChain();
    expected += QList<QWidget *> {sheet->btnCancel(), sheet->btnOK()};
    QList<QWidget *> visited {sheet->txtSmartName()};
    // Walks the focus chain from the name field, counting only tab-focusable controls visible
    // within the sheet, until as many were seen as expected holds.
    for (QWidget *at = sheet->txtSmartName(); visited.size() < expected.size();) {
        at = at->nextInFocusChain();
        if (at->focusPolicy() & Qt::TabFocus && at->isVisibleTo(sheet))
            visited.append(at);
    }
    // Value controls hidden for the current operator are dropped from the expected order, and
    // visited is cut to the same length.
    QList<QWidget *> shown = expected;
    shown.removeIf([&](QWidget *control) { return !control->isVisibleTo(sheet); });
    visited = visited.mid(0, shown.size());
    EXPECT_EQ(visited, shown);
    sheet->btnCancel()->click();
}

// A sheet never grows past the screen: the rules scroll instead.
TEST_F(SmartFolderSheetTest, TheSheetStaysOnTheScreen)
{
    QPointer<QWSmartFolderWindowController> sheet = begin(QByteArray());
    // Twenty is the list's row maximum, as the list tests show.
    while (sheet->smartFolderView()->rowEditors().size() < 20)
        sheet->smartFolderView()->add(nullptr);
    const QRect available = sheet->screen()->availableGeometry();
    EXPECT_LE(sheet->frameGeometry().height(), available.height());
    // The list keeps its full 20 × 30 + 2 height; only the sheet's frame is held to the screen.
    EXPECT_EQ(sheet->smartFolderView()->height(), 602);
    sheet->btnCancel()->click();
}

// Rules that cannot be read open as a new folder under the stored name,
// say so, and Cancel leaves the record alone.
TEST_F(SmartFolderSheetTest, UnreadableRulesOpenAsANewFolder)
{
    // Three byte strings that are not readable archives, each opened under a stored name.
    for (const QByteArray &archive :
        {QByteArray("not an archive"), QByteArray(""), QByteArray("bplist00\xff\xff", 10)}) {
        completion = {};
        QPointer<QWSmartFolderWindowController> sheet = begin(archive, QStringLiteral("Receipts"));
        EXPECT_EQ(sheet->title(), QStringLiteral("Receipts"));
        EXPECT_TRUE(sheet->noticeLabel()->isVisible());
        // Unreadable rules fall back to the single row of a new folder, with the notice label
        // shown.
        EXPECT_EQ(sheet->smartFolderView()->rowEditors().size(), 1);
        sheet->btnCancel()->click();
        EXPECT_EQ(completion.code, 0);
        EXPECT_TRUE(completion.archive.isNull());
    }
}

} // namespace
