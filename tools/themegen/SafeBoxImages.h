#pragma once

#include <QString>

// Draws the SafeBox panel's images into the resource folder, each also at
// twice the pixels: the panel's background ("safebox_bg.png", a faint lock
// over a transparent field, so that it suits both themes) and the password
// match marks ("safebox_correct.png", "safebox_incorrect.png").
bool writeSafeBoxImages(const QString &resourceFolder);
