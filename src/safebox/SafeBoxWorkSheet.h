#pragma once

#include "safebox/SafeBoxFileWorker.h"
#include "safebox/SafeBoxSheet.h"

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

// The part the copy and remove sheets share: a page of choices, then a page
// with the worker's status line, its progress and a Cancel that stops the
// work after the item in hand; at the end the sheet closes and hands the
// worker's result to the callback, once.
class SafeBoxWorkSheet : public SafeBoxSheet {
    Q_OBJECT
public:
    using WorkCompletedBlock = std::function<void(const SafeBoxFileWorker::Result &result)>;

    // The image and its mount point.
    SafeBoxWorkSheet(const QString &imagePath, const QString &safeBoxFolder, QWidget *parent = nullptr);

    void setSafeBoxFolder(const QString &folder) { safeBoxFolder_ = folder; }
    QString safeBoxFolder() const { return safeBoxFolder_; }
    bool isWorking() const { return worker_ != nullptr; }
    // Stops the work after the item in hand; the callback still follows.
    void cancel();
    // Given to the worker the sheet makes (see SafeBoxFileWorker).
    void setBeforeOriginalGoes(std::function<void(const QString &original)> hook)
    {
        beforeOriginalGoes_ = std::move(hook);
    }
    void setAfterCopyNoted(std::function<void(int item)> hook) { afterCopyNoted_ = std::move(hook); }

    QWidget *statuView = nullptr;
    QLabel *txtCopyingHint = nullptr;
    QProgressBar *progressIndicator = nullptr;
    QPushButton *btnCancelWork = nullptr;

protected:
    bool isBusy() const override { return isWorking(); }
    // Shows the progress page for `total` items and makes the worker.
    std::shared_ptr<SafeBoxFileWorker> startWork(int total);
    SafeBoxFileWorker::ProgressBlock progressBlock();
    SafeBoxFileWorker::CompletedBlock completedBlock();
    void setCompletedBlock(WorkCompletedBlock block) { completedBlock_ = std::move(block); }
    // Alerts shown over the window once the sheet has closed.
    virtual void showAlerts(const SafeBoxFileWorker::Result &result);

private:
    void buildStatusPage();

    QString imagePath_;
    QString safeBoxFolder_;
    std::shared_ptr<SafeBoxFileWorker> worker_;
    WorkCompletedBlock completedBlock_;
    std::function<void(const QString &original)> beforeOriginalGoes_;
    std::function<void(int item)> afterCopyNoted_;
};
