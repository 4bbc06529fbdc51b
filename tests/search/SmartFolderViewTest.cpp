/*
 * Tests the rule list and its row editors on their own, without the sheet. Most tests build a
 * QWSmartFolderView 580 wide and 32 high, the height of one row, and add rows by editor type and
 * field title; others load stored rows through the fixture's listOf. They then read each row's
 * field, operator and value controls and the data the row writes back through smartData().
 * RecordingOwner is the list's delegate where height reports matter, and RowRoundTripTest pairs
 * each stored rule with the map its row is expected to write.
 */
#include "SmartSheetFixture.h"

#include "controls/QWImageButton.h"
#include "controls/QWRatingView.h"
#include "controls/QWTokenEditorView.h"
#include "import/QWFileFormatManager.h"
#include "search/SmartPopUp.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QTest>

using namespace smarttest;
using namespace smartrules;

namespace {

// What the list told its owner.
class RecordingOwner : public QObject, public QWSmartFolderViewDelegate {
public:
    // One (new height, change) pair per report, in the order the list sent them.
    QList<std::pair<qreal, qreal>> changes;
    void updateSmartFolderViewHeightAddHeight(qreal height, qreal delta) override { changes.append({height, delta}); }
};

bool isSeparator(const QComboBox *popUp, int index)
{
    // QComboBox::insertSeparator marks its items with "separator" in this role, which is how
    // separators are told from fields.
    return popUp->itemData(index, Qt::AccessibleDescriptionRole).toString() == QLatin1StringView("separator");
}

void chooseOperator(QWSmartRowEditor *row, const QString &key)
{
    // Operators are shown by caption, so the key is turned into its caption through the row's list
    // before searching the pop-up.
    const int index = row->centerBtn()->findText(row->parnet()->centerValueDic().value(key));
    // A failing ASSERT here ends only this helper; the calling test goes on with the operator
    // unchanged.
    ASSERT_GE(index, 0) << key.toStdString();
    row->centerBtn()->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, so the signal is sent by hand to make the row react
    // as to a user's choice.
    emit row->centerBtn()->activated(index);
}

using RuleListTest = SheetFixture;

// The list owns the operator captions; a row's operator pop-up shows the
// list's caption of each of its field's operators, and a row taken off the
// list has no captions to show.
TEST_F(RuleListTest, RowsShowTheListsOperatorCaptions)
{
    QWSmartFolderView view(QRect(0, 0, 580, 32));
    const QHash<QString, QString> &captions = view.centerValueDic();
    EXPECT_EQ(captions.value(QStringLiteral("CONTAINS[cd]")), QStringLiteral("contains"));
    EXPECT_EQ(captions.value(QStringLiteral("ISYERTERDAY")), QStringLiteral("is yesterday"));
    EXPECT_FALSE(captions.contains(QStringLiteral("-")));
    // A Rating row offers four operators: >, <, == and !=, in that order.
    QWSmartRowEditor *row = view.addRowByType(RatingEditor, QStringLiteral("Rating"));
    QStringList shown;
    for (int i = 0; i < row->centerBtn()->count(); ++i)
        shown.append(row->centerBtn()->itemText(i));
    EXPECT_EQ(shown,
        QStringList({captions.value(QStringLiteral(">")), captions.value(QStringLiteral("<")),
            captions.value(QStringLiteral("==")), captions.value(QStringLiteral("!="))}));
    // With no list set, the row has no caption table, so the key shows as an empty caption.
    row->setParnet(nullptr);
    row->setCenterValues({QStringLiteral("CONTAINS[cd]")});
    EXPECT_EQ(row->centerBtn()->itemText(0), QString());
}

// "+" adds the field after the last row's, past the separators, wrapping
// after the last date field.
TEST_F(RuleListTest, PlusAddsTheFieldAfterTheLastRow)
{
    // Each pair is the last row's field and the field "+" adds after it; the final pair wraps from
    // Date Imported back to Collection.
    const std::pair<const char *, const char *> cases[] = {{"Collection", "DocumentSource"},
        {"DocumentSource", "Title"}, {"Title", "Content"}, {"Content", "File Type"}, {"File Type", "Size"},
        {"Size", "Author"}, {"Author", "Label"}, {"Label", "Rating"}, {"Rating", "Tag"}, {"Tag", "Description"},
        {"Description", "From"}, {"From", "Date Created"}, {"Date Created", "Date Last Modified"},
        {"Date Last Modified", "Date Last Opened"}, {"Date Last Opened", "Date Imported"},
        {"Date Imported", "Collection"}};
    for (const auto &[last, added] : cases) {
        QWSmartFolderView view(QRect(0, 0, 580, 32));
        QWSmartRowEditor *first = view.addRowByType(typeFromTitle(last), last);
        // add() is given the row whose "+" was pressed; with one row this is also the last one.
        view.add(first);
        ASSERT_EQ(view.rowEditors().size(), 2) << last;
        const QWSmartRowEditor *row = view.rowEditors().last();
        EXPECT_EQ(row->leftStringValue(), QString::fromLatin1(added)) << last;
        EXPECT_EQ(row->editorType(), typeFromTitle(added)) << last;
    }
}

TEST_F(RuleListTest, FieldPopUpListsTheFieldsWithSeparatorsAndCaptions)
{
    QWSmartFolderView view(QRect(0, 0, 580, 32));
    const QComboBox *fields = view.addRowByType(TextEditor, QStringLiteral("Title"))->leftBtn();
    // Sixteen fields plus two separators: Collection and DocumentSource, a separator at 2, Title
    // through From at 3–12, a separator at 13, then the four date fields at 14–17.
    ASSERT_EQ(fields->count(), 18);
    for (int i = 0; i < fields->count(); ++i)
        EXPECT_EQ(isSeparator(fields, i), i == 2 || i == 13) << i;
    EXPECT_EQ(fields->itemText(15), QStringLiteral("Date Last Modified"));
    EXPECT_EQ(fields->itemData(15).toString(), QStringLiteral("Date Last Modified"));
    EXPECT_EQ(fields->itemText(1), QStringLiteral("Index Folder"));
    // Item text is the caption and item data is the stored field key; DocumentSource is shown as
    // "Index Folder".
    EXPECT_EQ(fields->itemData(1).toString(), QStringLiteral("DocumentSource"));
    EXPECT_EQ(fields->currentText(), QStringLiteral("Title"));

    // The stored operator keeps its key; the user reads it spelt right.
    QWSmartRowEditor *dated
        = view.addRowByType(typeFromTitle(QStringLiteral("Date Created")), QStringLiteral("Date Created"));
    const int yesterday = dated->centerBtn()->findText(QStringLiteral("is yesterday"));
    ASSERT_GE(yesterday, 0);
    dated->centerBtn()->setCurrentIndex(yesterday);
    // The caption is picked from the pop-up, yet smartData writes the operator's stored key.
    EXPECT_EQ(dated->smartData().Center, QStringLiteral("ISYERTERDAY"));
}

TEST_F(RuleListTest, RowsStopAtTheMaximumAndTheLastRowStays)
{
    RecordingOwner owner;
    QWSmartFolderView view(QRect(0, 0, 580, 32));
    view.setDelegate(&owner);
    // One row leaves the list at its starting 32 points, so the delegate gets no report.
    view.addRowByType(CollectionEditor, QStringLiteral("Collection"));
    EXPECT_TRUE(owner.changes.isEmpty()) << "one row is the height the list starts at";
    view.add(nullptr);
    ASSERT_EQ(owner.changes.size(), 1);
    // Adding the second row: 32 + 30 = 62 high, a change of +30.
    EXPECT_EQ(owner.changes.first(), std::make_pair(62.0, 30.0));
    while (view.rowEditors().size() < 20)
        view.add(nullptr);
    // The 21st add is ignored; the list stays at 20 rows.
    view.add(nullptr);
    EXPECT_EQ(view.rowEditors().size(), 20);
    EXPECT_EQ(view.height(), 20 * 30 + 2);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(view.rowEditors()[i]->tag(), i);
        // Rows sit inside a 1-point border, so each is 580 − 2 = 578 wide, row i at y = 1 + 30 ×
        // i, and its tag is its index.
        EXPECT_EQ(view.rowEditors()[i]->geometry(), QRect(1, 1 + 30 * i, 578, 30)) << i;
    }
    while (view.rowEditors().size() > 1)
        view.deleteRow(view.rowEditors().first());
    // Deleting the only row is refused, so the list never goes empty.
    view.deleteRow(view.rowEditors().first());
    EXPECT_EQ(view.rowEditors().size(), 1);
    EXPECT_EQ(view.height(), 32);
    // The last report shrinks the list from 62 to 32.
    EXPECT_EQ(owner.changes.last(), std::make_pair(32.0, -30.0));

