#pragma once

#include "import/ImportFilePipeline.h"

#include <QStringList>

#include <functional>

// Reads files where they lie as an import does (preview, tags, rating,
// authors, comment, label), several ahead of the one being used. `each` is
// called in order on the caller's thread; returning false stops the rest.
void gatherFilesInPlace(const QStringList &paths, const std::function<bool(const PreparedFile &file)> &each);
