#include "safebox/SafeBoxSpace.h"
#include "safebox/SafeboxSetupWindowController.h"
#include "testsupport/XInput.h"

#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr quint64 kMiB = 1048576;

// The resize sheet over a plain window under the window manager, moved by
// real keys; no SafeBox is needed until Resize is pressed.
class ResizeSheetUnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(900, 600);
        window.move(40, 40);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        if (sheet)
            sheet->reject();
    }
    // The sheet for a SafeBox of 100 MB on a disk with `free` bytes free.
    void begin(quint64 free)
    {
        sheet = SafeboxSetupWindowController::initWithResizeMode(
            QStringLiteral("/nowhere/safebox.db"), SafeBoxSpace {100 * kMiB, kMiB, free});
        sheet->beginSheedWithWindow(&window, [](int) {});
        ASSERT_TRUE(xinput::settled(sheet));
        sheet->resizeSlider->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->resizeSlider->hasFocus(); }, 5000));
    }
    QString shownSize() const { return sheet->currentSize->text(); }

    QWidget window;
    QPointer<SafeboxSetupWindowController> sheet;
};

// On a large disk an arrow still moves to the next round size, each way.
TEST_F(ResizeSheetUnderWindowManager, ArrowsStepThroughRoundSizes)
{
    begin(71ull * 1024 * kMiB);
    ASSERT_EQ(shownSize(), QStringLiteral("100 MB"));
    const char *const steps[][2] = {{"Right", "150 MB"}, {"Right", "200 MB"}, {"Left", "150 MB"}, {"Left", "100 MB"},
        {"Left", "95 MB"}, {"Left", "90 MB"}, {"Page_Up", "250 MB"}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step[0]);
        ASSERT_TRUE(xinput::key(QString::fromLatin1(step[0])));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownSize() == QLatin1String(step[1]); }, 5000))
            << shownSize().toStdString() << " instead of " << step[1];
    }
}

// The sheet keeps its top edge and its buttons on the screen however often
// its content is laid out again.
TEST_F(ResizeSheetUnderWindowManager, TheSheetStaysWhereItOpenedWhileTheSliderMoves)
{
    begin(4096 * kMiB);
    const QRect opened = sheet->frameGeometry();
    const int start = sheet->resizeSlider->value();
    for (int press = 1; press <= 25; ++press) {
        ASSERT_TRUE(xinput::key(QStringLiteral("Right")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->resizeSlider->value() == start + press; }, 5000));
    }
    ASSERT_TRUE(xinput::settled(sheet));
    EXPECT_EQ(sheet->frameGeometry().top(), opened.top()) << "the sheet walked down the screen";
    EXPECT_LE(std::abs(sheet->frameGeometry().center().x() - opened.center().x()), 1);
    EXPECT_TRUE(sheet->screen()->availableGeometry().contains(sheet->frameGeometry()));
}

} // namespace