    // Lowering the maximum to 1 makes add() a no-op while one row is present.
    view.setRowMaxValue(1);
    view.add(nullptr);
    EXPECT_EQ(view.rowEditors().size(), 1);
}

// A row's "+" and "-" are its own actions, carried out by the list it was
// given; a row without a list leaves them undone.
TEST_F(RuleListTest, ARowsPlusAndMinusGoToItsList)
{
    QWSmartFolderView view(QRect(0, 0, 580, 32));
    view.show();
    // The list is shown and exposed first so that the mouse clicks reach real on-screen buttons.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QWSmartRowEditor *first = view.addRowByType(TextEditor, QStringLiteral("Title"));
    EXPECT_EQ(first->parnet(), &view);
    QTest::mouseClick(first->btnAdd(), Qt::LeftButton, {}, first->btnAdd()->rect().center());
    ASSERT_EQ(view.rowEditors().size(), 2);
    // Title's "+" adds Content, the field after it in the pop-up's order.
    EXPECT_EQ(view.rowEditors().last()->leftStringValue(), QStringLiteral("Content"));
    QWSmartRowEditor *second = view.rowEditors().last();
    QTest::mouseClick(second->btnDelete(), Qt::LeftButton, {}, second->btnDelete()->rect().center());
    ASSERT_EQ(view.rowEditors().size(), 1);
    // A row's buttons act through the list it was given; with none, btnAddClick adds nothing.
    first->setParnet(nullptr);
    first->btnAddClick();
    EXPECT_EQ(view.rowEditors().size(), 1);
    first->setParnet(&view);
    first->btnAddClick();
    EXPECT_EQ(view.rowEditors().size(), 2);
}

