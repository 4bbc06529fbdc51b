#pragma once

#include "platform/imagecapture/ScannerOption.h"

#include <sane/sane.h>

namespace platform::imagecapture {

// The options of an open handle with their values; only on the SANE thread.
// Array options (gamma tables and the like) are left out: no control here
// edits them.
QList<ScannerOption> readOptions(SANE_Handle handle);
// Sets one option to `value` (bool, int, double or string, as its type).
bool writeOption(SANE_Handle handle, int index, const QVariant &value, QString *error = nullptr);

} // namespace platform::imagecapture
