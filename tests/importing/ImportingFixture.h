#pragma once

#include "libraryfixture/LibraryReset.h"
#include "libraryfixture/ServiceReset.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

// Every test starts with fresh settings, no theme, no library open and the
// bundle the build filled, and leaves them so.
class ImportingTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::Bundle::mainBundle().setResourcePath(QStringLiteral(IMPORTING_RESOURCE_DIR));
        resetShared();
    }
    void TearDown() override { resetShared(); }

    static void resetShared()
    {
        platform::dispatch::drainMainQueue();
        libraryfixture::resetServices();
        libraryfixture::closeStore();
        platform::UserDefaults::resetStandardUserDefaults();
    }
};
