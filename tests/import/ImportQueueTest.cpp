#include "ImportFixture.h"

#include "import/QWFileImportQueue.h"
#include "platform/helper/HelperClient.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

using ImportQueueTest = ImportFixture;

using platform::helper::HelperClient;

// The helpers take longer to start than a small import takes; a queue that
// waits for its first drop has them running already.
TEST_F(ImportQueueTest, aNewQueueHasThePreviewHelpersStartedBeforeTheFirstDrop)
{
    const QWFileImportQueue queue;
    const QDeadlineTimer deadline(30000);
    while (HelperClient::shared().processIds().size() < HelperClient::defaultPoolSize() && !deadline.hasExpired())
        std::this_thread::yield();
    EXPECT_EQ(HelperClient::shared().processIds().size(), HelperClient::defaultPoolSize());
}

} // namespace
