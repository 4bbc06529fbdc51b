#pragma once

#include "database/DataBaseEngine.h"

#include <QVariantMap>

#include <vector>

// What the flat and the folder import share: their notification and the
// clean-up of what they copied.
namespace importsupport {

// The most statuses an import leaves undelivered on the main queue before it
// waits for the main thread to take them.
constexpr int kMostUndeliveredStatuses = 8;

// Posts "FileImportNotification" with `status` on the main queue; waits,
// off the main thread, while more than kMostUndeliveredStatuses are not yet
// delivered.
void postStatus(const QVariantMap &status);
// The statuses posted and not yet delivered.
int undeliveredStatuses();
// The node named by the "DBNode" option in `context`, or null.
DBNode *targetNode(const QVariantMap &options, platform::objectstore::ManagedObjectContext &context);
// A new folder node titled `title` under `parent` (top level when null).
std::shared_ptr<DBNode> createFolderNode(
    const QString &title, DBNode *parent, platform::objectstore::ManagedObjectContext &context);
// The first of "Untitled Folder", "Untitled Folder 2", ... that no folder or
// collection under `parent` (top level when null) bears, case aside.
QString freeUntitledFolderTitle(DBNode *parent, platform::objectstore::ManagedObjectContext &context);
// A new batch of added documents, dated now, which the Recent node lists.
std::shared_ptr<DBRecent> createRecent(platform::objectstore::ManagedObjectContext &context);
// Removes a record's library copy and thumbnail, ignoring failures.
void removeImportedFiles(const ImportRecord &record);
// Removes a record's source, whose copy was checked when it was gathered.
void removeSource(const ImportRecord &record);
// Sleeps for the settle delay between stages.
void settle();
// Hands back to the system the memory a finished import freed: the previews
// and records of thousands of files, freed on the several threads that made
// them, otherwise stay mapped in each thread's heap.
void releaseFreedMemory();

} // namespace importsupport
