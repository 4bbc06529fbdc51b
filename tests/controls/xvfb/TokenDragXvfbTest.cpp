/*
 * Drags tokens with the real pointer to check two rules. A token dropped further along in its own
 * editor moves there, and a token dropped on a second editor leaves both editors as they were. The
 * two editors share one window: the upper holds alpha, beta and gamma, the lower holds other.
 * valuesInOrder reads the token order back after the drop.
 */
#include "testsupport/XInput.h"

#include "controls/QWTokenEditorView.h"

#include <QApplication>
#include <QDrag>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Takes the string value of each token run of the text view in run order, skipping runs that are
// not tokens.
QStringList valuesInOrder(const QWTokenEditorView &editor)
{
    QStringList values;
    for (const QWTokenTextView::Run &run : editor.textView()->runs())
        if (run.isToken())
            values.append(run.cell->stringValue());
    return values;
}

// A token dragged with the real pointer moves within its editor, and only
// there.
class TokenDragUnderWindowManager : public testing::Test {
protected:
    void SetUp() override
    {
        window.setGeometry(200, 150, 420, 160);
        editor = new QWTokenEditorView(QRect(10, 10, 400, 60), &window);
        other = new QWTokenEditorView(QRect(10, 90, 400, 60), &window);
        editor->setTokenValues({"alpha", "beta", "gamma"});
        other->setTokenValues({"other"});
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // However a drag goes, it ends.
        QTimer::singleShot(20000, [] { QDrag::cancel(); });
    }
    // along is the fraction of the token's width from its left edge, so 0.3 grabs near the start
    // and 0.9 aims near the end. The height is the token's vertical centre, and the point is
    // mapped to global coordinates through the viewport.
    QPoint tokenPoint(QWTokenEditorView *view, int index, qreal along) const
    {
        const QRectF rect = view->textView()->tokenRect(index);
        return view->textView()->viewport()->mapToGlobal(
            QPointF(rect.left() + rect.width() * along, rect.center().y()).toPoint());
    }

    QWidget window;
    QWTokenEditorView *editor = nullptr;
    QWTokenEditorView *other = nullptr;
};

} // namespace

TEST_F(TokenDragUnderWindowManager, ATokenDraggedPastAnotherMovesThere)
{
    // Alpha (index 0) is dropped at 90% across gamma (index 2) over 12 steps, which places it
    // after gamma: beta, gamma, alpha.
    ASSERT_TRUE(xinput::drag(tokenPoint(editor, 0, 0.3), tokenPoint(editor, 2, 0.9), 12));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return valuesInOrder(*editor) == QStringList {"beta", "gamma", "alpha"};
        },
        5000))
        << valuesInOrder(*editor).join(QLatin1Char(',')).toStdString();
}

TEST_F(TokenDragUnderWindowManager, ATokenDroppedOnAnotherEditorStaysWhereItWas)
{
    ASSERT_TRUE(xinput::drag(tokenPoint(editor, 1, 0.3), tokenPoint(other, 0, 0.9), 12));
    // Nothing is expected to change, so a fixed wait stands in for polling before both editors are
    // checked unchanged.
    QTest::qWait(300);
    EXPECT_EQ(valuesInOrder(*editor), (QStringList {"alpha", "beta", "gamma"}));
    EXPECT_EQ(valuesInOrder(*other), QStringList {"other"});
}
