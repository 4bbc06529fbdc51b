/*
 * Tests the welcome window. It shows a page fetched from a configured address when that server
 * answers, or a page bundled with the app once a delay runs out, and it passes only some clicked
 * links to an outside opener. A small loopback HTTP server stands in for the remote side: it
 * serves one fixed body, counts complete requests and closes each connection after answering. Each
 * test resets the user defaults, registers the dialog defaults and routes the window's link opener
 * into `opened`, so no link reaches a real browser. Timing is driven through setLocalPageDelay,
 * timerFired and serverAnswered, and waitFor lets the event loop run while it polls.
 */
#include "dialogs/DialogsSettings.h"
#include "dialogs/WelcomeWindowController.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBrowser>
#include <optional>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A web server on 127.0.0.1 that answers every request with one page.
class PageServer : public QObject {
public:
    explicit PageServer(QByteArray body)
        : body_(std::move(body))
    {
        // Listens on a free loopback port; address() reports whichever port was picked.
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // Takes every pending connection, since one signal may stand for several.
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Counts and answers only a read that holds the end of the request headers;
                    // anything after them is ignored.
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    ++requests;
                    // Content-Length comes from the body's size, and Connection: close tells the
                    // client that the socket ends after the body.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                        + QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
                    socket->disconnectFromHost();
                });
                // Each socket frees itself once the peer is gone.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString address() const
    {
        return QStringLiteral("http://127.0.0.1:%1/paperloft2welcome").arg(server_.serverPort());
    }
    int requests = 0;

private:
    QTcpServer server_;
    QByteArray body_;
};

// An address on 127.0.0.1 where nothing listens.
QString closedAddress()
{
    // Binds a free loopback port and closes it again, so the address built from it normally
    // refuses connections.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("http://127.0.0.1:%1/paperloft2welcome").arg(port);
}

bool waitFor(const std::function<bool()> &done)
{
    // Polls every 5 ms for up to 20 seconds while events run, then checks once more, so a
    // condition met at the deadline still counts.
    QDeadlineTimer guard(20000);
    while (!done() && !guard.hasExpired())
        QTest::qWait(5);
    return done();
}

class WelcomeWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::UserDefaults::resetStandardUserDefaults();
        DialogsSettings::registerDefaults();
        // Clicked links land in `opened` instead of an outside browser.
        window.setLinkOpener([this](const QUrl &url) { opened.append(url); });
    }
    void TearDown() override { platform::UserDefaults::resetStandardUserDefaults(); }

    // The bundled page is a local file URL, a remote page is an http URL, and an empty URL means
    // that nothing is shown yet.
    bool showsLocalPage() const { return window.shownPage().isLocalFile(); }

    WelcomeWindowController window;
    QList<QUrl> opened;
};

// OK closes the window before the start goes on, so that a question the start
// asks (where the library went) does not open behind it.
TEST_F(WelcomeWindowTest, OKClosesTheWindowBeforeTheStartGoesOn)
{
    std::optional<bool> visibleWhenCompleted;
    // Records the window's visibility at the moment the continuation runs.
    window.setupCompletedBlock([this, &visibleWhenCompleted] { visibleWhenCompleted = window.isVisible(); });
    window.show();
    window.btnOKClick();
    ASSERT_TRUE(visibleWhenCompleted.has_value());
    EXPECT_FALSE(*visibleWhenCompleted);
}

