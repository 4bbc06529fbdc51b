#pragma once

#include "libraryfixture/LibraryFixture.h"

#include "browserdata/BrowserSettings.h"
#include "documents/DocumentsSettings.h"
#include "import/ImportSettings.h"
#include "platform/foundation/Bundle.h"
#include "support/SupportSettings.h"

#include <gtest/gtest.h>

// A library opened in the test's HOME under the defaults of the document list
// and of the libraries it builds on, with the bundle the build filled.
class DocumentsTest : public testing::Test, public LibraryFixture {
protected:
    void SetUp() override
    {
        platform::Bundle::mainBundle().setResourcePath(QStringLiteral(DOCUMENTS_RESOURCE_DIR));
        resetShared();
        SupportSettings::registerDefaults();
        ImportSettings::registerDefaults();
        BrowserSettings::registerDefaults();
        DocumentsSettings::registerDefaults();
        openLibrary();
    }
    void TearDown() override
    {
        closeLibrary();
        resetShared();
    }
};
