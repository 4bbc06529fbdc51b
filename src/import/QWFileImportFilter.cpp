#include "import/QWFileImportFilter.h"

#include "import/QWFileFormatManager.h"

QWFileImportFilter::QWFileImportFilter()
    : walker_(QWFileFormatManager::fileFormatManager().kindTest(), isCancel_, WalkRules {})
{
}

void QWFileImportFilter::addNotSupportFile(const QString &path)
{
    walker_.refuse(path);
}
