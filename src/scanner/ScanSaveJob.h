#pragma once

#include "scanner/ScanSaving.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>

class INAppStoreWindow;
class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;

// One save of a scanner window's pages, written off the interface thread:
// a progress sheet on the window counts the pages written and can cancel.
class ScanSaveJob : public QObject {
    Q_OBJECT
public:
    ScanSaveJob(INAppStoreWindow *window, QList<scansaving::Page> pages, scansaving::Format format);
    // Cancels a save still running; what it wrote is removed.
    ~ScanSaveJob() override;

    // Starts writing; the progress sheet shows once the save lasts long
    // enough to be noticed.
    void start();
    void cancel();
    QDialog *progressSheet() const { return progressSheet_; }
    QProgressBar *progressBar() const { return progressBar_; }
    QPushButton *cancelButton() const { return cancelButton_; }

signals:
    // The files written, or none with the reason; `cancelled` when the
    // person stopped it.
    void finished(const QStringList &paths, const QString &error, bool cancelled);

private:
    void makeProgressSheet(QWidget *window);
    void pageWritten(int written);
    void showProgressSheet();
    void done(const QStringList &paths, const QString &error);

    QPointer<INAppStoreWindow> window_;
    QList<scansaving::Page> pages_;
    scansaving::Format format_;
    // Goes with the window when the window goes first.
    QPointer<QDialog> progressSheet_;
    QLabel *progressLabel_ = nullptr;
    QProgressBar *progressBar_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    bool running_ = false;
};
