/*
 * Checks how QWCoustomStyleLabel draws its title, enters and leaves editing, hands edited text to
 * its delegate, and presents itself to the keyboard and accessibility. LabelOwner stands in as the
 * delegate. It fills the background grey at rest and white on hover, counts each kind of paint,
 * answers whether to edit from allowEdit and records every value it is given. The fixture places a
 * 200 by 40 label with a black title beside a separate focusable widget, so tests can click into
 * the label and then move focus away. inkRows turns a rendering into the rows that hold title ink,
 * which is how the tests find where the title sits.
 */
#include "ControlsFixture.h"

#include "controls/QWCoustomStyleLabel.h"

#include <QLineEdit>
#include <QTest>

namespace {

class LabelOwner : public QObject, public QWCoustomStyleLabelDelegate {
public:
    void onCoustomStyleLableDrawRectBG(QWCoustomStyleLabel *label, QPainter &painter) override
    {
        ++resting;
        // This grey is the ground passed to inkRows, so any other colour in a rendering counts as
        // title ink.
        painter.fillRect(label->rect(), Qt::gray);
    }
    void onCoustomStyleLableMouseInDrawRectBG(QWCoustomStyleLabel *label, QPainter &painter) override
    {
        ++hovered;
        // White differs from the resting grey, and hovered shows whether the hover path ran at all
        // during a render.
        painter.fillRect(label->rect(), Qt::white);
    }
    bool onCoustomStyleShouldEdit(QWCoustomStyleLabel *) override { return allowEdit; }
    void onCoustomStyleLableValueChange(QWCoustomStyleLabel *, const QString &value) override { changes << value; }

    // Read on every edit request; the case table sets it per case.
    bool allowEdit = true;
    int resting = 0;
    int hovered = 0;
    QStringList changes;
};

// A delegate that only draws: it does not answer whether to edit.
class DrawingOwner : public QObject, public QWCoustomStyleLabelDelegate { };

// The rows of an image that hold ink other than the background colour.
std::vector<int> inkRows(const QImage &image, const QColor &background)
{
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!near(image.pixelColor(x, y), background, 8)) {
                // A row is added once, at its first pixel more than 8 away from the background,
                // and rows come out ascending, so front and back are the top and bottom of the
                // ink.
                rows.push_back(y);
                break;
            }
    return rows;
}

} // namespace

class StyleLabelTest : public WindowTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // At height 40, the label's own vertical middle is 20, the value the drawing test expects
        // the title to centre on.
        label = new QWCoustomStyleLabel(QRect(10, 10, 200, 40), &window);
        TextStyle style;
        style.font = FontRegistry::font(QString(), 12, 12);
        style.color = Qt::black;
        label->setTextStyle(style);
        label->setTitle(QStringLiteral("Annual report"));
        label->setDelegate(&owner);
        other = new QWidget(&window);
        // Lies right of the label, which ends at x 210, and takes strong focus so setFocus on it
        // can pull focus out of the edit field.
        other->setGeometry(220, 10, 60, 40);
        other->setFocusPolicy(Qt::StrongFocus);
        ASSERT_TRUE(showWindow(QSize(300, 100)));
        QApplication::setActiveWindow(&window);
    }
    LabelOwner owner;
    QWCoustomStyleLabel *label = nullptr;
    QWidget *other = nullptr;
};

TEST_F(StyleLabelTest, DrawsTheTitleCentredOverTheDelegatesBackground)
{
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = render(*label, ratio);
        // (199, 1) is the label's top right corner, away from the centred title, so only the
        // delegate's grey belongs there.
        EXPECT_TRUE(near(probe(image, 199, 1), Qt::gray));
        const std::vector<int> rows = inkRows(image, Qt::gray);
        ASSERT_FALSE(rows.empty());
        // Rows are device pixels, so dividing by the ratio returns to points; at ratio 2, ink on
        // rows 28 to 52 gives (28 + 52) / 2 / 2 = 20.
        EXPECT_NEAR((rows.front() + rows.back()) / 2.0 / ratio, 20, 3);
    }
    // The offset counts upward: 10 points up.
    label->setTextOff(QPointF(0, 10));
    const std::vector<int> raised = inkRows(render(*label), Qt::gray);
    // With the offset, the middle moves from about 20 to about 10.
    EXPECT_NEAR((raised.front() + raised.back()) / 2.0, 10, 3);
    // An empty title: only the background; a long, multi-line one: one line.
    label->setTitle(QString());
    EXPECT_TRUE(inkRows(render(*label), Qt::gray).empty());
    label->setTextOff(QPointF());
    label->setTitle(QString(300, QLatin1Char('W')) + QStringLiteral("\nsecond line"));
    const std::vector<int> long_ = inkRows(render(*label), Qt::gray);
    ASSERT_FALSE(long_.empty());
    // Two lines of this text would span over 20 rows, so a smaller span means the newline and
    // overflowing width still give a single line.
    EXPECT_LT(long_.back() - long_.front(), 20);
}

