// The date field's in-place picker: which keys end an edit and whether the
// edit counts.
#include "InspectorFixture.h"

#include "inspector/QWDateTextFiledExtend.h"

using namespace inspectortest;

namespace {

// What the field told its owner.
class RecordingDateOwner : public QObject, public QWDateTextFiledExtendDelegate {
public:
    // Every report the field sends, in order; each case clears it first, so a size of one means
    // that ending reported exactly once.
    QList<QVariantMap> changes;
    void onDateTextFiledExtendChange(const QVariantMap &change) override { changes.append(change); }
};

class DateFieldTest : public testing::Test {
protected:
    void SetUp() override
    {
        window.resize(300, 60);
        // The field and the focus target below are children of the window, which deletes them with
        // the fixture.
        field = new QWDateTextFiledExtend(QRect(10, 10, 200, 22), &window);
        // With no date, the field shows this text, which the nil test reads back.
        field->setNilValueString(QStringLiteral("--"));
        field->setDelegate(&owner);
        field->setDate(start);
        // A second widget that can take focus, so one case can end the edit by moving focus away
        // from the picker.
        other = new QWidget(&window);
        other->setFocusPolicy(Qt::StrongFocus);
        other->setGeometry(10, 40, 20, 10);
        window.show();
        // Keys and focus reach the picker only in a window that is shown, exposed and active.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
    }
    QWidget window;
    QWDateTextFiledExtend *field = nullptr;
    QWidget *other = nullptr;
    RecordingDateOwner owner;
    // A fixed UTC instant that every case starts from; later dates are compared with it.
    const QDateTime start {QDate(2021, 5, 6), QTime(10, 30), Qt::UTC};
};

struct KeyCase {
    const char *name;
    Qt::Key end; // Qt::Key_unknown: the focus moves elsewhere
    // counts is the expected "IsChange"; keepsTypedDate says whether "DateValue" is the stepped
    // date rather than the one the edit began with.
    bool counts;
    bool keepsTypedDate;
};

} // namespace

TEST_F(DateFieldTest, EachWayAnEditEndsReachesTheOwnerOnce)
{
    const KeyCase cases[] = {{"Enter", Qt::Key_Enter, true, true}, {"Return", Qt::Key_Return, true, true},
        {"Escape", Qt::Key_Escape, false, false}, {"focus elsewhere", Qt::Key_unknown, true, true}};
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        owner.changes.clear();
        // Each case starts from the same date, so stepping one section up always moves away from
        // start.
        field->setDate(start);
        field->beginEditing();
        ASSERT_TRUE(field->editing());
        QWDatePicker *picker = field->editTextFiled();
        ASSERT_TRUE(picker->isVisible());
        picker->setFocus();
        // Step the first section (whichever it is) one up.
        QTest::keyClick(picker, Qt::Key_Up);
        // Read in UTC, as start is, before the edit ends.
        const QDateTime typed = picker->dateTime().toUTC();
        // Without a change, Escape and a confirming key would report the same date, and the
        // keepsTypedDate check could not tell them apart.
        ASSERT_NE(typed, start);
        if (c.end == Qt::Key_unknown)
            other->setFocus();
        else
            QTest::keyClick(picker, c.end);
        ASSERT_EQ(owner.changes.size(), 1);
        const QVariantMap &change = owner.changes.first();
        EXPECT_EQ(change.value("IsChange").toBool(), c.counts);
        EXPECT_EQ(change.value("Self").value<QObject *>(), field);
        // Enter, Return and focus loss report the stepped date; Escape reports some other date.
        EXPECT_EQ(change.value("DateValue").toDateTime() == typed, c.keepsTypedDate);
        if (!c.keepsTypedDate) {
            // Escape gives back the starting date, compared in whole seconds.
            EXPECT_EQ(change.value("DateValue").toDateTime().toSecsSinceEpoch(), start.toSecsSinceEpoch());
        }
        // However the edit ends, it closes and the picker hides.
        EXPECT_FALSE(field->editing());
        EXPECT_FALSE(picker->isVisible());
    }
}

// Digits typed as the edit opens replace its first part, whichever the
// locale puts first (a month, a day).
TEST_F(DateFieldTest, DigitsTypedAtOnceReplaceTheFirstPart)
{
    field->beginEditing();
    QWDatePicker *picker = field->editTextFiled();
    // Focus may arrive after beginEditing returns, so wait up to five seconds for it.
    ASSERT_TRUE(picker->hasFocus() || QTest::qWaitFor([&] { return picker->hasFocus(); }, 5000));
    QTest::keyClicks(picker, QStringLiteral("12"));
    // Section 0 is the first shown: "12" replaces its old value instead of being appended to it.
    EXPECT_EQ(picker->sectionText(picker->sectionAt(0)), QStringLiteral("12"));
    QTest::keyClick(picker, Qt::Key_Return);
    ASSERT_EQ(owner.changes.size(), 1);
    // Whether the first section is the month (5) or the day (6) of start, 12 differs from it.
    EXPECT_NE(owner.changes.first().value("DateValue").toDateTime(), start);
}

TEST_F(DateFieldTest, ANilOrReadOnlyFieldNeverOpens)
{
    // No date: the field shows the nil text and a click must not open it.
    field->setDate(std::nullopt);
    EXPECT_EQ(field->dateStringValue(), QStringLiteral("--"));
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_FALSE(field->editing());
    field->setDate(start);
    field->setReadOnly(true);
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_FALSE(field->editing());
    // Editable again with a date, the same click opens the editor, so the two refusals above were
    // not clicks that missed.
    field->setReadOnly(false);
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_TRUE(field->editing());
}

TEST_F(DateFieldTest, TheDateIsThePickersAndOutlivesTheNilText)
{
    EXPECT_EQ(field->date(), start);
    // setDate keeps the UTC spec.
    EXPECT_EQ(field->date().timeSpec(), Qt::UTC);
    field->setDate(std::nullopt);
    EXPECT_EQ(field->date(), start) << "the picker keeps its date";
    const QDateTime later = start.addDays(3);
    field->setDate(later);
    EXPECT_EQ(field->date(), later);
    // A confirmed edit is the field's date from then on.
    field->beginEditing();
    QWDatePicker *picker = field->editTextFiled();
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Up);
    QTest::keyClick(picker, Qt::Key_Return);
    ASSERT_EQ(owner.changes.size(), 1);
    EXPECT_NE(field->date(), later);
    // The confirmed date replaces later and is the one the owner was told.
    EXPECT_EQ(field->date(), owner.changes.first().value("DateValue").toDateTime());
}
