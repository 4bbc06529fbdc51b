#pragma once

#include <QString>

namespace platform {

// How many decimals a size shows in each unit above bytes.
struct SizeDecimals {
    int kilobytes = 2;
    int megabytes = 2;
    int gigabytes = 2;
};

// A count as the user's locale writes numbers, its thousands grouped where
// the locale groups them ("1,027"), so that one count reads the same
// wherever it is shown.
QString countText(qint64 count);

// A number with a fixed count of decimals, grouped as counts are.
QString decimalText(double value, int decimals);

// A size in bytes in the largest unit it reaches (bytes, KB, MB, GB, of 1024
// each), its figure grouped as counts are; one byte is "1 byte".
QString sizeText(qint64 bytes, SizeDecimals decimals = {});

} // namespace platform
