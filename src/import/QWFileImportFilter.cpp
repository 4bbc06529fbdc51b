/*
 * Holds one import's walker, built from the format table's kind test and this filter's cancel
 * flag, and keeps the renamed paths and names as parallel lists.
 */
#include "import/QWFileImportFilter.h"

#include "import/QWFileFormatManager.h"

QWFileImportFilter::QWFileImportFilter()
    : walker_(QWFileFormatManager::fileFormatManager().kindTest(), isCancel_, WalkRules {})
{
}

void QWFileImportFilter::addNotSupportFile(const QString &path, const QString &reason)
{
    walker_.refuse(path, reason);
}

void QWFileImportFilter::addRenamedFile(const QString &path, const QString &libraryName)
{
    renamedFiles_.append(path);
    renamedNames_.append(libraryName);
}
