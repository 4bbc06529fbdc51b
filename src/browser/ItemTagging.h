#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QString>

#include <vector>

// Tags dragged from the side bar onto items.
namespace itemtags {

// The live tags of this library that the dropped text names: object-ID
// URIs separated by ","; parts naming nothing of this library (another
// store, a deleted or trashed tag, not a URI at all) are skipped, and each
// tag comes once.
std::vector<platform::objectstore::ObjectID> tagsFromDropText(const QString &text);

} // namespace itemtags
