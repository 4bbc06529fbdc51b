/*
 * QuitWaitWindow is a title-only dialog with a wrapping label and a progress bar, and QuitWait
 * decides when it appears. The first begin or tell stamps the wait's start on the steady clock;
 * tell drops news until unseen_ has passed, then creates, shows and raises the window once and
 * updates it on every later call. isPastCap measures from that same start, and end clears the
 * start and destroys the window so that the next wait starts afresh.
 */
#include "app/QuitWaitWindow.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

using platform::localized;

QuitWaitWindow::QuitWaitWindow(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    setWindowTitle(localized(QStringLiteral("Quitting Paperloft 2")));
    setAccessibleName(windowTitle());
    label_ = new QLabel;
    label_->setWordWrap(true);
    label_->setMinimumWidth(360);
    progress_ = new QProgressBar;
    progress_->setTextVisible(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(10);
    layout->addWidget(label_);
    layout->addWidget(progress_);
}

void QuitWaitWindow::tell(const QString &what, qint64 done, qint64 total)
{
    label_->setText(platform::format(localized(QStringLiteral("Before it quits, Paperloft 2 finishes %@.")), what));
    // A zero or negative total sets the range to 0..0, which puts the bar into its busy state; the
    // label is still updated.
    if (total <= 0) {
        progress_->setRange(0, 0);
        return;
    }
    // The bar counts in ints; a count beyond them is shown to scale.
    const double scale = total > INT_MAX ? double(INT_MAX) / double(total) : 1.0;
    progress_->setRange(0, int(double(total) * scale));
    progress_->setValue(int(double(std::min(done, total)) * scale));
    progress_->setFormat(
        platform::format(localized(QStringLiteral("%@ of %@")), QLocale().toString(done), QLocale().toString(total)));
}

QString QuitWaitWindow::waitingFor() const
{
    return label_->text();
}

QuitWait::QuitWait() = default;

QuitWait::~QuitWait() = default;

void QuitWait::begin()
{
    if (!since_)
        since_ = std::chrono::steady_clock::now();
}

void QuitWait::tell(const QString &what, qint64 done, qint64 total)
{
    begin();
    const auto now = std::chrono::steady_clock::now();
    // News within the unseen time is dropped, not kept; once the delay has passed, the window
    // opens with whatever news arrives next.
    if (!window_ && now - *since_ < unseen_)
        return;
    const bool first = !window_;
    if (first)
        window_ = std::make_unique<QuitWaitWindow>();
    window_->tell(what, done, total);
    if (!first)
        return;
    window_->show();
    window_->raise();
}

bool QuitWait::isPastCap() const
{
    // False before begin and after end, when no start is recorded.
    return since_ && std::chrono::steady_clock::now() - *since_ >= cap_;
}

void QuitWait::end()
{
    since_.reset();
    window_.reset();
}

QuitWaitWindow *QuitWait::shownWindow() const
{
    return window_.get();
}
