#pragma once

#include "scanner/QWCGImageStoreObj.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class INAppStoreWindow;
class QLabel;
class QMessageBox;
class QPushButton;
class QWCropSettingView;
class QWEditorImageView;
class QWScannerPagesModel;
class QWScannerTableView;
class QWSplitView;
class ScanFromICWindowController;
class ScanSaveJob;

// A scanner window: collects pages from dropped image files, empty pages and
// scanners, shows them as a column of thumbnails beside the page editor,
// crops and turns them, and saves them into the library. It lives as long as
// its window.
class QWScannerWindowController : public QObject {
    Q_OBJECT
public:
    QWScannerWindowController();
    ~QWScannerWindowController() override;

    INAppStoreWindow *window() const { return window_; }
    const QList<QWPage> &pages() const { return pdfPages_; }
    QWEditorImageView *editorImageView() const { return editorImageView_; }
    QWScannerTableView *tableView() const { return pdfPageThumbTableView_; }
    QWSplitView *splitView() const { return splitView_; }
    QLabel *bottomLabel() const { return bottomLabel_; }
    QPushButton *btnAdd() const { return btnAdd_; }
    QPushButton *btnSave() const { return btnSave_; }
    QPushButton *btnCut() const { return btnCut_; }
    QPushButton *btnRotate() const { return btnRotate_; }
    QWCropSettingView *cutPanel() const { return cutPanel_; }
    int selectedRow() const;
    void selectRow(int row);
    // Whether pages changed since they were last saved.
    bool hasUnsavedPages() const { return unsaved_; }

    // The buttons of the question about unsaved pages.
    enum class QuitAnswer { Cancel, Discard, Save };
    // Asks, as closing the window does, whether the unsaved pages go into
    // the library before the program ends. `answered` gets Save once the
    // pages are saved and the window closed, Discard once it closed without
    // them (at once when nothing is unsaved), Cancel when it stays open: the
    // question cancelled, or a save that failed or was cancelled.
    void askBeforeQuit(std::function<void(QuitAnswer)> answered);
    // At a quit nobody can answer (a log-out, a signal): the unsaved pages
    // go into the library as the question's Save puts them, unasked; a
    // question already up goes, and the quit that asked hears this save's
    // answer (`answered`, when given, replaces it). Answered as
    // askBeforeQuit answers, but a save that fails or is cancelled closes
    // the window without its pages (Discard), as nothing would ever close
    // it then.
    void saveBeforeQuit(std::function<void(QuitAnswer)> answered);
    // The scanner windows open now whose pages a quit would lose.
    static QList<QWScannerWindowController *> withUnsavedPages();

    void newPageClick();
    void onAddFromScanner();
    // Dropped files: read by the helper process off the interface thread,
    // then added (or put in the selected empty page) in order.
    void editorImageViewHandleRecvImagePath(const QStringList &paths);
    void editorImageViewHandleRecvReplaceImagePath(const QString &path);
    // The same with the files' images already read; a null image stands for
    // a file that could not be read.
    void addDroppedImages(const QList<QImage> &images);
    void replaceSelectedImage(const QImage &image);
    // A page from the scanner sheet: code 1 adds it, any other is ignored.
    void addScannedPage(int code, const QImage &image);
    void btnRotateClick();
    void btnCutClick();
    void cutPanelApplyClick();
    void cutPanelCancelClick();
    // Deletes the page of `row`.
    void deleteRow(int row);
    // Asks PDF or PNG and saves the pages with images into the library.
    void btnSaveClick();
    // Saves without asking, off the interface thread, with a progress sheet
    // that can cancel; `saved`, `saveFailed` or `saveCancelled` tells how it
    // went.
    void savePages(bool pdf);
    // The save running, or null.
    ScanSaveJob *saveJob() const { return saveJob_; }
    void onUpdateThumb(quintptr page);

    // The images of `paths`, read by the helper; a null image for each file
    // that is no readable image. Runs on any thread but the interface's.
    static QList<QImage> readImages(const QStringList &paths);

signals:
    // The files of a drop were read and handled.
    void droppedFilesHandled();
    void thumbnailsReloaded();
    // The files written and sent to the library.
    void saved(const QStringList &paths);
    void saveFailed(const QString &error);
    void saveCancelled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void awakeFromNib();
    void wearTheme();
    void placeTitleBarButtons();
    QWPage addPage(const QImage &image);
    void queueThumbnail(const QWPage &page);
    void afterPagesAdded();
    void showPage(const QWPage &page);
    void reloadAndSelectLast();
    void tableViewSelectionDidChange();
    void updateBottomLabel();
    void editorImageAngleChange(qint64 id, float angle);
    QWPage pageWithID(qint64 id) const;
    QWPage selectedPage() const;
    bool windowShouldClose();
    void saveHintAlert();
    void saveFinished(const QStringList &paths, const QString &error, bool cancelled);
    void saveFailedAlert(const QString &error);
    void answerQuit(QuitAnswer answer);

    INAppStoreWindow *window_ = nullptr;
    QList<QWPage> pdfPages_;
    qint64 pageIDCounter_ = 0;
    platform::OperationQueue thumbCreateQueue_;
    QWEditorImageView *editorImageView_ = nullptr;
    QWidget *imageEditorParentView_ = nullptr;
    QWScannerTableView *pdfPageThumbTableView_ = nullptr;
    QWScannerPagesModel *pagesModel_ = nullptr;
    QWSplitView *splitView_ = nullptr;
    QLabel *bottomLabel_ = nullptr;
    QPushButton *btnAdd_ = nullptr;
    QPushButton *btnSave_ = nullptr;
    QPushButton *btnCut_ = nullptr;
    QPushButton *btnRotate_ = nullptr;
    QWCropSettingView *cutPanel_ = nullptr;
    QPointer<ScanFromICWindowController> scanSheet_;
    bool unsaved_ = false;
    bool closeConfirmed_ = false;
    ScanSaveJob *saveJob_ = nullptr; // a child while it runs
    bool closeAfterSave_ = false;
    // The save runs for a quit nobody answers: it ends by closing.
    bool savingForQuit_ = false;
    // The quit waiting for the question's answer, if one is.
    std::function<void(QuitAnswer)> quitAnswered_;
    // The question about unsaved pages while it is up.
    QPointer<QMessageBox> closeQuestion_;
};
