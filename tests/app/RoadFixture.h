#pragma once

#include "AppFixture.h"

#include "app/AppDefaults.h"
#include "libraryfixture/LibraryFixture.h"

// A library opened in the test's HOME under the application's defaults, in
// which a test adds the records it needs.
class RoadTest : public AppTest, public LibraryFixture {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        AppDefaults::registerApplicationDefaults();
        openLibrary();
    }
    void TearDown() override
    {
        closeLibrary();
        AppTest::TearDown();
    }
    // The application's reset, which includes the library's.
    using AppTest::resetShared;
};
