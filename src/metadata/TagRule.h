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

// The longest tag a file can always hold, in UTF-16 units of its decomposed
// form, which is how files keep tags. A file keeps its tag list four times
// (two keys, each with a mirror), each copy a binary property list of at
// most 4,096 bytes, and ext4 keeps all of a file's attributes in one 4 KiB
// block: one tag of 255 units takes at most about 560 bytes a copy, and the
// four copies with the time stamps and the attributes' names about 3 KiB.
constexpr qsizetype kMaximumTagLength = 255;
// Empty when a tag of that name fits what a file can hold; otherwise the
// message that tells the user so. Asked wherever a new tag is made.
QString lengthProblem(const QString &tag);
// check() and, for an accepted tag, lengthProblem(): the rule for a tag
// about to be made. Tags already stored keep to check() alone.
Checked checkNew(const QString &tag);
// The names of a change the user asked for: nothing (and the reason) when
// any is refused or too long.
std::optional<QStringList> acceptNewList(const QStringList &tags, QString *reason = nullptr);

// The accepted tags in order, blanks dropped; nothing (and the reason) when
// any tag is refused, so a list is taken whole or not at all.
std::optional<QStringList> acceptList(const QStringList &tags, QString *reason = nullptr);

// The accepted tags of a list that is already stored somewhere: refused ones
// are left out, each with a log line naming `where` it came from.
QStringList acceptedOnly(const QStringList &tags, const QString &where);
// The same by checkNew(), for tags that may become new tags of the library.
QStringList acceptedNewOnly(const QStringList &tags, const QString &where);

} // namespace tagrule
