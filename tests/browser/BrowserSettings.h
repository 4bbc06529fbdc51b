/*
 * Resets the shared view-size, sort and data-source managers and the standard user defaults before
 * and after each test, then registers display and sort defaults as string values. Tests read and
 * change settings through defaults(). They check what was saved through storedValue(), which
 * flushes the settings and reads the file back through a separate UserDefaults instance.
 */
#pragma once

#include "browser/QWDataSourceManager.h"
#include "browser/QWDataSourceSortManager.h"
#include "browser/QWViewSizeManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

// Fresh settings with the defaults the shell registers, and fresh shared
// browser objects, for every test.
class BrowserSettings : public testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first because it replaces the standard defaults; defaults registered
        // before it would be lost with the old instance.
        resetShared();
        platform::UserDefaults::standardUserDefaults().registerDefaults({
            {QStringLiteral("Int_DisplayMode"), QStringLiteral("1")},
            {QStringLiteral("Int_ViewItemScale"), QStringLiteral("40")},
            {QStringLiteral("Bool_IsShowTitle"), QStringLiteral("YES")},
            {QStringLiteral("Bool_IsShowRating"), QStringLiteral("YES")},
            {QStringLiteral("Bool_IsShowTags"), QStringLiteral("YES")},
            {QStringLiteral("Int_GroupSortType"), QStringLiteral("1")},
            {QStringLiteral("Int_FileSortType"), QStringLiteral("1")},
            {QStringLiteral("Bool_GroupAscending"), QStringLiteral("YES")},
            {QStringLiteral("Bool_FileAscending"), QStringLiteral("YES")},
        });
    }
    // Resetting again on teardown keeps one test's changes out of whatever runs next.
    void TearDown() override { resetShared(); }

    static platform::UserDefaults &defaults() { return platform::UserDefaults::standardUserDefaults(); }
    // What a new process would read from the settings file.
    static QVariant storedValue(const QString &key)
    {
        // The flush is needed so that values set in memory reach the file before the second
        // instance reads it.
        defaults().synchronize();
        platform::UserDefaults reread(defaults().filePath());
        return reread.objectForKey(key);
    }

private:
    static void resetShared()
    {
        QWViewSizeManager::resetForTesting();
        QWDataSourceSortManager::resetForTesting();
        QWDataSourceManager::resetForTesting();
        platform::UserDefaults::resetStandardUserDefaults();
    }
};
