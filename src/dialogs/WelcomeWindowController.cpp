#include "dialogs/WelcomeWindowController.h"

#include "controls/ScreenPlacement.h"
#include "controls/ThemePalette.h"
#include "dialogs/DialogsSettings.h"
#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "theme/QWThemeManager.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTextBrowser>
#include <QVBoxLayout>

using platform::localized;

namespace {

const QString kLogTag = QStringLiteral("Welcome");
// The least contrast of a heading on its ground.
constexpr double kLargeTypeContrast = 3;

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

WelcomeWindowController::WelcomeWindowController(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , network_(new QNetworkAccessManager(this))
    , linkOpener_([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("welcomeWindow"));
    setWindowTitle(localized(QStringLiteral("Welcome to Paperloft 2")));
    setAccessibleName(windowTitle());
    resize(760, 560);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    webview_ = new QTextBrowser(this);
    webview_->setOpenLinks(false);
    webview_->setOpenExternalLinks(false);
    webview_->setFrameShape(QFrame::NoFrame);
    webview_->setAccessibleName(localized(QStringLiteral("Welcome page")));
    connect(webview_, &QTextBrowser::anchorClicked, this, &WelcomeWindowController::linkClicked);
    layout->addWidget(webview_, 1);
    auto *bottom = new QWidget(this);
    bottom->setFixedHeight(kBottomBorder);
    auto *buttons = new QHBoxLayout(bottom);
    buttons->setContentsMargins(12, 0, 12, 0);
    buttons->addStretch();
    okButton_ = new QPushButton(localized(QStringLiteral("OK")), bottom);
    okButton_->setAccessibleName(localized(QStringLiteral("OK")));
    okButton_->setDefault(true);
    okButton_->setAutoDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &WelcomeWindowController::btnOKClick);
    buttons->addWidget(okButton_);
    layout->addWidget(bottom);
    timer_.setSingleShot(true);
    timer_.setInterval(kLocalPageDelay);
    connect(&timer_, &QTimer::timeout, this, &WelcomeWindowController::timerFired);
    wearTheme();
    platform::NotificationCenter::defaultCenter().observe(
        this, QWThemeManager::kThemeChangeNotification, [this](const platform::Notification &) {
            wearTheme();
            if (shownPage_.isLocalFile())
                loadLocalPage();
        });
}

WelcomeWindowController::~WelcomeWindowController()
{
    if (reply_)
        reply_->abort();
}

void WelcomeWindowController::start()
{
    isOver5s_ = false;
    const QUrl address(DialogsSettings::welcomeURL());
    if (isWebAddress(address))
        checkServer(address);
    timer_.start();
    okButton_->setFocus();
}

void WelcomeWindowController::present(const QWidget *over)
{
    start();
    screenplacement::centreOnScreen(this, over);
    show();
    raise();
    activateWindow();
}

// A look-up and a connection to the server, both done by the network
// layer's own threads and bounded in time: the window never waits on them.
void WelcomeWindowController::checkServer(const QUrl &address)
{
    probe_ = new QTcpSocket(this);
    QTcpSocket *probe = probe_;
    const auto answer = [this, probe](bool reachable) {
        if (probe_ != probe)
            return;
        probe_.clear();
        probe->abort();
        probe->deleteLater();
        serverAnswered(reachable);
    };
    connect(probe, &QTcpSocket::connected, this, [answer] { answer(true); });
    connect(probe, &QTcpSocket::errorOccurred, this, [answer] { answer(false); });
    QTimer::singleShot(kReachTimeout, probe, [answer] { answer(false); });
    const bool secure = address.scheme().toLower() == QLatin1String("https");
    probe->connectToHost(address.host(), quint16(address.port(secure ? 443 : 80)));
}

void WelcomeWindowController::serverAnswered(bool reachable)
{
    if (!reachable)
        return;
    serverIsOK_ = true;
    if (!isOver5s_)
        loadRemotePage(QUrl(DialogsSettings::welcomeURL()));
}

void WelcomeWindowController::timerFired()
{
    isOver5s_ = true;
    if (!serverIsOK_)
        loadLocalPage();
}

// The remote page comes with a time-out, a bounded number of redirects that
// never go from https to http, and a size cap; a page that fails any of
// them gives way to the local one.
void WelcomeWindowController::loadRemotePage(const QUrl &address)
{
    QNetworkRequest request(address);
    request.setTransferTimeout(int(kFetchTimeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    reply_ = network_->get(request);
    QNetworkReply *reply = reply_;
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        if (received > kMaxPageBytes || total > kMaxPageBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const QByteArray page
            = reply->error() == QNetworkReply::NoError ? reply->read(kMaxPageBytes + 1) : QByteArray();
        if (page.isEmpty() || page.size() > kMaxPageBytes) {
            LogMessage(kLogTag, 1, QStringLiteral("The welcome page could not be fetched: %@"), reply->errorString());
            loadLocalPage();
            return;
        }
        showPage(QString::fromUtf8(page), reply->url());
    });
}

void WelcomeWindowController::loadLocalPage()
{
    const QString path = platform::Bundle::mainBundle().resourcePath() + QLatin1Char('/') + kLocalPage;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LogMessage(kLogTag, 0, QStringLiteral("The local welcome page %@ is missing"), path);
        return;
    }
    showPage(QString::fromUtf8(file.read(kMaxPageBytes)), QUrl::fromLocalFile(path));
}

// The window and the page kept among the resources wear the theme; a
// remote page brings its own colours for a white page, which the dark
// theme's ground under it would leave unreadable.
void WelcomeWindowController::wearTheme()
{
    const QPalette theme = themepalette::paletteOfCurrentTheme();
    setPalette(theme);
    QPalette page = theme;
    if (!shownPage_.isEmpty() && !shownPage_.isLocalFile()) {
        page.setColor(QPalette::Base, Qt::white);
        page.setColor(QPalette::Text, QColor(0x33, 0x36, 0x3b));
    }
    webview_->setPalette(page);
    // The local page leaves its colours to the theme: its text in the
    // theme's, its heading in the accent where that reads as large type.
    const QColor base = theme.color(QPalette::Base);
    const QColor accent = theme.color(QPalette::Link);
    const QColor heading
        = themepalette::contrast(accent, base) >= kLargeTypeContrast ? accent : theme.color(QPalette::Text);
    webview_->document()->setDefaultStyleSheet(QStringLiteral("h1 { color: %1; }").arg(heading.name()));
}

void WelcomeWindowController::showPage(const QString &html, const QUrl &page)
{
    const bool wasRemote = !shownPage_.isEmpty() && !shownPage_.isLocalFile();
    shownPage_ = page;
    if (wasRemote != !page.isLocalFile())
        wearTheme();
    newWindowLinks_ = newWindowLinks(html, page);
    webview_->document()->setBaseUrl(page);
    webview_->setHtml(html);
    emit pageShown(page);
}

QSet<QUrl> WelcomeWindowController::newWindowLinks(const QString &html, const QUrl &base)
{
    static const QRegularExpression anchor(QStringLiteral("<a\\b([^>]*)>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression blank(
        QStringLiteral("\\btarget\\s*=\\s*[\"']?_blank\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression href(QStringLiteral("\\bhref\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    QSet<QUrl> links;
    for (const QRegularExpressionMatch &tag : anchor.globalMatch(html)) {
        const QString attributes = tag.captured(1);
        const QRegularExpressionMatch target = href.match(attributes);
        if (!blank.match(attributes).hasMatch() || !target.hasMatch())
            continue;
        const QString address = target.captured(1) + target.captured(2) + target.captured(3);
        links.insert(base.resolved(QUrl(address.trimmed())));
    }
    return links;
}

void WelcomeWindowController::linkClicked(const QUrl &url)
{
    const QUrl resolved = shownPage_.resolved(url);
    const QString scheme = resolved.scheme().toLower();
    const bool allowed
        = scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
    if (allowed && newWindowLinks_.contains(resolved) && linkOpener_)
        linkOpener_(resolved);
}

void WelcomeWindowController::btnOKClick()
{
    okPressed_ = true;
    // What comes next (the library's window, or the question where the
    // library went) must not open under this window.
    const std::function<void()> completed = completedBlock_;
    close();
    if (completed)
        completed();
}

// Escape dismisses the window as its only button does: the start goes on
// rather than ending the run. The quit key ends the run as closing the window
// does: before the start there is no menu whose Quit item would take it.
void WelcomeWindowController::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Cancel)) {
        btnOKClick();
        return;
    }
    if (event->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Q)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WelcomeWindowController::closeEvent(QCloseEvent *event)
{
    timer_.stop();
    if (probe_)
        probe_->abort();
    if (reply_)
        reply_->abort();
    QWidget::closeEvent(event);
    if (!okPressed_)
        emit closedWithoutOK();
}
