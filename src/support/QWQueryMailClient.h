#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Finds out which of the mail programs the system can compose in are
// installed, and records where, for SendMailClient and the preferences.
class QWQueryMailClient {
public:
    // Looks for the program of `identifier` (its desktop entry and its
    // executable on PATH) and enters what it found in the process-wide table
    // of found applications, only when something was found.
    void startQuery(const QString &identifier);

    // The desktop entry of the program that handles "mailto:" links; empty
    // when there is none.
    static QString defaultMailClient();

    // The process-wide table: identifier -> paths found for it.
    static QStringList foundApplications(const QString &identifier);
    static void setFoundApplications(const QString &identifier, const QStringList &paths);
    // Forgets what was found, the "mailto:" handler included.
    static void clearFoundApplications();
};
