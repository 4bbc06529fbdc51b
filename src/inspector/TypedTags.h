#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// What becomes of the tags typed into a tag editor, in the inspector and in
// the tag pop-over alike.
namespace typedtags {

// The tags as they are stored, blanks dropped; nothing, and why, when one of
// them is refused (the list is taken whole or not at all).
std::optional<QStringList> accepted(const QStringList &typed, QString *reason);

// Tells why an edit was not taken, just below the field it was typed in.
void showRefusal(QWidget *field, const QString &reason);

} // namespace typedtags