TEST_F(RuleListTest, ChangingTheFieldReplacesTheRowInPlace)
{
    QWSmartFolderView view(QRect(0, 0, 580, 32));
    view.addRowByType(TextEditor, QStringLiteral("Title"));
    view.add(nullptr);
    view.add(nullptr);
    QWSmartRowEditor *middle = view.rowEditors()[1];
    const QRect frame = middle->geometry();
    // The row is swapped for a new editor of the new type at the same index and frame, not retyped
    // in place.
    view.changeRowFromTitle(QStringLiteral("Rating"), middle);
    ASSERT_EQ(view.rowEditors().size(), 3);
    EXPECT_NE(view.rowEditors()[1], middle);
    EXPECT_EQ(view.rowEditors()[1]->editorType(), RatingEditor);
    EXPECT_EQ(view.rowEditors()[1]->geometry(), frame);
    // A fresh Rating row writes metadata.rate with ">" and a value of 0.
    EXPECT_EQ(view.rowEditors()[1]->smartData().toVariant(),
        (QVariantMap {{"Left", "metadata.rate"}, {"Center", ">"}, {"Right", qint64(0)}, {"Title", "Rating"}}));
}

// Every control of a row takes the keyboard, in reading order, and is named.
TEST_F(RuleListTest, EveryControlTakesTabAndHasAName)
{
    QWSmartFolderView view(QRect(0, 0, 580, 32));
    view.addRowByType(DateEditor, QStringLiteral("Date Created"));
    // Each Title row is replaced by another field, so the chain is checked over replaced rows as
    // well.
    for (const char *title : {"Size", "Content", "Tag", "Rating"})
        view.changeRowFromTitle(QString::fromLatin1(title), view.addRowByType(TextEditor, QStringLiteral("Title")));
    for (const QWSmartRowEditor *row : view.rowEditors()) {
        for (QWidget *control : row->focusChain()) {
            EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << control->metaObject()->className();
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
        }
    }
    // The chain runs from row to row in list order.
    const QList<QWidget *> first = view.rowEditors()[0]->focusChain();
    const QList<QWidget *> second = view.rowEditors()[1]->focusChain();
    EXPECT_EQ(first.last()->nextInFocusChain(), second.first());
    // Accessible names number rows from 1, so the third row's field pop-up is "Rule 3 field".
    EXPECT_EQ(view.rowEditors()[2]->leftBtn()->accessibleName(), QStringLiteral("Rule 3 field"));
}

