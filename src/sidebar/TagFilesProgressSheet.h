#pragma once

#include "database/FileTagWriter.h"

#include <QDialog>
#include <QTimer>

#include <memory>

class QLabel;
class QPushButton;
class QWProgressIndicator;

// Follows a run of tag writes into files: past half a second a window-modal
// sheet shows the count written with a Cancel button, and goes once the run
// has ended. done() reports the files that refused their tags.
class TagFilesProgressSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kShowAfterMilliseconds = 500;
    static constexpr int kPollMilliseconds = 50;

    TagFilesProgressSheet(std::shared_ptr<FileTagBatch> batch, QWidget *parent = nullptr);

    const FileTagBatch &batch() const { return *batch_; }
    QPushButton *cancelButton() const { return cancel_; }

signals:
    void done(const QStringList &refusedPaths);

private:
    void poll();
    void showSheet();

    std::shared_ptr<FileTagBatch> batch_;
    QWProgressIndicator *indicator_;
    QLabel *count_;
    QPushButton *cancel_;
    QTimer poll_;
    bool reported_ = false;
};
