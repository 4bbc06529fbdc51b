#pragma once

#include "platform/objectstore/Model.h"

#include <memory>

// The library's entity model "DBModel": documents, their metadata and index
// entries, the tree of collections and folders, tags, authors, recent
// batches, favourites and watched folders.
std::shared_ptr<const platform::objectstore::Model> DBModel();
