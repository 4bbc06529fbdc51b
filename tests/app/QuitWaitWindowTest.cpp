#include "AppFixture.h"

#include "app/QuitWaitWindow.h"

#include <QLocale>
#include <QProgressBar>

namespace {

struct QuitWaitCase {
    const char *name;
    std::chrono::milliseconds unseen;
    QString what;
    qint64 done;
    qint64 total;
    bool shown;
    // The bar's range and reading; a range of 0 to 0 only moves.
    int maximum;
    int value;
    QString reading;
};

// A quit's wait shows its window only once it has lasted more than a
// moment, saying what it waits for and, when that is known, how far it has
// come; the window goes with the wait.
TEST(QuitWaitTest, TheWaitShowsWhatItWaitsForOnceItLasts)
{
    const std::vector<QuitWaitCase> cases {
        {"a wait of no more than a moment", QuitWait::kUnseen, QStringLiteral("the import"), 0, 0, false, 0, 0, {}},
        {"a change with its count", std::chrono::milliseconds(0), QStringLiteral("the change of the documents"), 500,
            2000, true, 2000, 500, QLocale().toString(500) + QStringLiteral(" of ") + QLocale().toString(2000)},
        {"work without a count", std::chrono::milliseconds(0), QStringLiteral("the import"), 0, 0, true, 0, 0, {}},
    };
    for (const QuitWaitCase &wait : cases) {
        SCOPED_TRACE(wait.name);
        QuitWait quit;
        quit.setUnseen(wait.unseen);
        quit.tell(wait.what, wait.done, wait.total);
        ASSERT_EQ(quit.shownWindow() != nullptr, wait.shown);
        if (wait.shown) {
            const QuitWaitWindow &window = *quit.shownWindow();
            EXPECT_TRUE(window.isVisible());
            EXPECT_TRUE(window.waitingFor().contains(wait.what)) << window.waitingFor().toStdString();
            EXPECT_EQ(window.progressBar()->maximum(), wait.maximum);
            EXPECT_EQ(window.progressBar()->value(), wait.maximum > 0 ? wait.value : window.progressBar()->value());
            if (!wait.reading.isEmpty()) {
                EXPECT_EQ(window.progressBar()->text(), wait.reading);
            }
        }
        quit.end();
        EXPECT_EQ(quit.shownWindow(), nullptr);
    }
}

} // namespace
