#pragma once

#include "http/QWError.h"

#include <QFile>
#include <QString>

// The files a request keeps in the temporary folder while it runs: the body
// it sends, the body it receives and that body inflated. They hold what the
// user sends and receives, so only their owner may read them.
namespace httptemporary {

// A new path in the temporary folder under a globally unique name.
QString newPath();
// Opens `file`, creating it readable and writable by its owner alone.
bool openPrivately(QFile &file, QIODevice::OpenMode mode);
// True when nothing is at the path or it was removed; else false with a
// code-8 error carrying the file system's.
bool remove(const QString &path, QWErrorPtr *error);

} // namespace httptemporary
