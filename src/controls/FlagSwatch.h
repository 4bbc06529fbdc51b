#pragma once

#include <QIcon>

// A colour label's swatch for menus and lists: the right half of the
// label's flag image, as its tab shows on an item, 16 × 20 points at one
// and two pixels per point; empty when the theme has no such flag.
QIcon flagSwatchIcon(int flag);
