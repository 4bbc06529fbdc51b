/*
 * Tests the rating prompt, which covers a window with a dimmed layer holding a centred panel of
 * Rate, Remind and Cancel. Each test starts from reset user defaults with a running count of 7, an
 * 800 × 500 window with a button placed under the layer, and a page opener that records addresses
 * instead of opening them. A parameterized suite checks what each button writes to
 * DialogsSettings, and that each asks once for removal through removeRateView. The other tests
 * cover rating without a usable address, clicks on the layer, layout on resize and keyboard
 * handling.
 */
#include "dialogs/DialogsSettings.h"
#include "dialogs/RateAppViewController.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class RateAppViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Defaults are reset before they are registered, so a rated flag or a count left by an
        // earlier test cannot leak in; TearDown resets them again.
        platform::UserDefaults::resetStandardUserDefaults();
        DialogsSettings::registerDefaults();
        DialogsSettings::setRunningCount(7);
        window.resize(800, 500);
        window.show();
        // The button spans 10,10 to 110,40, under where the layer will cover the window.
        below = new QPushButton(QStringLiteral("Below"), &window);
        below->setGeometry(10, 10, 100, 30);
        controller.setPageOpener([this](const QUrl &url) { opened.append(url); });
        controller.coverWidget(&window);
        controller.view()->show();
        controller.layoutSubView();
    }
    void TearDown() override { platform::UserDefaults::resetStandardUserDefaults(); }

    QWidget window;
    QPushButton *below = nullptr;
    RateAppViewController controller;
    QList<QUrl> opened;
};

struct ButtonCase {
    const char *name;
    // Member-function pointer to the accessor for the row's button, called on the fixture's
    // controller inside the test.
    QPushButton *(RateAppViewController::*button)() const;
    bool rated;
    // Expected count after the click; 7 is what SetUp stores, so only Remind, which resets it to
    // 0, changes it.
    qint64 runningCount;
    bool opensPage;
};

void PrintTo(const ButtonCase &row, std::ostream *out)
{
    *out << row.name;
}

class RateAppButtonTest : public RateAppViewTest, public ::testing::WithParamInterface<ButtonCase> { };

TEST_P(RateAppButtonTest, EachButtonRecordsItsAnswerAndAsksToBeRemoved)
{
    // A loopback https address gives Rate a page to open, which the opener records rather than
    // opening.
    DialogsSettings::setRatingPageURL(QStringLiteral("https://127.0.0.1/rate"));
    QSignalSpy removed(&controller, &RateAppViewController::removeRateView);
    QTest::mouseClick((controller.*GetParam().button)(), Qt::LeftButton);
    EXPECT_EQ(DialogsSettings::rated(), GetParam().rated);
    EXPECT_EQ(DialogsSettings::runningCount(), GetParam().runningCount);
    EXPECT_EQ(opened.size(), GetParam().opensPage ? 1 : 0);
    EXPECT_EQ(removed.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Buttons, RateAppButtonTest,
    ::testing::Values(ButtonCase {"Rate", &RateAppViewController::rateButton, true, 7, true},
        ButtonCase {"Remind", &RateAppViewController::remindButton, false, 0, false},
        ButtonCase {"Cancel", &RateAppViewController::cancelButton, true, 7, false}),
    [](const ::testing::TestParamInfo<ButtonCase> &info) { return std::string(info.param.name); });

// Without a page to rate at, Rate records nothing and stays to say so; the
// prompt's other answers are still there.
TEST_F(RateAppViewTest, RateWithoutAnAddressOrWithAnotherSchemeSaysSoAndRecordsNothing)
{
    auto *hint = controller.contentView()->findChild<QLabel *>(QStringLiteral("rateAppHint"));
    ASSERT_NE(hint, nullptr);
    QSignalSpy removed(&controller, &RateAppViewController::removeRateView);
    // An empty address, the file scheme and the javascript scheme all count as having no page to
    // rate at.
    for (const QString &address : {QString(), QStringLiteral("file:///etc/passwd"), QStringLiteral("javascript:x")}) {
        SCOPED_TRACE(address.toStdString());
        DialogsSettings::setRatingPageURL(address);
        // Called directly because, after the first address, the button is disabled and a mouse
        // click would not reach it.
        controller.btnRateClick();
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_FALSE(DialogsSettings::rated());
        EXPECT_EQ(removed.count(), 0);
        EXPECT_TRUE(hint->text().contains(QStringLiteral("nothing was rated"))) << hint->text().toStdString();
        EXPECT_FALSE(controller.rateButton()->isEnabled());
    }
    // Remind still answers and removes the prompt, leaving rated false.
    QTest::mouseClick(controller.remindButton(), Qt::LeftButton);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_FALSE(DialogsSettings::rated());
}

TEST_F(RateAppViewTest, RemindKeepsWhetherItWasRated)
{
    DialogsSettings::setRated(true);
    controller.btnRemindClick();
    EXPECT_TRUE(DialogsSettings::rated());
    // Remind resets the count to 0 whatever the rated flag holds.
    EXPECT_EQ(DialogsSettings::runningCount(), 0);
}

TEST_F(RateAppViewTest, AClickOnTheDimmedAreaReachesNothingBelow)
{
    QSignalSpy clicked(below, &QPushButton::clicked);
    QSignalSpy removed(&controller, &RateAppViewController::removeRateView);
    QWidget *layer = controller.view();
    // The point lies inside the button below, so finding the layer there shows the layer sits on
    // top of it.
    EXPECT_EQ(window.childAt(QPoint(20, 20)), layer);
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(removed.count(), 0);
}

TEST_F(RateAppViewTest, ThePanelIsCentredAndTheLayerFollowsTheWindow)
{
    const QWidget *panel = controller.contentView();
    EXPECT_EQ(panel->x(), qRound((800 - panel->width()) / 2.0));
    EXPECT_EQ(panel->y(), qRound((500 - panel->height()) / 2.0));
    window.resize(1000, 700);
    // The resize reaches the controller as an event, so the loop runs once before the layer's size
    // is read.
    QApplication::processEvents();
    EXPECT_EQ(controller.view()->size(), QSize(1000, 700));
    EXPECT_EQ(panel->x(), qRound((1000 - panel->width()) / 2.0)) << "the panel stays in the middle";
}

// Escape answers as Cancel does; other keys go nowhere, Tab stays on the
// panel's buttons.
TEST_F(RateAppViewTest, EscapeAnswersCancelAndTabStaysOnThePanel)
{
    DialogsSettings::setRated(false);
    QSignalSpy removed(&controller, &RateAppViewController::removeRateView);
    // Activating the window lets the key clicks move focus within it.
    window.activateWindow();
    controller.rateButton()->setFocus();
    // Four Tabs from Rate cycle past the panel's buttons, so focus would leave the layer if it
    // could.
    for (int press = 0; press < 4; ++press) {
        QTest::keyClick(window.focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(controller.view()->isAncestorOf(window.focusWidget())) << press;
    }
    QTest::keyClick(window.focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(removed.count(), 1);
    // Escape ends with rated true, as Cancel's row expects.
    EXPECT_TRUE(DialogsSettings::rated());
}

} // namespace
