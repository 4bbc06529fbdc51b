#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Joins the pages of several PDF files, in order, into one new PDF in the
// per-user temporary folder, in the background or on the calling thread.
class PDFMerge {
public:
    // Called with the merged file's path, or an empty string when nothing was
    // written (no readable page, cancelled or a write failure).
    using CompletedBlock = std::function<void(const QString &mergedPath)>;

    explicit PDFMerge(QStringList inputDocuments);
    ~PDFMerge();
    PDFMerge(const PDFMerge &) = delete;
    PDFMerge &operator=(const PDFMerge &) = delete;

    QStringList inputDocuments() const;
    // The names errors() gives the inputs, in their order (a document's
    // title); an input without one is named by its path. Set before merging.
    void setInputNames(QStringList names);
    void setCompletedBlock(CompletedBlock block);
    // Once set the flag stays set; safe to call from any thread while a
    // merge runs, which then stops at the next page.
    void setIsCancel(bool cancel);
    bool isCancel() const;

    // The merge itself: the written file's path, or empty; the file is named
    // after the first input merged. Inputs that could not be used (damaged,
    // encrypted) are skipped and named in errors().
    QString mergeDocuments();
    // true: merges on this thread and returns the result. false: returns an
    // empty string at once; the merge runs on a global queue and, a second
    // after it ends, the completion block gets its result on the main queue
    // (empty when the merge was cancelled meanwhile).
    QString mergeWaitUntilDone(bool wait);

    // One message per input that contributed no pages, naming the file, and
    // one for a failure to write the result; from the last merge.
    QStringList errors() const;
    // True when the last merge had pages to join but could not write them:
    // unlike unusable inputs, a failure another attempt may not meet.
    bool writeFailed() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
