#pragma once

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QTcpSocket;
class QTextBrowser;

// The welcome window: the remote welcome page when its server answers
// before the local page's time has come, otherwise, at that time, the page
// kept among the resources. OK (or Escape) runs the continuation it was
// given; closing it any other way runs none and says so (closedWithoutOK).
class WelcomeWindowController : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLocalPageDelay {3000};
    static constexpr std::chrono::milliseconds kReachTimeout {5000};
    static constexpr std::chrono::milliseconds kFetchTimeout {10000};
    static constexpr qint64 kMaxPageBytes = 2 * 1024 * 1024;
    static constexpr int kBottomBorder = 42;
    static inline const QString kLocalPage = QStringLiteral("welcome/paperloft2.html");

    // Nothing is looked up before start().
    explicit WelcomeWindowController(QWidget *parent = nullptr);
    ~WelcomeWindowController() override;

    void setupCompletedBlock(std::function<void()> block) { completedBlock_ = std::move(block); }
    // How a link meant for a new window is opened; the desktop's browser by
    // default.
    void setLinkOpener(std::function<void(const QUrl &url)> opener) { linkOpener_ = std::move(opener); }
    // When the local page shows unless the remote one came first.
    void setLocalPageDelay(std::chrono::milliseconds delay) { timer_.setInterval(delay); }

    // Starts the race: the reachability check of the welcome address (when
    // one is set) and the local page's timer.
    void start();
    // Starts the race and shows the window in front, centred on the screen
    // `over` stands on and no larger than it.
    void present(const QWidget *over = nullptr);
    void btnOKClick();

    // The race's two ends, as the check and the timer call them.
    void serverAnswered(bool reachable);
    void timerFired();

    bool serverIsOK() const { return serverIsOK_; }
    bool isOver5s() const { return isOver5s_; }
    // The page shown: the remote address, the local file, or empty.
    QUrl shownPage() const { return shownPage_; }
    QTextBrowser *webView() const { return webview_; }
    QPushButton *okButton() const { return okButton_; }

    // Follows a link of the page: only one the page marks for a new window,
    // and only to http, https or mailto, leaves the window, for the browser.
    void linkClicked(const QUrl &url);
    // The links of `html` marked for a new window (target "_blank").
    static QSet<QUrl> newWindowLinks(const QString &html, const QUrl &base);

signals:
    // The window closed without OK.
    void closedWithoutOK();
    // A page is shown.
    void pageShown(const QUrl &page);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void checkServer(const QUrl &address);
    void loadRemotePage(const QUrl &address);
    void loadLocalPage();
    void showPage(const QString &html, const QUrl &page);
    void wearTheme();

    QTextBrowser *webview_ = nullptr;
    QPushButton *okButton_ = nullptr;
    QTimer timer_;
    QPointer<QTcpSocket> probe_;
    QPointer<QNetworkReply> reply_;
    QNetworkAccessManager *network_ = nullptr;
    QSet<QUrl> newWindowLinks_;
    QUrl shownPage_;
    bool serverIsOK_ = false;
    bool isOver5s_ = false;
    bool okPressed_ = false;
    std::function<void()> completedBlock_;
    std::function<void(const QUrl &)> linkOpener_;
};
