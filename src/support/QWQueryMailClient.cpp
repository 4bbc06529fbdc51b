/*
 * Records which mail programs are installed in a process-wide table guarded by one mutex.
 * startQuery searches a program's desktop entries and its PATH executable without holding the
 * lock, then stores a non-empty result through setFoundApplications, and foundApplications reads
 * it back by identifier. defaultMailClient asks the platform for the mailto handler lazily, and
 * clearFoundApplications empties both the table and the handler.
 */
#include "support/QWQueryMailClient.h"

#include "platform/fileinfo/Applications.h"

#include <QStandardPaths>

#include <mutex>

namespace {

// Where a mail program shows itself: its desktop entries and its executable.
struct MailProgramTraces {
    const char *identifier;
    const char *executable;
    QStringList desktopEntries;
};

const std::vector<MailProgramTraces> &knownPrograms()
{
    static const std::vector<MailProgramTraces> programs = {
        {"org.mozilla.thunderbird", "thunderbird",
            {QStringLiteral("thunderbird.desktop"), QStringLiteral("org.mozilla.Thunderbird.desktop")}},
        {"org.gnome.Evolution", "evolution", {QStringLiteral("org.gnome.Evolution.desktop")}},
        {"xdg-email", "xdg-email", {}},
    };
    return programs;
}

struct FoundApplications {
    std::mutex mutex;
    QHash<QString, QStringList> paths;
    // Kept once found, as the handler is looked up in several files.
    QString mailHandler;
};

FoundApplications &foundTable()
{
    static FoundApplications table;
    return table;
}

QStringList tracesOf(const QString &identifier)
{
    // An identifier not in the known list is looked for only as "<identifier>.desktop", with no
    // executable; "org.example.Mail" gives "org.example.Mail.desktop".
    QStringList desktopEntries {identifier + QStringLiteral(".desktop")};
    QString executable;
    for (const MailProgramTraces &program : knownPrograms()) {
        if (identifier == QLatin1String(program.identifier)) {
            desktopEntries = program.desktopEntries;
            executable = QString::fromLatin1(program.executable);
        }
    }
    QStringList found;
    // locateAll returns every copy across the application folders, so a user entry and a system
    // entry both appear.
    for (const QString &entry : std::as_const(desktopEntries))
        found += QStandardPaths::locateAll(QStandardPaths::ApplicationsLocation, entry);
    const QString onPath = executable.isEmpty() ? QString() : QStandardPaths::findExecutable(executable);
    if (!onPath.isEmpty())
        found.append(onPath);
    return found;
}

} // namespace

void QWQueryMailClient::startQuery(const QString &identifier)
{
    const QStringList found = tracesOf(identifier);
    // An empty search leaves any earlier entry for the identifier in place.
    if (!found.isEmpty())
        setFoundApplications(identifier, found);
}

QString QWQueryMailClient::defaultMailClient()
{
    FoundApplications &table = foundTable();
    std::lock_guard lock(table.mutex);
    // Only a non-empty handler is kept, so while none is found each call asks the platform again.
    if (table.mailHandler.isEmpty())
        table.mailHandler = platform::fileinfo::defaultMailHandler();
    return table.mailHandler;
}

QStringList QWQueryMailClient::foundApplications(const QString &identifier)
{
    FoundApplications &table = foundTable();
    std::lock_guard lock(table.mutex);
    return table.paths.value(identifier);
}

void QWQueryMailClient::setFoundApplications(const QString &identifier, const QStringList &paths)
{
    FoundApplications &table = foundTable();
    std::lock_guard lock(table.mutex);
    // insert replaces any list the identifier already had.
    table.paths.insert(identifier, paths);
}

void QWQueryMailClient::clearFoundApplications()
{
    FoundApplications &table = foundTable();
    std::lock_guard lock(table.mutex);
    table.paths.clear();
    table.mailHandler.clear();
}