// name labels the case, stored is the rule loaded into a row, written is the map expected back.
struct RoundTrip {
    const char *name;
    SmartRowData stored;
    QVariantMap written;
};

// Makes gtest print the case's name when it reports a parameter.
void PrintTo(const RoundTrip &trip, std::ostream *os)
{
    *os << trip.name;
}

class RowRoundTripTest : public SheetFixture, public testing::WithParamInterface<RoundTrip> { };

// A stored rule read into a row's controls and written back is the same
// rule; one that cannot be shown comes back as the row's first entry.
TEST_P(RowRoundTripTest, StoredRuleComesBackFromTheControls)
{
    // listOf loads the stored rule into a list of its own; exactly one row must result.
    const auto list = listOf({GetParam().stored});
    ASSERT_EQ(list->rowEditors().size(), 1);
    EXPECT_EQ(list->rowEditors().first()->smartData().toVariant(), GetParam().written);
}

QVariantMap written(const QString &title, const QString &center, const QVariant &right)
{
    // Left is the field's stored key looked up from its title.
    return {{"Left", valueOfTitle(title)}, {"Center", center}, {"Right", right}, {"Title", title}};
}

RoundTrip same(const char *name, const QString &title, const QString &center, const QVariant &right)
{
    // For rules that survive unchanged, the stored row and the expected map hold the same values.
    return {name, storedRow(title, center, right), written(title, center, right)};
}

// A local noon converted to UTC, the form date rows are expected to write back.
const QDateTime kNoonOfADay = QDateTime(QDate(2026, 3, 29), QTime(12, 0), QTimeZone::systemTimeZone()).toUTC();

