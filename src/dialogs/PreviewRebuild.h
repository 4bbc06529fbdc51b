#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QString>

#include <atomic>
#include <functional>
#include <vector>

// Makes the thumbnails of documents again. Previews are made ahead on
// several helper processes at once and written in the documents' order; a
// thumbnail is replaced by renaming a finished file over it, and kept when
// no preview could be made (a damaged file, a helper that died). A document
// without a thumbnail gets one when a preview can be made now. Off the main
// thread.
class PreviewRebuild {
public:
    struct Target {
        platform::objectstore::ObjectID document;
        QString title;
        QString filePath;
        QString thumbPath;
        // The document records no thumbnail yet: one written is recorded.
        bool unrecorded = false;
    };
    // Told before each document is written, with its title.
    using Progress = std::function<void(const QString &title)>;

    // The documents named, in order; those gone are left out.
    static std::vector<Target> targetsOf(const std::vector<platform::objectstore::ObjectID> &documents);
    // Every document not in the library's trash.
    static std::vector<Target> allTargets();

    // How many thumbnails were replaced; stops before the next document once
    // `cancel` is set.
    static int rebuild(const std::vector<Target> &targets, const std::atomic<bool> &cancel, const Progress &progress);
    // Writes the encoded thumbnail over `thumbPath` through a temporary file
    // in the same folder; the old one stays when the write fails.
    static bool replaceThumbnail(const QString &thumbPath, const QByteArray &encoded);
};
