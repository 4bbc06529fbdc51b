#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringMatcher>

#include <functional>
#include <vector>

// Taking records out of log files after they were written: what a user has
// since hidden away (a document moved into the SafeBox) must not stay
// readable in the log.

struct Logger;

// Whether a record is to be taken out.
using LogRecordFilter = std::function<bool(QByteArrayView record)>;

// The records whose message names one of a set of documents, ignoring case.
// A path or a file name counts only as a whole name: not within a longer
// name ("Invoice.pdf" in "Old-Invoice.pdf.bak") nor as the end of another
// path ("/Documents/a.pdf" in "/x/Documents/a.pdf"); a path counts also as
// the folder of what a line names inside it, and after a URL's slashes. A
// title is a word that any line may hold (a year, a product's name), so it
// counts only where a line speaks of a document by its title: between
// quotes, whole, as the subject the line begins with ("\"Title\" was not
// exported: ..."). A line about anything else that quotes the same words
// (a collection's name: "No folder for \"Title\"") keeps them.
class LogRecordNames {
public:
    explicit LogRecordNames(const QStringList &names, const QStringList &titles = {});

    bool isEmpty() const { return names_.empty(); }
    bool operator()(QByteArrayView record) const;
    bool names(const QString &text) const;

private:
    struct Name {
        QString text;
        QStringMatcher matcher;
        bool title;
    };
    // `message` when the text is a record's message, else bytes that are
    // no whole record.
    bool namedIn(const QString &text, bool message) const;

    std::vector<Name> names_;
};

// Rewrites the log file at `path` without the records `drop` takes: the
// kept records go to a new file (mode 0600), which then replaces the old
// one, so that a failure leaves the file as it was. Bytes at the end that
// are not a whole record are kept unless `drop` takes them. A file without
// such records, or missing, is left alone. `offset`, when given, is a place
// in the old file and becomes the place in the new one that follows the
// same kept records. False with the reason when the file could not be read
// or replaced.
bool scrubLogFile(const QString &path, const LogRecordFilter &drop, qint64 *offset, QString *error);

// scrubLogFile on the log file at `path` (`offset` a place in it) and on the
// older files beside it that carry its name with a suffix ("Paperloft
// 2.log.1"), the ones a log kept for longer leaves. Every file is tried;
// false with the first reason when one could not be rewritten.
bool scrubLogFiles(const QString &path, const LogRecordFilter &drop, qint64 *offset, QString *error);

// Takes the records `drop` takes out of the logger's log file, the older
// files beside it and its queue (the default logger when given none), so
// that what the user has since hidden away stays in no line of the log. A
// running logger does it on its own thread between two writes, so that no
// record logged meanwhile is lost; the call waits for it, and belongs off
// the interface thread. False with the reason when a file could not be
// rewritten (it is then left whole).
bool LoggerScrubRecords(Logger *logger, const LogRecordFilter &drop, QString *error = nullptr);
