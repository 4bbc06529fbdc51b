#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

class PDFMerge;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

// The sheet that joins the selected PDFs into one new document of the
// library: a progress page while the merge runs, then the result page, or an
// apology that names what failed.
class MergePDFWindowController : public QDialog {
    Q_OBJECT
public:
    // `node`: the folder the new document is filed under, or null; `tags`:
    // the names of the tags it gets (each once, however often listed).
    MergePDFWindowController(const QStringList &paths, const platform::objectstore::ObjectID &node,
        const QStringList &tags, QWidget *parent = nullptr);
    ~MergePDFWindowController() override;

    // What the user knows each of the paths by, in their order: a failure
    // names them so. Set before the merge starts.
    void setDocumentTitles(const QStringList &titles) { titles_ = titles; }
    // Starts the merge; `completed` runs when the user finishes on the
    // result page, never after a cancel.
    void mergePDFWithCompletedBlock(std::function<void()> completed);
    void btnFinishedClick();
    void btnCancelClick();

    // The page shown: 0 progress, 1 result.
    int page() const;
    QString hint() const;
    // The new document, null until it is in the library.
    platform::objectstore::ObjectID mergedDocument() const { return merged_; }

signals:
    // The merge ended: with the new document, or with nothing.
    void mergeEnded(bool succeeded);

private:
    void onMerged(const QString &mergedPath);
    void showResult(const QString &text);
    void showApology(const QString &reason, bool mayRetry = true);

    QStringList filePaths_;
    QStringList titles_;
    platform::objectstore::ObjectID dbNode_;
    QStringList tags_;
    std::shared_ptr<PDFMerge> pdfMerge_;
    std::function<void()> completedBlock_;
    platform::objectstore::ObjectID merged_;
    QStackedWidget *pages_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QLabel *txtHint_ = nullptr;
    bool cancelled_ = false;
};