// Most cases come back unchanged; the RoundTrip cases show the fallbacks: a missing tag writes "",
// a missing collection 0, a missing source "0", a non-number size 0.0 at index 0, an unreadable
// date today's local noon, an unknown operator the field's first (">"), a text label 0, and a
// rating of 9 is held to 5.
INSTANTIATE_TEST_SUITE_P(EditorTypes, RowRoundTripTest,
    testing::Values(same("text", "Title", "BEGINSWITH[cd]", "Tax \"notes\" 100% \\"),
        same("description", "Description", "DONTCONTAINS", "draft"),
        same("file type", "File Type", "!=",
            qint64(QWFileFormatManager::fileFormatManager().kindIDByKindName(
                QWFileFormatManager::fileFormatManager().kindList().value(1)))),
        same("date in the last 3 weeks", "Date Created", "ISINTHELAST",
            QVariantMap {{"IntValue", qint64(3)}, {"Index", qint64(1)}}),
        same("date today", "Date Imported", "ISTODAY", QVariantMap {{"IsToDay", true}}),
        same("date yesterday", "Date Last Opened", "ISYERTERDAY", QVariantMap {{"IsYerterday", true}}),
        same("date after a day", "Date Last Modified", "AFTER", QVariantMap {{"Date", kNoonOfADay}}),
        same("size", "Size", "<", QVariantMap {{"Size", 1.5}, {"Index", qint64(1)}}),
        same("label", "Label", "==", qint64(6)), same("rating", "Rating", ">", qint64(3)),
        same("tag by name", "Tag", "==", "Gamma 10"), same("author by name", "Author", "!=", "Ann"),
        same("author starts with", "Author", "BEGINSWITH[cd]", "Jo"), same("untagged", "Tag", "==", ""),
        RoundTrip {"vanished tag", storedRow("Tag", "==", "Gone"), written("Tag", "==", "")},
        RoundTrip {"vanished collection", storedRow("Collection", "==", qint64(987654321)),
            written("Collection", "==", qint64(0))},
        RoundTrip {
            "vanished source", storedRow("DocumentSource", "==", "/nowhere"), written("DocumentSource", "==", "0")},
        same("source", "DocumentSource", "==", "/x/Docs"), same("content", "Content", "CONTAINS[cd]", "invoice,tax"),
        RoundTrip {"size without a number", storedRow("Size", ">", QVariantMap {{"Size", "lots"}}),
            written("Size", ">", QVariantMap {{"Size", 0.0}, {"Index", qint64(0)}})},
        RoundTrip {"date out of range", storedRow("Date Created", "==", QVariantMap {{"Date", "someday"}}),
            written("Date Created", "==",
                QVariantMap {
                    {"Date", QDateTime(QDate::currentDate(), QTime(12, 0), QTimeZone::systemTimeZone()).toUTC()}})},
        RoundTrip {"unknown operator", storedRow("Rating", "~=", qint64(2)), written("Rating", ">", qint64(2))},
        RoundTrip {"label of another type", storedRow("Label", "==", "red"), written("Label", "==", qint64(0))},
        RoundTrip {"rating past five", storedRow("Rating", "==", qint64(9)), written("Rating", "==", qint64(5))}));

TEST_F(RuleListTest, CollectionRowsOfferTheTreeIndented)
{
    // Stored by node ID, so the pop-up must select the matching node, Sub.
    const auto list = listOf({storedRow("Collection", "==", sub->nodeID())});
    const auto *popUp = static_cast<const SmartPopUp *>(list->rowEditors().first()->rightControl());
    QStringList titles;
    QList<int> depths;
    for (int i = 0; i < popUp->count(); ++i) {
        titles.append(popUp->itemText(i));
        depths.append(popUp->itemData(i, SmartPopUp::kDepthRole).toInt());
    }
    // Documents in no collection are "Uncategorized" here as in the side bar.
    EXPECT_EQ(titles, (QStringList {"Uncategorized", "", "Loose", "Projects", "Alpha", "Sub"}));
    // The uncategorized entry and the separator are at depth 0; Alpha is nested one level under
    // Projects, and Sub two.
    EXPECT_EQ(depths, (QList<int> {0, 0, 0, 0, 1, 2}));
    EXPECT_EQ(popUp->currentText(), QStringLiteral("Sub"));
}

TEST_F(RuleListTest, NameRowsListNamesInNaturalOrder)
{
    const auto list = listOf({storedRow("Tag", "==", "Gamma 9")});
    const QWSmartRowEditor *row = list->rowEditors().first();
    const auto *names = static_cast<const QComboBox *>(row->otherControl());
    QStringList titles;
    for (int i = 0; i < names->count(); ++i)
        titles.append(names->itemText(i));
    EXPECT_EQ(titles,
        (QStringList {platform::localized(QStringLiteral("UnTag")), "", "Alpha", "beta", "Gamma 9", "Gamma 10"}));
    EXPECT_EQ(names->currentText(), QStringLiteral("Gamma 9"));
}

