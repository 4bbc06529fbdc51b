/*
 * Fetches the user's HTTPS feed with one GET and compares the version in its first non-empty line
 * with the bundle's short version. check validates the address and starts the request unless one
 * is still running, and finish reads the reply. Every outcome goes through tell, which logs it,
 * emits checkFinished and, in a widget application, opens a message box when a newer version is
 * out or the user asked.
 */
#include "app/SUUpdater.h"

#include "app/AppSettings.h"
#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"

#include <QApplication>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using platform::localized;

namespace {
const QString kLogTag = QStringLiteral("Update");
constexpr int kTimeoutMs = 30000;
} // namespace

SUUpdater &SUUpdater::sharedUpdater()
{
    static SUUpdater *updater = new SUUpdater;
    return *updater;
}

QUrl SUUpdater::feedURL(QString *reason)
{
    const QString text = AppSettings::updateFeedURL().trimmed();
    const QUrl url(text, QUrl::StrictMode);
    // The empty case is tested first so that a missing address gets its own message rather than
    // the https one.
    if (text.isEmpty()) {
        if (reason)
            *reason = localized(QStringLiteral("No update address is set."));
        return {};
    }
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        if (reason)
            *reason = localized(QStringLiteral("The update address must be an https:// address."));
        return {};
    }
    return url;
}

std::optional<QVersionNumber> SUUpdater::versionFromFeed(const QByteArray &body)
{
    // finish reads at most kFeedLimit + 1 bytes, so an overlong body reaches this test and is
    // refused.
    if (body.size() > kFeedLimit)
        return std::nullopt;
    for (const QByteArray &line : body.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.isEmpty())
            continue;
        qsizetype suffixIndex = 0;
        const QVersionNumber version = QVersionNumber::fromString(text, &suffixIndex);
        // The whole first non-empty line must be the version: "2.1.0" gives 2.1.0, while "2.1.0
        // beta" leaves a suffix and fails, and later lines are never looked at.
        if (version.isNull() || suffixIndex != text.size())
            return std::nullopt;
        return version;
    }
    return std::nullopt;
}

void SUUpdater::checkForUpdatesInBackground()
{
    check(false);
}

void SUUpdater::checkForUpdates(QObject *)
{
    check(true);
}

void SUUpdater::check(bool userAsked)
{
    QString reason;
    const QUrl url = feedURL(&reason);
    // A missing or invalid address is reported even while a check runs; in the background it is
    // only logged and emitted.
    if (url.isEmpty()) {
        tell(false, userAsked, reason);
        return;
    }
    // A second request while one runs is dropped, so its userAsked never affects the messages of
    // the running check.
    if (running_)
        return;
    if (!network_)
        network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    request.setMaximumRedirectsAllowed(0);
    running_ = network_->get(request);
    // The reply is the connection's context, so the size check ends with the reply; the abort
    // finishes it with an error, which finish reports as a failed check.
    connect(running_, &QNetworkReply::downloadProgress, running_, [reply = running_](qint64 received, qint64) {
        if (received > kFeedLimit)
            reply->abort();
    });
    connect(
        running_, &QNetworkReply::finished, this, [this, reply = running_, userAsked] { finish(reply, userAsked); });
}

void SUUpdater::finish(QNetworkReply *reply, bool userAsked)
{
    // deleteLater keeps the reply readable for the rest of this method.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        tell(false, userAsked, localized(QStringLiteral("The update check failed: %1")).arg(reply->errorString()));
        return;
    }
    const auto available = versionFromFeed(reply->read(kFeedLimit + 1));
    if (!available) {
        tell(false, userAsked, localized(QStringLiteral("The update address did not give a version number.")));
        return;
    }
    const QVersionNumber running = QVersionNumber::fromString(platform::Bundle::mainBundle().shortVersionString());
    // QVersionNumber compares segment by segment, so 2.10 is newer than 2.9; a short version that
    // does not parse yields a null number, which every feed version exceeds.
    if (*available > running)
        tell(true, userAsked,
            localized(QStringLiteral("Paperloft 2 %1 is available; you have %2."))
                .arg(available->toString(), running.toString()));
    else
        tell(false, userAsked,
            localized(QStringLiteral("Paperloft 2 %1 is the newest version.")).arg(running.toString()));
}

void SUUpdater::tell(bool newer, bool userAsked, const QString &message)
{
    LogMessage(kLogTag, 1, QStringLiteral("%@"), message);
    emit checkFinished(newer, message);
    // A quiet check with nothing newer, or a process without a QApplication, reports only through
    // the log and the signal.
    if (!(newer || userAsked) || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *box = new QMessageBox(QMessageBox::Information, localized(QStringLiteral("Software Update")), message,
        QMessageBox::Ok, QApplication::activeWindow());
    // open does not block; the box deletes itself once closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
