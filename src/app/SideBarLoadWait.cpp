/*
 * Counts side bars down as each reports, and emits ready once, either when the count reaches zero
 * or when the single-shot timer fires; done_ makes any later report or time-out do nothing.
 */
#include "app/SideBarLoadWait.h"

#include "logger/Logger.h"

SideBarLoadWait::SideBarLoadWait(int sideBarCount, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
    , waiting_(sideBarCount)
{
    timeout_.setSingleShot(true);
    timeout_.setInterval(timeout);
    connect(&timeout_, &QTimer::timeout, this, [this] { finish(true); });
}

void SideBarLoadWait::start()
{
    if (waiting_ <= 0) {
        // Posted to the event loop rather than emitted here, so start() returns before ready
        // comes.
        QTimer::singleShot(0, this, [this] { finish(false); });
        return;
    }
    timeout_.start();
}

void SideBarLoadWait::markLoaded()
{
    if (done_ || --waiting_ > 0)
        return;
    finish(false);
}

void SideBarLoadWait::finish(bool timedOut)
{
    if (done_)
        return;
    done_ = true;
    timeout_.stop();
    if (timedOut)
        LogMessage(QStringLiteral("MainWindow"), 0,
            QStringLiteral("%@ side bar(s) did not finish loading in time; the window is restored without them"),
            waiting_);
    emit ready(timedOut);
}
