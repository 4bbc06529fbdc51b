/*
 * Builds a tree node titled by its path's file name.
 */
#include "import/QWFileSysytemItem.h"

#include <QFileInfo>

QWFileSysytemItem::QWFileSysytemItem(const QString &path)
    : title_(QFileInfo(path).fileName())
    , path_(path)
{
}
