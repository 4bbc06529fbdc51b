/*
 * Hands each file prepared by an ImportFilePipeline to the callback, in path order, until one
 * returns false.
 */
#include "indexfolder/IndexFolderGathering.h"

void gatherFilesInPlace(const QStringList &paths, const std::function<bool(const PreparedFile &file)> &each)
{
    if (paths.isEmpty())
        return;
    ImportFilePipeline pipeline(paths, {});
    for (int i = 0; i < pipeline.count(); ++i)
        if (!each(pipeline.take(i)))
            return;
}
