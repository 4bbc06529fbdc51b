#include "import/QWFileImportQueue.h"

#include "import/ImportState.h"
#include "platform/foundation/Dispatch.h"
#include "platform/helper/HelperClient.h"
#include "platform/objectstore/MainThreadRequests.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Every queue of the process, for the end of a run to ask.
struct LiveQueues {
    std::mutex mutex;
    std::vector<const QWFileImportQueue *> queues;
};

LiveQueues &liveQueues()
{
    static LiveQueues *live = new LiveQueues; // asked until the process's very end
    return *live;
}

} // namespace

QWFileImportQueue::QWFileImportQueue()
    : importQueue_(std::make_unique<platform::OperationQueue>(QStringLiteral("Import")))
{
    importQueue_->setMaxConcurrentOperationCount(1);
    LiveQueues &live = liveQueues();
    std::lock_guard lock(live.mutex);
    live.queues.push_back(this);
    // The helpers that make the previews take longer to start than a small
    // import takes; started soon, they are ready when the first drop comes.
    // Not at once: the window is made with this queue, and eight helpers
    // starting would slow its first paint.
    platform::dispatch::after(kHelperHeadStart,
        platform::dispatch::globalQueue(platform::dispatch::Priority::Background),
        [alive = std::weak_ptr<const int>(alive_)] {
            if (alive.lock())
                platform::helper::HelperClient::shared().startAhead();
        });
}

QWFileImportQueue::~QWFileImportQueue()
{
    {
        LiveQueues &live = liveQueues();
        std::lock_guard lock(live.mutex);
        std::erase(live.queues, this);
    }
    // A running import's save may need the main context, which a main thread
    // blocked in the queue's own wait would never answer.
    if (platform::dispatch::isMainThread())
        platform::objectstore::MainThreadRequests::shared().waitFor(
            platform::dispatch::globalQueue(), [this] { importQueue_->waitUntilAllOperationsAreFinished(); });
}

void QWFileImportQueue::addOperation(const std::shared_ptr<platform::Operation> &operation)
{
    operation->setCompletionBlock([] {
        ImportState::set(ImportState::Run);
        ImportState::setProgress({});
    });
    // Replaces the helpers that have stopped since.
    platform::helper::HelperClient::shared().startAhead();
    importQueue_->addOperation(operation);
}

bool QWFileImportQueue::pauseImport()
{
    ImportState::set(ImportState::Paused);
    return false;
}

void QWFileImportQueue::continueImport()
{
    ImportState::set(ImportState::Run);
}

void QWFileImportQueue::deleteImported()
{
    ImportState::set(ImportState::RollBack);
}

void QWFileImportQueue::saveImported()
{
    ImportState::set(ImportState::SaveNow);
}

void QWFileImportQueue::cancelAll()
{
    importQueue_->cancelAllOperations();
}

bool QWFileImportQueue::isImporing() const
{
    return importQueue_->operationCount() > 0;
}

bool QWFileImportQueue::isAnyImporting()
{
    LiveQueues &live = liveQueues();
    std::lock_guard lock(live.mutex);
    return std::any_of(
        live.queues.cbegin(), live.queues.cend(), [](const QWFileImportQueue *queue) { return queue->isImporing(); });
}

void QWFileImportQueue::waitUntilAllOperationsAreFinished()
{
    importQueue_->waitUntilAllOperationsAreFinished();
}