TEST_F(RuleListTest, StoredValuesShowInTheirControls)
{
    const auto list
        = listOf({storedRow("Date Created", "ISINTHELAST", QVariantMap {{"IntValue", qint64(3)}, {"Index", qint64(1)}}),
            storedRow("Size", ">", QVariantMap {{"Size", 1.5}, {"Index", qint64(1)}}),
            storedRow("Rating", "==", qint64(4)), storedRow("Content", "CONTAINS[cd]", "tax,invoice")});
    const QList<QWSmartRowEditor *> &rows = list->rowEditors();
    // ISINTHELAST shows its count in a text field and its unit, index 1 giving weeks, in a second
    // pop-up, while the usual value control stays hidden.
    EXPECT_EQ(static_cast<QLineEdit *>(rows[0]->otherControl())->text(), QStringLiteral("3"));
    EXPECT_EQ(static_cast<QComboBox *>(rows[0]->otherControl2())->currentText(),
        platform::localized(QStringLiteral("WeeksStr")));
    EXPECT_FALSE(rows[0]->rightControl()->isVisibleTo(rows[0]));
    // Size is shown with two decimals, 1.5 as "1.50", and unit index 1 as MB.
    EXPECT_EQ(static_cast<QLineEdit *>(rows[1]->rightControl())->text(), QStringLiteral("1.50"));
    EXPECT_EQ(static_cast<QComboBox *>(rows[1]->otherControl())->currentText(), QStringLiteral("MB"));
    EXPECT_EQ(static_cast<QWRatingView *>(rows[2]->rightControl())->rateValue(), 4);
    // Comma-separated content becomes tokens, shown sorted: "tax,invoice" gives invoice, then tax.
    EXPECT_EQ(
        static_cast<QWTokenEditorView *>(rows[3]->rightControl())->tokenValues(), (QStringList {"invoice", "tax"}));
}

TEST_F(RuleListTest, ANewTagRowWritesTheEmptyName)
{
    QWSmartFolderView view(QRect(0, 0, 580, 32));
    const QWSmartRowEditor *row = view.addRowByType(TagEditor, QStringLiteral("Tag"));
    // A new Tag row shows the names pop-up in place of free text, set to its first entry, and so
    // writes the empty name.
    EXPECT_TRUE(row->otherControl()->isVisibleTo(row));
    EXPECT_FALSE(row->rightControl()->isVisibleTo(row));
    EXPECT_EQ(static_cast<QComboBox *>(row->otherControl())->currentIndex(), 0);
    EXPECT_EQ(row->smartData().toVariant(), written("Tag", "==", QString("")));
}

// Which value controls an operator shows.
TEST_F(RuleListTest, OperatorsShowTheirValueControls)
{
    struct Case {
        const char *title;
        const char *operatorKey;
        bool value, other, other2;
    };
    // For each field and operator, whether the value control, the second control and the third
    // control are visible.
    const Case cases[] = {{"Date Created", "==", true, false, false}, {"Date Created", "AFTER", true, false, false},
        {"Date Created", "ISTODAY", false, false, false}, {"Date Created", "ISLASTMONTH", false, false, false},
        {"Date Created", "ISINTHELAST", false, true, true}, {"Date Created", "BEFORE", true, false, false},
        {"Tag", "==", false, true, false}, {"Tag", "BEGINSWITH[cd]", true, false, false},
        {"Author", "ENDSWITH[cd]", true, false, false}, {"Author", "!=", false, true, false}};
    for (const Case &c : cases) {
        QWSmartFolderView view(QRect(0, 0, 580, 32));
        QWSmartRowEditor *row = view.addRowByType(typeFromTitle(c.title), c.title);
        chooseOperator(row, c.operatorKey);
        const std::string name = std::string(c.title) + " " + c.operatorKey;
        EXPECT_EQ(row->rightControl()->isVisibleTo(row), c.value) << name;
        EXPECT_EQ(row->otherControl()->isVisibleTo(row), c.other) << name;
        // Only some editor types have a third control, so it is checked only where it exists.
        if (row->otherControl2()) {
            EXPECT_EQ(row->otherControl2()->isVisibleTo(row), c.other2) << name;
        }
    }
}

