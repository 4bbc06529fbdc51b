/*
 * Gives each import test a library folder under its own HOME, the default import settings and
 * freshly reset format, library-file and user-defaults state, and resets that state again
 * afterwards. makeFile and makeFolder build inputs under HOME and return their absolute paths.
 */
#pragma once

#include "import/ImportSettings.h"
#include "import/QWFileFormatManager.h"
#include "import/QWLibraryFileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "support/SupportSettings.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

// A library folder under the test's own HOME, the default switched-off kinds
// and fresh shared managers for every test.
class ImportFixture : public testing::Test {
protected:
    void SetUp() override
    {
        // Reset comes first, so the library path and defaults set below land in fresh shared state
        // and not in what an earlier test left behind.
        resetShared();
        libraryFolder_ = testsupport::homePath() + QStringLiteral("/Library Under Test");
        ImportSettings::registerDefaults();
        SupportSettings::setLibraryPath(libraryFolder_);
        // initApplicationFolder gives false when the folder's parent is missing. A fatal failure
        // here stops the test before its body runs without a library.
        ASSERT_TRUE(QWLibraryFileManager::initApplicationFolder(libraryFolder_));
    }

    void TearDown() override { resetShared(); }

    static void resetShared()
    {
        QWFileFormatManager::resetForTesting();
        QWLibraryFileManager::resetForTesting();
        platform::UserDefaults::resetStandardUserDefaults();
    }

    // A file under HOME with `content`; its absolute path.
    static QString makeFile(const QString &relativePath, const QByteArray &content = "content")
    {
        return testsupport::writeFile(relativePath, content);
    }

    static QString makeFolder(const QString &relativePath)
    {
        const QString path = testsupport::homePath() + QLatin1Char('/') + relativePath;
        // mkpath also makes any missing parents, so a nested relative path such as "in/Doc.pages"
        // works in one call.
        QDir().mkpath(path);
        return path;
    }

    static QString home() { return testsupport::homePath(); }

    QString libraryFolder_;
};
