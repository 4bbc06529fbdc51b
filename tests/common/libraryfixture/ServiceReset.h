#pragma once

#include "contentindex/QWIndexManager.h"
#include "indexfolder/QWIndexFolderManager.h"
#include "theme/QWThemeManager.h"

namespace libraryfixture {

// No watched folders, no content index and no theme: what the library's
// services are before the program starts them.
inline void resetServices()
{
    QWIndexFolderManager::destroy();
    QWIndexManager::resetForTesting();
    QWThemeManager::themeManager().resetForTesting();
}

} // namespace libraryfixture
