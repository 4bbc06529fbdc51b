#include "http/ProxyConfiguration.h"

#include <QByteArray>

#include <duktape.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace proxyconfiguration {

namespace {

std::optional<ProxyEntry> entryFromVariable(const QByteArray &value, const QString &type)
{
    if (value.isEmpty())
        return std::nullopt;
    QUrl proxy = QUrl::fromUserInput(QString::fromLocal8Bit(value));
    const QString scheme = proxy.scheme().toLower();
    QString proxyType = type;
    if (scheme.startsWith(QLatin1String("socks")))
        proxyType = QStringLiteral("SOCKS");
    if (proxy.host().isEmpty())
        return std::nullopt;
    return ProxyEntry {proxyType, proxy.host(), proxy.port(proxyType == QLatin1String("SOCKS") ? 1080 : 80), {},
        proxy.userName(QUrl::FullyDecoded), proxy.password(QUrl::FullyDecoded)};
}

QByteArray environment(const char *lower, const char *upper)
{
    QByteArray value = qgetenv(lower);
    return value.isEmpty() ? qgetenv(upper) : value;
}

bool excludedByNoProxy(const QUrl &url)
{
    const QString host = url.host().toLower();
    for (QString item : QString::fromLocal8Bit(environment("no_proxy", "NO_PROXY")).split(QLatin1Char(','))) {
        item = item.trimmed().toLower();
        if (item.isEmpty())
            continue;
        if (item == QLatin1String("*"))
            return true;
        item = item.section(QLatin1Char(':'), 0, 0);
        if (item.startsWith(QLatin1Char('.')))
            item.remove(0, 1);
        if (host == item || host.endsWith(QLatin1Char('.') + item))
            return true;
    }
    return false;
}

// The standard helper functions of auto-configuration scripts.
const char *helperScript = R"JS(
function dnsDomainIs(host, domain) { return host.length >= domain.length && host.substring(host.length - domain.length) == domain; }
function dnsDomainLevels(host) { return host.split('.').length - 1; }
function isPlainHostName(host) { return host.indexOf('.') < 0; }
function localHostOrDomainIs(host, hostdom) { return host == hostdom || hostdom.lastIndexOf(host + '.', 0) == 0; }
function isResolvable(host) { return dnsResolve(host) != null; }
function convert_addr(ipchars) { var b = ipchars.split('.'); return ((b[0] & 0xff) << 24) | ((b[1] & 0xff) << 16) | ((b[2] & 0xff) << 8) | (b[3] & 0xff); }
function isInNet(host, pattern, mask) {
  var ip = /^\d+\.\d+\.\d+\.\d+$/.test(host) ? host : dnsResolve(host);
  if (ip == null) return false;
  return (convert_addr(ip) & convert_addr(mask)) == (convert_addr(pattern) & convert_addr(mask));
}
function shExpMatch(url, pattern) {
  pattern = pattern.replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
  return new RegExp('^' + pattern + '$').test(url);
}
var __days = ['SUN','MON','TUE','WED','THU','FRI','SAT'];
function weekdayRange(a, b, gmt) {
  var now = new Date(); var d = (b == 'GMT' || gmt == 'GMT') ? now.getUTCDay() : now.getDay();
  var s = __days.indexOf(a), e = (b && b != 'GMT') ? __days.indexOf(b) : s;
  return s <= e ? (d >= s && d <= e) : (d >= s || d <= e);
}
function timeRange() {
  var a = Array.prototype.slice.call(arguments); var gmt = a[a.length - 1] == 'GMT'; if (gmt) a.pop();
  var now = new Date(); var h = gmt ? now.getUTCHours() : now.getHours();
  if (a.length == 1) return h == a[0];
  return a[0] <= a[1] ? (h >= a[0] && h < a[1]) : (h >= a[0] || h < a[1]);
}
function dateRange() { return true; }
)JS";

duk_ret_t dnsResolve(duk_context *context)
{
    // Plain resolver calls: this runs in the forked child, where no library
    // threads may be started.
    addrinfo hints {};
    hints.ai_family = AF_INET;
    addrinfo *found = nullptr;
    if (getaddrinfo(duk_require_string(context, 0), nullptr, &hints, &found) == 0 && found) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr, text, sizeof text);
        freeaddrinfo(found);
        duk_push_string(context, text);
        return 1;
    }
    duk_push_null(context);
    return 1;
}

