#pragma once

#include "database/LibraryNotices.h"
#include "importing/RequestCompletion.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class ImportHintWindowController;
class QMessageBox;
class QWFileImportQueue;
class QWImportViewController;

namespace platform {
class Operation;
}

// What the import road asks of the two side bars. The defaults are those of
// a window without side bars: nothing selected, nothing shown.
class ImportSideBars {
public:
    virtual ~ImportSideBars() = default;

    virtual importrequest::LibrarySelection librarySelection() const { return {}; }
    // The second side bar's selected row, with the free name for a new
    // folder under it.
    virtual importrequest::SubSelection subSideBarSelection() const { return {}; }
    // Shows or hides the Importing node; shown, its row is selected alone.
    virtual void showImportingNode(bool /*show*/) { }
    virtual void showIndexingNode(bool /*show*/) { }
    // Selects the node's row alone; false when the node is not in the tree.
    virtual bool selectLibraryNode(const std::shared_ptr<void> & /*node*/) { return false; }
    virtual void selectDocumentsNode() { }
    virtual void selectCollectionsNode() { }
    // The first free untitled-folder name under the collections root.
    virtual QString newSubFolderName() const;
    // The second side bar gains the batch's folder tree or folder record.
    virtual void newFolderFromFileSystemItem(const QVariant & /*item*/, const QVariant & /*parent*/) { }
    virtual void newFolderFromDBNode(const QVariant & /*node*/, const QVariant & /*parent*/) { }
};

// Turns every "AddFilesToLibrary" request into one queued import, follows
// the running import's stages with the Importing node and the progress
// view, asks how to import folders, offers the stop alert and shows the
// hint window once the batch is saved. Main thread only.
class ImportCoordinator : public QObject {
    Q_OBJECT
public:
    static inline const QString &kRefreshItemCount = librarynotice::kRefreshItemCountNotification;

    // `window` carries the sheets, `centerView` the progress view; the
    // side bars may be null and may change later.
    ImportCoordinator(QWFileImportQueue &queue, QWidget *window, QWidget *centerView, QObject *parent = nullptr);
    ~ImportCoordinator() override;

    void setSideBars(ImportSideBars *sideBars) { sideBars_ = sideBars; }
    // Wakes the content index after a save; the shared index manager unless
    // replaced (tests).
    void setIndexWaker(std::function<void()> waker) { indexWaker_ = std::move(waker); }
    // Where a built import goes; the queue unless replaced (tests).
    using Enqueue = std::function<void(importrequest::Operation, const QVariantMap &)>;
    void setEnqueue(Enqueue enqueue) { enqueue_ = std::move(enqueue); }

    void onAddFilesToLibrary(const QVariantMap &options);
    void onFileImportNotification(const QVariantMap &status);
    void onStopImporting();
    // The content index started or finished indexing: the Importing node's
    // indexing state follows it.
    void onQWIndexManagerIndexing();
    void onQWIndexManagerIndexFinished();
    // The stop alert's answer: 1 delete what was imported, 0 go on, -1 keep
    // what was imported and stop.
    void importingAlertDidEnd(int returnCode);
    // The ask sheet's answer: 1 keeps the folder structure.
    void askWindowSheetDidEnd(int returnCode, const QVariantMap &options);

    // The progress view while the Importing node is shown, else null.
    QWImportViewController *importViewController() const;
    // Shows the progress view over the document area (the Importing node's
    // content); kept until the batch is saved.
    QWImportViewController *showImportView();
    QMessageBox *stopAlert() const;
    ImportHintWindowController *hintWindow() const;

signals:
    // The ask sheet is open; tests answer it.
    void askSheetShown(QWidget *sheet);

private:
    void registerObservers();
    void queueImport(importrequest::Operation operation, const QVariantMap &options);
    void askHowToImport(const QVariantMap &options);
    void finishBatch(const QVariantMap &status);
    void selectAfterSave(const QVariant &lastSelectNode);
    void addNewFolder(const QVariantMap &status);
    void nameNewFolder(const QVariant &newNode);
    void showHint(const QVariantMap &status);
    void removeImportView();

    QWFileImportQueue &queue_;
    QPointer<QWidget> window_;
    QPointer<QWidget> centerView_;
    ImportSideBars *sideBars_ = nullptr;
    ImportSideBars noSideBars_;
    std::function<void()> indexWaker_;
    Enqueue enqueue_;
    QPointer<QWImportViewController> importViewController_;
    QPointer<QMessageBox> stopAlert_;
    QPointer<ImportHintWindowController> hintWindow_;
    // Counts saved batches, so an alert answered after its batch was saved
    // cannot stop the next one.
    quint64 finishedBatches_ = 0;
    quint64 stopForBatch_ = 0;
};
