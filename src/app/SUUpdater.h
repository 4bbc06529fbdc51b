#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVersionNumber>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// Checks whether a newer version is out. Nothing leaves the machine unless
// the user has set an update feed (AppSettings::updateFeedURL(), HTTPS only); the
// check then reads one version number from it and only tells the user. Nothing
// downloaded is ever run.
class SUUpdater : public QObject {
    Q_OBJECT
public:
    // A version text is short; anything longer is not a feed.
    static constexpr qint64 kFeedLimit = 64 * 1024;

    static SUUpdater &sharedUpdater();

    // Quietly: tells the user only when a newer version is out.
    void checkForUpdatesInBackground();
    // On request: also says when there is nothing newer, no feed, or a failure.
    void checkForUpdates(QObject *sender);

    // The feed set by the user; empty (with the reason) when it is not set or
    // not an HTTPS address.
    static QUrl feedURL(QString *reason = nullptr);
    // The version the feed names: its first non-empty line.
    static std::optional<QVersionNumber> versionFromFeed(const QByteArray &body);

signals:
    // What the check found, in words for the user.
    void checkFinished(bool newerVersion, const QString &message);

private:
    SUUpdater() = default;
    void check(bool userAsked);
    void finish(QNetworkReply *reply, bool userAsked);
    void tell(bool newer, bool userAsked, const QString &message);

    QNetworkAccessManager *network_ = nullptr;
    QPointer<QNetworkReply> running_;
};