TEST_F(WelcomeWindowTest, WithoutAnAddressTheLocalPageComesAtItsTimeNotAtOnce)
{
    window.setLocalPageDelay(200ms);
    window.start();
    // Right after start nothing is shown; only when the 200 ms delay has passed does the bundled
    // page appear.
    EXPECT_TRUE(window.shownPage().isEmpty());
    ASSERT_TRUE(waitFor([this] { return showsLocalPage(); }));
    EXPECT_TRUE(window.shownPage().path().endsWith(QStringLiteral("welcome/paperloft2.html")));
    EXPECT_FALSE(window.serverIsOK());
    // Checks that the view holds the page's text, not only its URL.
    EXPECT_FALSE(window.webView()->toPlainText().isEmpty());
    // The export takes collections and folders only: the page promises no more.
    const QString page = window.webView()->toPlainText().simplified();
    EXPECT_FALSE(page.contains(QStringLiteral("whole library"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("in no collection or folder are not exported"))) << page.toStdString();
}

TEST_F(WelcomeWindowTest, AReachableServerFirstShowsTheRemotePage)
{
    PageServer server("<html><body><p>Remote welcome</p></body></html>");
    DialogsSettings::setWelcomeURL(server.address());
    // A 60 s delay keeps the timer out of the way, so whatever appears came from the server.
    window.setLocalPageDelay(60s);
    window.start();
    ASSERT_TRUE(waitFor([this] { return !window.shownPage().isEmpty(); }));
    EXPECT_EQ(window.shownPage(), QUrl(server.address()));
    EXPECT_TRUE(window.webView()->toPlainText().contains(QStringLiteral("Remote welcome")));
    // Firing the timer once the remote page is shown leaves that page in place.
    window.timerFired();
    EXPECT_EQ(window.shownPage(), QUrl(server.address()));
}

TEST_F(WelcomeWindowTest, AnUnreachableServerLeavesTheLocalPageToTheTimer)
{
    DialogsSettings::setWelcomeURL(closedAddress());
    window.setLocalPageDelay(300ms);
    window.start();
    ASSERT_TRUE(waitFor([this] { return showsLocalPage(); }));
    EXPECT_FALSE(window.serverIsOK());
}

TEST_F(WelcomeWindowTest, ALateAnswerAfterTheTimerLoadsNothing)
{
    PageServer server("<p>late</p>");
    DialogsSettings::setWelcomeURL(server.address());
    // The timer fires before any answer and shows the bundled page; a successful answer after that
    // neither replaces the page nor fetches anything, so requests stays 0.
    window.timerFired();
    ASSERT_TRUE(showsLocalPage());
    window.serverAnswered(true);
    QTest::qWait(100);
    EXPECT_TRUE(showsLocalPage());
    EXPECT_EQ(server.requests, 0);
}

TEST_F(WelcomeWindowTest, AHugePageGivesWayToTheLocalOne)
{
    // The body is 1024 bytes over kMaxPageBytes, so the window gives up on it and shows the
    // bundled page instead.
    PageServer server(QByteArray(WelcomeWindowController::kMaxPageBytes + 1024, 'x'));
    DialogsSettings::setWelcomeURL(server.address());
    window.setLocalPageDelay(60s);
    window.start();
    ASSERT_TRUE(waitFor([this] { return !window.shownPage().isEmpty(); }));
    EXPECT_TRUE(showsLocalPage());
}

TEST_F(WelcomeWindowTest, OnlyLinksForANewWindowLeaveForTheBrowser)
{
    const QUrl base(QStringLiteral("http://127.0.0.1:1/paperloft2welcome"));
    const QString html = QStringLiteral("<a href=\"http://127.0.0.1:1/new\" target=\"_blank\">new</a>"
                                        "<a href='mailto:someone@127.0.0.1' target=_blank>mail</a>"
                                        "<a href=\"file:///etc/passwd\" target=\"_blank\">file</a>"
                                        "<a href=\"javascript:alert(1)\" target=\"_blank\">script</a>"
                                        "<a href=\"http://127.0.0.1:1/plain\">plain</a>");
    // Anchors marked target _blank are collected whether the attribute values are quoted or bare,
    // which gives four of the five links; the plain link is not among them.
    const QSet<QUrl> marked = WelcomeWindowController::newWindowLinks(html, base);
    EXPECT_EQ(marked.size(), 4);
    EXPECT_FALSE(marked.contains(QUrl(QStringLiteral("http://127.0.0.1:1/plain"))));
    window.timerFired();
    // The bundled page's HTML is kept only to check, at the end, that it is not empty.
    const QString local = window.webView()->toHtml();
    PageServer server(html.toUtf8());
    DialogsSettings::setWelcomeURL(server.address());
    WelcomeWindowController remote;
    QList<QUrl> followed;
    remote.setLinkOpener([&followed](const QUrl &url) { followed.append(url); });
    remote.setLocalPageDelay(60s);
    remote.start();
    ASSERT_TRUE(waitFor([&remote] { return !remote.shownPage().isEmpty(); }));
    // Of the five clicks, only the http and mailto links that are marked for a new window reach
    // the opener, in click order; the file and javascript links, though marked, and the plain link
    // reach nothing.
    for (const char *link : {"http://127.0.0.1:1/new", "mailto:someone@127.0.0.1", "file:///etc/passwd",
             "javascript:alert(1)", "http://127.0.0.1:1/plain"})
        remote.linkClicked(QUrl(QString::fromLatin1(link)));
    EXPECT_EQ(followed,
        QList<QUrl>(
            {QUrl(QStringLiteral("http://127.0.0.1:1/new")), QUrl(QStringLiteral("mailto:someone@127.0.0.1"))}));
    EXPECT_EQ(remote.shownPage(), QUrl(server.address())) << "a link never navigates the window";
    EXPECT_FALSE(local.isEmpty());
}

TEST_F(WelcomeWindowTest, OKRunsTheContinuationAndClosingDoesNot)
{
    int runs = 0;
    window.setupCompletedBlock([&runs] { ++runs; });
    QSignalSpy withoutOK(&window, &WelcomeWindowController::closedWithoutOK);
    window.show();
    // A real mouse click on the OK button, through Qt's test input.
    QTest::mouseClick(window.okButton(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(withoutOK.count(), 0);
    EXPECT_FALSE(window.isVisible());

    WelcomeWindowController closed;
    int closedRuns = 0;
    closed.setupCompletedBlock([&closedRuns] { ++closedRuns; });
    QSignalSpy closedWithoutOK(&closed, &WelcomeWindowController::closedWithoutOK);
    closed.show();
    // Closing without OK counts as leaving: the continuation does not run, and closedWithoutOK
    // fires once.
    closed.close();
    EXPECT_EQ(closedRuns, 0);
    EXPECT_EQ(closedWithoutOK.count(), 1);
}

// Escape dismisses the window as OK does, and the quit key ends the run as
// closing the window does (the menus come only with the main window),
// wherever the focus is.
TEST_F(WelcomeWindowTest, EscapeClosesTheWindowAsOKDoesAndTheQuitKeyEndsTheRun)
{
    struct Case {
        const char *name;
        QKeyCombination key;
        int runs;
        int closedWithoutOK;
    };
    // Each case gives the expected count of continuation runs and of closedWithoutOK signals.
    const Case cases[] {
        {"Escape", QKeyCombination(Qt::Key_Escape), 1, 0},
        {"Ctrl+Q", QKeyCombination(Qt::ControlModifier, Qt::Key_Q), 0, 1},
    };
    for (const Case &key : cases) {
        // Each key is tried with the focus on the OK button and on the page, because the text
        // browser is the first to get the key when it has the focus.
        for (const bool onPage : {false, true}) {
            SCOPED_TRACE(testing::Message() << key.name << ", focus on the page: " << onPage);
            WelcomeWindowController welcome;
            int runs = 0;
            welcome.setupCompletedBlock([&runs] { ++runs; });
            QSignalSpy withoutOK(&welcome, &WelcomeWindowController::closedWithoutOK);
            welcome.show();
            // The cast gives both branches of the conditional one type.
            QWidget *focused = onPage ? static_cast<QWidget *>(welcome.webView()) : welcome.okButton();
            QTest::keyClick(focused, key.key.key(), key.key.keyboardModifiers());
            EXPECT_FALSE(welcome.isVisible());
            EXPECT_EQ(runs, key.runs);
            EXPECT_EQ(withoutOK.count(), key.closedWithoutOK);
        }
    }
}

} // namespace