// Rows that cannot be read as written are shown as well as they can be,
// and no more rows than the list holds.
TEST_F(RuleListTest, BadStoredRowsAreShownWithoutFault)
{
    // Bad inputs: an unknown field, an all-empty row, an unknown title, a tag held as a list, a
    // file type ID no kind matches, and a 5000-character title with a newline and a percent sign.
    QList<SmartRowData> rows {{"nonsense", "??", QVariantMap {{"x", 1}}, "No such field"}, {{}, {}, {}, {}},
        storedRow("Favorites", "==", 3), {"tags", "==", QVariant(QStringList {"a"}), "Tag"},
        storedRow("File Type", "==", qint64(99999)), storedRow("Title", "CONTAINS[cd]", QString(5000, u'x') + "\n%")};
    // Padded to 25 rows to check that loading stops at the 20-row maximum.
    while (rows.size() < 25)
        rows.append(storedRow("Rating", ">", qint64(1)));
    const auto list = listOf(rows);
    ASSERT_EQ(list->rowEditors().size(), 20);
    const SmartFolderData data = list->smartData();
    EXPECT_EQ(data.SmartData[0].toVariant(), QVariantMap()) << "an unknown field writes nothing";
    // A file type no kind matches falls back to the first kind in the list.
    EXPECT_EQ(data.SmartData[4].Right,
        QVariant(qint64(QWFileFormatManager::fileFormatManager().kindIDByKindName(
            QWFileFormatManager::fileFormatManager().kindList().value(0)))));
    // The long text is kept whole: 5000 characters plus the newline and "%" make 5002.
    EXPECT_EQ(data.SmartData[5].Right.toString().size(), 5002);
}

TEST_F(RuleListTest, AFileTypeRowOfAnotherFieldWritesNoValue)
{
    QWSmartFolderView view(QRect(0, 0, 580, 32));
    QWSmartRowEditor *row = view.addRowByType(FileTypeEditor, QStringLiteral("Title"));
    // A file-type editor on the Title field writes the field and its operator but no Right value.
    EXPECT_EQ(row->smartData().toVariant(), (QVariantMap {{"Left", "title"}, {"Center", "CONTAINS[cd]"}}));
}

} // namespace

namespace {

// Two sources whose paths differ only in case are two folders: a stored
// source comes back as exactly its own, and its rule queries that one.
TEST_F(RuleListTest, SourceRowsRestoreExactlyTheStoredPath)
{
    // The two paths differ only in case; each must select and write back exactly its own source.
    for (const char *path : {"/x/Docs", "/x/docs"}) {
        const auto list = listOf({storedRow("DocumentSource", "==", QString::fromLatin1(path))});
        const QWSmartRowEditor *row = list->rowEditors().first();
        EXPECT_EQ(
            static_cast<const QComboBox *>(row->rightControl())->currentData().toString(), QString::fromLatin1(path));
        EXPECT_EQ(row->smartData().Right.toString(), QString::fromLatin1(path));
    }
    // A path stored in another case names no source here.
    const auto list = listOf({storedRow("DocumentSource", "==", "/X/DOCS")});
    // A path no source matches in exact case writes "0", the same as a missing source.
    EXPECT_EQ(list->rowEditors().first()->smartData().Right.toString(), QStringLiteral("0"));
}

} // namespace
