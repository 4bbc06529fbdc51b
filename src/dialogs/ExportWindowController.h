#pragma once

#include "dialogs/LibraryExport.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

// The export sheet: runs a library export into a new folder in the chosen
// one, shows its progress and the title being copied, stops on Cancel, and
// at the end closes and shows the export in the file manager.
class ExportWindowController : public QDialog {
    Q_OBJECT
public:
    // The export is not begun yet: start() does that.
    ExportWindowController(const QString &chosenFolder, QWidget *parent = nullptr);
    ~ExportWindowController() override;

    // How the finished export is shown; the file manager by default.
    void setRevealer(std::function<void(const QString &path)> revealer) { revealer_ = std::move(revealer); }
    // Makes the export root and starts the export on a private context of
    // the library. False, with `error` set and nothing begun, when the root
    // could not be made.
    bool start(QString *error = nullptr);
    void btnCancel();
    // What the end says when documents were not exported; empty for none.
    static QString failureMessage(qint64 notExported);
    // What the end of an export says: how many documents were written,
    // which were left out for being in no collection or folder, how many
    // could not be copied. `details` holds the titles a short message
    // cannot; empty when there are few.
    struct EndReport {
        QString text;
        QString informative;
        QString details;
        bool warns = false;
    };
    static EndReport endReport(const ExportOutcome &outcome);

    QString exportFolder() const { return exportFolder_; }
    QProgressBar *progressIndicator() const { return progressIndicator_; }
    QLabel *txtHint() const { return txtHint_; }
    QPushButton *cancelButton() const { return cancelButton_; }

signals:
    // The export ended, finished or cancelled; the sheet closes after.
    void exportEnded(const ExportOutcome &outcome);

private:
    struct Job;
    void showProgress(const ExportProgress &progress);
    void end(const ExportOutcome &outcome);

    QString chosenFolder_;
    QString exportFolder_;
    std::shared_ptr<Job> job_;
    std::function<void(const QString &)> revealer_;
    QProgressBar *progressIndicator_ = nullptr;
    QLabel *txtHint_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
};