TEST_F(StyleLabelTest, AClickEditsAndReturnHandsTheNewTextOver)
{
    label->setBoolSupportEdit(true);
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(label->isEditing());
    QLineEdit *field = label->editTextField();
    ASSERT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("Annual report"));
    EXPECT_EQ(field->width(), 196);
    render(*label);
    // Rendering during an edit goes through the delegate's hover background callback.
    EXPECT_GT(owner.hovered, 0);
    // Selecting all first makes the typed text replace the title rather than extend it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Budget"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(label->isEditing());
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(owner.changes, QStringList {QStringLiteral("Budget")});
    // The label keeps its title until its owner sets the new one.
    EXPECT_EQ(label->title(), QStringLiteral("Annual report"));
}

TEST_F(StyleLabelTest, AnEditEndingUnchangedSendsNothing)
{
    label->setBoolSupportEdit(true);
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(label->isEditing());
    // Return with the title unchanged ends the edit without a value change callback.
    QTest::keyClick(label->editTextField(), Qt::Key_Return);
    EXPECT_FALSE(label->isEditing());
    // Leaving the field ends an edit too.
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(label->isEditing());
    other->setFocus();
    // The edit ends some time after focus leaves, so the test waits rather than checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !label->isEditing(); }));
    EXPECT_TRUE(owner.changes.isEmpty());
}

TEST_F(StyleLabelTest, EditsOnlyWhenAllowedAndTheDelegateAgrees)
{
    // answers says whether the delegate in use overrides onCoustomStyleShouldEdit; in the table,
    // edits is true only when the other three are all true.
    struct Case {
        const char *name;
        bool supportsEdit;
        bool delegateAgrees;
        bool answers;
        bool edits;
    };
    const Case cases[] = {
        {"allowed and agreed", true, true, true, true},
        {"never allowed", false, true, true, false},
        {"delegate says no", true, false, true, false},
        {"delegate does not answer", true, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // In the window, (50, 70) falls inside this rectangle at local (40, 10), the point that is
        // clicked below.
        QWCoustomStyleLabel subject(QRect(10, 60, 200, 30), &window);
        subject.setTitle(QStringLiteral("Title"));
        // DrawingOwner keeps the base class's answer on editing, which the table expects to
        // refuse.
        DrawingOwner silent;
        if (c.answers)
            subject.setDelegate(&owner);
        else
            subject.setDelegate(&silent);
        owner.allowEdit = c.delegateAgrees;
        subject.setBoolSupportEdit(c.supportsEdit);
        subject.show();
        QTest::mouseMove(&window, QPoint(50, 70));
        // Hover is only tracked once editing was allowed.
        EXPECT_EQ(subject.isMouseIn(), c.supportsEdit);
        EXPECT_EQ(subject.cursor().shape(), c.edits ? Qt::IBeamCursor : Qt::ArrowCursor);
        QTest::mouseClick(&subject, Qt::LeftButton, {}, QPoint(20, 10));
        EXPECT_EQ(subject.isEditing(), c.edits);
        // Moving the pointer away and focusing other clears hover and any open edit before subject
        // goes out of scope.
        QTest::mouseMove(&window, QPoint(290, 95));
        other->setFocus();
    }
}

TEST_F(StyleLabelTest, AnEditableLabelTakesTabFocusAndSpaceStartsTheEdit)
{
    // The label takes no focus until editing is supported; the switch turns on tab focus.
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
    label->setBoolSupportEdit(true);
    EXPECT_EQ(label->focusPolicy(), Qt::TabFocus);
    label->setFocus();
    QTest::keyClick(label, Qt::Key_Space);
    EXPECT_TRUE(label->isEditing());
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Annual report"));
}
