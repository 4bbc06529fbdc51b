#pragma once

#include "browserdata/QWItemData.h"

#include <QString>

// The file an item stands for, read from its record without loading what the
// views draw; a SafeBox item has no record, so its content is read for it.
QString itemFilePath(const QWItemDataPtr &item);
