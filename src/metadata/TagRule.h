#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The one rule for every tag that enters the system, typed, imported, read
// from a file or restored from a backup: trimmed, blank ones dropped, text
// with control characters or broken UTF-16 refused.
namespace tagrule {

enum class Verdict { Accepted, Blank, Refused };

struct Checked {
    Verdict verdict = Verdict::Refused;
    QString tag; // the trimmed tag when accepted
    QString reason; // why it was refused
};

Checked check(const QString &tag);

// The accepted tags in order, blanks dropped; nothing (and the reason) when
// any tag is refused, so a list is taken whole or not at all.
std::optional<QStringList> acceptList(const QStringList &tags, QString *reason = nullptr);

// The accepted tags of a list that is already stored somewhere: refused ones
// are left out, each with a log line naming `where` it came from.
QStringList acceptedOnly(const QStringList &tags, const QString &where);

} // namespace tagrule
