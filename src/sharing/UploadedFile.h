#pragma once

#include <QString>
#include <QVariantMap>

namespace sharing {

// The name an upload is kept under: the last part of `name`, with every
// character that could break a line, move the cursor or reverse the text
// where the name is shown (control, format and separator characters)
// replaced by "_". Empty when nothing usable remains.
QString usableUploadName(const QString &name);

// Gives a received upload the name its sender chose: only the last part of
// "Name" is kept (no folder of the sender's can climb out), the file stays
// in the folder it was received in, under `usableUploadName`, and an existing file is never replaced:
// a number is added instead ("report 2.pdf"). The new path, or empty with
// `error` set.
QString keepUploadedFile(const QString &receivedPath, const QVariantMap &info, QString *error);

} // namespace sharing
