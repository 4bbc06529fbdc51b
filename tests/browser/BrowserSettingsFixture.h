#pragma once

#include "browserdata/BrowserSettings.h"
#include "browserdata/QWDataSourceManager.h"
#include "browserdata/QWDataSourceSortManager.h"
#include "browserdata/QWViewSizeManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

// Fresh shared browser objects and fresh settings.
inline void resetBrowserShared()
{
    QWViewSizeManager::resetForTesting();
    QWDataSourceSortManager::resetForTesting();
    QWDataSourceManager::resetForTesting();
    platform::UserDefaults::resetStandardUserDefaults();
}

// Fresh settings with the browser's registered defaults, and fresh shared
// browser objects, for every test.
class BrowserSettingsFixture : public testing::Test {
protected:
    void SetUp() override
    {
        resetBrowserShared();
        BrowserSettings::registerDefaults();
    }
    void TearDown() override { resetBrowserShared(); }

    // Counts the posts of one notification while it lives.
    struct NoticeCounter {
        explicit NoticeCounter(const QString &name)
            : token(platform::NotificationCenter::defaultCenter().addObserver(
                this, name, [this](const platform::Notification &) { ++count; }))
        {
        }
        ~NoticeCounter() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
        int count = 0;
        platform::NotificationCenter::Token token;
    };

    static platform::UserDefaults &defaults() { return platform::UserDefaults::standardUserDefaults(); }
    // What a new process would read from the settings file.
    static QVariant storedValue(const QString &key)
    {
        defaults().synchronize();
        platform::UserDefaults reread(defaults().filePath());
        return reread.objectForKey(key);
    }
};
