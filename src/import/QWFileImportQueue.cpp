#include "import/QWFileImportQueue.h"

#include "import/ImportState.h"

QWFileImportQueue::QWFileImportQueue()
    : importQueue_(std::make_unique<platform::OperationQueue>(QStringLiteral("Import")))
{
    importQueue_->setMaxConcurrentOperationCount(1);
}

QWFileImportQueue::~QWFileImportQueue() = default;

void QWFileImportQueue::addOperation(const std::shared_ptr<platform::Operation> &operation)
{
    operation->setCompletionBlock([] { ImportState::set(ImportState::Run); });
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

void QWFileImportQueue::waitUntilAllOperationsAreFinished()
{
    importQueue_->waitUntilAllOperationsAreFinished();
}
