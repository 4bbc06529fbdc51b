#pragma once

#include "platform/foundation/Bundle.h"
#include "testsupport/TempHome.h"

#include <QDir>

// Points the bundle at a folder of the test's HOME while it lives, and back
// at the real resources afterwards.
class BundleFolder {
public:
    BundleFolder()
        : original_(platform::Bundle::mainBundle().resourcePath())
        , path_(testsupport::homePath() + QStringLiteral("/bundle"))
    {
        QDir().mkpath(path_);
        platform::Bundle::mainBundle().setResourcePath(path_);
    }
    ~BundleFolder() { platform::Bundle::mainBundle().setResourcePath(original_); }
    BundleFolder(const BundleFolder &) = delete;
    BundleFolder &operator=(const BundleFolder &) = delete;

    QString path() const { return path_; }

private:
    QString original_;
    QString path_;
};
