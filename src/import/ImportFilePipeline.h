#pragma once

#include "database/DataBaseEngine.h"
#include "import/FileReadAhead.h"

#include <QStringList>

#include <optional>

class QWFileImportFilter;

// The per-file step of the imports: files are gathered ahead on several
// threads and taken into the library strictly in order on the caller's
// thread, each with its progress stage.
class ImportFilePipeline {
public:
    ImportFilePipeline(QStringList paths, QStringList newTags);

    int count() const { return readAhead_.count(); }
    // Takes the file at `index` (call in index order): posts its progress,
    // copies it into today's folder and writes its thumbnail, named by the
    // copy's library-relative path. The record to insert; when the copy
    // failed, nothing, with the file listed in the filter's refused files
    // and the reason logged. A copy under another name is listed in the
    // filter's renamed files.
    std::optional<ImportRecord> importFile(int index, QWFileImportFilter &filter);

private:
    FileReadAhead readAhead_;
};