duk_ret_t myIpAddress(duk_context *context)
{
    duk_push_string(context, "127.0.0.1");
    return 1;
}

// Runs in the child: evaluates the script and answers FindProxyForURL's text.
QByteArray evaluate(const QUrl &url, const QString &script, bool *ok)
{
    *ok = false;
    duk_context *context = duk_create_heap_default();
    if (!context)
        return {};
    duk_push_c_function(context, dnsResolve, 1);
    duk_put_global_string(context, "dnsResolve");
    duk_push_c_function(context, myIpAddress, 0);
    duk_put_global_string(context, "myIpAddress");
    QByteArray answer;
    const QByteArray program = QByteArray(helperScript) + '\n' + script.toUtf8();
    if (duk_peval_lstring(context, program.constData(), size_t(program.size())) == 0) {
        duk_pop(context);
        duk_get_global_string(context, "FindProxyForURL");
        duk_push_string(context, url.toString(QUrl::FullyEncoded).toUtf8().constData());
        duk_push_string(context, url.host().toUtf8().constData());
        if (duk_pcall(context, 2) == 0 && duk_is_string(context, -1)) {
            answer = duk_get_string(context, -1);
            *ok = true;
        }
    }
    duk_destroy_heap(context);
    return answer;
}

} // namespace

QList<ProxyEntry> proxiesForURL(const QUrl &url)
{
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (!excludedByNoProxy(url)) {
        const QByteArray specific = secure ? environment("https_proxy", "HTTPS_PROXY") : qgetenv("http_proxy");
        const QString type = secure ? QStringLiteral("HTTPS") : QStringLiteral("HTTP");
        if (auto entry = entryFromVariable(specific, type))
            return {*entry};
        if (auto entry = entryFromVariable(environment("all_proxy", "ALL_PROXY"), type))
            return {*entry};
    }
    return {ProxyEntry {}};
}

QList<ProxyEntry> parseScriptAnswer(const QString &answer)
{
    QList<ProxyEntry> entries;
    for (const QString &item : answer.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList words = item.simplified().split(QLatin1Char(' '));
        const QString kind = words.value(0).toUpper();
        if (kind == QLatin1String("DIRECT")) {
            entries.append(ProxyEntry {});
            continue;
        }
        const QString address = words.value(1);
        const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
        if (address.isEmpty())
            continue;
        ProxyEntry entry;
        entry.type = kind.startsWith(QLatin1String("SOCKS")) ? QStringLiteral("SOCKS")
            : kind == QLatin1String("HTTPS")                 ? QStringLiteral("HTTPS")
                                                             : QStringLiteral("HTTP");
        entry.host = colon < 0 ? address : address.left(colon);
        entry.port = colon < 0 ? (entry.type == QLatin1String("SOCKS") ? 1080 : 80) : address.mid(colon + 1).toInt();
        entries.append(entry);
    }
    return entries;
}

std::optional<QList<ProxyEntry>> proxiesForURLUsingScript(
    const QUrl &url, const QString &script, int timeLimitMilliseconds)
{
    // The script is outside code: it runs in a child process, so a crash or
    // an endless loop in it costs only the child.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t child = fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        bool ok = false;
        const QByteArray answer = evaluate(url, script, &ok);
        if (ok) {
            qsizetype written = 0;
            while (written < answer.size()) {
                const ssize_t count
                    = ::write(pipeFds[1], answer.constData() + written, size_t(answer.size() - written));
                if (count <= 0)
                    break;
                written += count;
            }
        }
        _exit(ok ? 0 : 1);
    }
    ::close(pipeFds[1]);
    QByteArray answer;
    bool timedOut = false;
    for (;;) {
        pollfd fd {pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&fd, 1, timeLimitMilliseconds);
        if (ready == 0) {
            timedOut = true;
            break;
        }
        if (ready < 0 && errno == EINTR)
            continue;
        char buffer[4096];
        const ssize_t count = ready > 0 ? ::read(pipeFds[0], buffer, sizeof buffer) : -1;
        if (count <= 0)
            break;
        answer.append(buffer, count);
    }
    ::close(pipeFds[0]);
    if (timedOut)
        ::kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return parseScriptAnswer(QString::fromUtf8(answer));
}

} // namespace proxyconfiguration
