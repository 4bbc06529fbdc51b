/*
 * Runs a scanner window: a list of shared page objects, an editor for the selected page, a
 * thumbnail column and title-bar buttons to rotate, cut, add and save. Pages come from a scanner
 * sheet, from files dropped on the editor, or as blank pages. Dropped files are read through a
 * helper on a global dispatch queue and passed back to this object. Edits to a page's image or
 * angle mark the window unsaved and queue a thumbnail; the notification that a thumbnail is done
 * reloads the model and keeps the selection. Saving runs a ScanSaveJob and posts the written files
 * for import. Closing the window and quitting the application share one question (Save, Discard or
 * Cancel), and a waiting quit callback is answered at most once through answerQuit.
 */
#include "scanner/QWScannerWindowController.h"

#include "controls/INAppStoreWindow.h"
#include "controls/QWSplitView.h"
#include "controls/ThemePalette.h"
#include "import/ImportRequest.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Tied.h"
#include "platform/helper/HelperClient.h"
#include "platform/helper/Wire.h"
#include "scanner/QWCropSettingView.h"
#include "scanner/QWEditorImageView.h"
#include "scanner/QWScannerTableView.h"
#include "scanner/ScanFromICWindowController.h"
#include "scanner/ScanSaveJob.h"
#include "scanner/ScanSaving.h"
#include "scanner/ScannerSettings.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeManager.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace dispatch = platform::dispatch;
using platform::localized;
using platform::tied;
using platform::tiedFromWorker;

namespace {

constexpr qreal kTitleBarHeight = 40;
// At most three thumbnails are made at the same time.
constexpr int kThumbnailWorkers = 3;
constexpr QSize kWindowSize(960, 680);
// Height of the crop panel laid along the editor's bottom edge.
constexpr int kCutPanelHeight = 44;

// A file worth asking the helper about: a regular, readable file whose
// contents say it is an image.
bool looksLikeImage(const QString &path)
{
    // Checked before the helper is asked: a directory, a missing file or an unreadable one gives a
    // null image without any request.
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return false;
    // MatchContent goes by the bytes, so an image with a wrong suffix passes and a renamed
    // non-image does not.
    return QMimeDatabase()
        .mimeTypeForFile(info, QMimeDatabase::MatchContent)
        .name()
        .startsWith(QLatin1String("image/"));
}

QPushButton *titleBarButton(QWidget *bar, const QString &title, const QString &accessibleName)
{
    // Every button starts hidden and is shown once the window holds a page. TabFocus keeps a click
    // from taking focus away from the editor.
    auto *button = new QPushButton(title, bar);
    button->setAccessibleName(accessibleName);
    button->setFocusPolicy(Qt::TabFocus);
    button->hide();
    return button;
}

// Every controller alive, in the order the windows opened.
QList<QWScannerWindowController *> &openControllers()
{
    // Constructors add and destructors remove, so withUnsavedPages sees only live controllers.
    static QList<QWScannerWindowController *> controllers;
    return controllers;
}

} // namespace

QWScannerWindowController::QWScannerWindowController()
    : thumbCreateQueue_(QStringLiteral("scanner thumbnails"))
{
    thumbCreateQueue_.setMaxConcurrentOperationCount(kThumbnailWorkers);
    openControllers().append(this);
    window_ = new INAppStoreWindow;
    window_->setAttribute(Qt::WA_DeleteOnClose);
    window_->setWindowTitle(localized(QStringLiteral("Scanner")));
    window_->setAccessibleName(localized(QStringLiteral("Scanner")));
    window_->resize(kWindowSize);
    // The window deletes itself when it closes; its destroyed signal clears window_ and schedules
    // this controller's deletion, so the controller ends with its window.
    connect(window_, &QObject::destroyed, this, [this] {
        window_ = nullptr;
        deleteLater();
    });
    // Runs after window_ exists, since awakeFromNib uses it throughout.
    awakeFromNib();
}

QWScannerWindowController::~QWScannerWindowController()
{
    // Leaves the registry first; a quit still waiting on this window is answered Cancel.
    openControllers().removeOne(this);
    answerQuit(QuitAnswer::Cancel);
    thumbCreateQueue_.cancelAllOperations();
    if (window_) {
        // Disconnecting first keeps the destroyed handler from calling deleteLater on a controller
        // already being destroyed.
        disconnect(window_, nullptr, this, nullptr);
        delete window_;
    }
}

void QWScannerWindowController::awakeFromNib()
{
    window_->setTitleBarHeight(kTitleBarHeight);
    window_->setFullScreenButtonRightMargin(10);
    window_->setVerticallyCenterTitle(true);
    window_->setShowsTitle(true);
    window_->setMinSize(QSize(640, 420));
    if (auto *bar = dynamic_cast<INTitlebarView *>(window_->titleBarView()))
        bar->setIsGeneralStyle(true);
    wearTheme();
    // Every theme change paints the bar again in the new theme's colours.
    platform::NotificationCenter::defaultCenter().observe(
        this, QWThemeManager::kThemeChangeNotification, [this](const platform::Notification &) { wearTheme(); });
    QWidget *bar = window_->titleBarView();
    btnRotate_ = titleBarButton(bar, localized(QStringLiteral("Rotate")), tr("Turn the page"));
    btnCut_ = titleBarButton(bar, localized(QStringLiteral("Cut")), tr("Cut the page"));
    btnAdd_ = titleBarButton(bar, localized(QStringLiteral("New Page")), tr("New page"));
    btnSave_ = titleBarButton(bar, localized(QStringLiteral("Save")), tr("Save the pages into the library"));
    connect(btnRotate_, &QPushButton::clicked, this, &QWScannerWindowController::btnRotateClick);
    connect(btnCut_, &QPushButton::clicked, this, &QWScannerWindowController::btnCutClick);
    connect(btnAdd_, &QPushButton::clicked, this, &QWScannerWindowController::newPageClick);
    connect(btnSave_, &QPushButton::clicked, this, &QWScannerWindowController::btnSaveClick);
    // The bar's resizes reach eventFilter, which places the buttons again.
    bar->installEventFilter(this);
    placeTitleBarButtons();

    splitView_ = new QWSplitView;
    imageEditorParentView_ = new QWidget;
    // The editor's parent has no layout; eventFilter sizes the editor and the cut panel on each
    // resize.
    imageEditorParentView_->installEventFilter(this);
    editorImageView_ = new QWEditorImageView(imageEditorParentView_);
    cutPanel_ = new QWCropSettingView(imageEditorParentView_);
    cutPanel_->hide();
    auto *pagesPane = new QWidget;
    auto *pagesLayout = new QVBoxLayout(pagesPane);
    pagesLayout->setContentsMargins(0, 0, 0, 0);
    pagesLayout->setSpacing(0);
    pdfPageThumbTableView_ = new QWScannerTableView(pagesPane);
    // The model reads pdfPages_ through a pointer, so the list must outlive it; both belong to
    // this controller.
    pagesModel_ = new QWScannerPagesModel(&pdfPages_, this);
    pdfPageThumbTableView_->setModel(pagesModel_);
    bottomLabel_ = new QLabel(pagesPane);
    bottomLabel_->setAlignment(Qt::AlignCenter);
    bottomLabel_->setAccessibleName(tr("Page count"));
    bottomLabel_->setMinimumHeight(24);
    pagesLayout->addWidget(pdfPageThumbTableView_, 1);
    pagesLayout->addWidget(bottomLabel_);
    splitView_->addWidget(imageEditorParentView_);
    splitView_->addWidget(pagesPane);
    splitView_->setMinValue(182);
    splitView_->setMaxValue(180);
    splitView_->setMasterDividerIndex(1);
    splitView_->setCanCollapseIndex(1);
    // The page column starts collapsed and opens with the first page in afterPagesAdded.
    splitView_->collapse();
    window_->setContentView(splitView_);
    // Close events pass through eventFilter, where windowShouldClose can refuse them.
    window_->installEventFilter(this);

    connect(editorImageView_, &QWEditorImageView::editorImageViewHandleRecvImagePath, this,
        &QWScannerWindowController::editorImageViewHandleRecvImagePath);
    connect(editorImageView_, &QWEditorImageView::editorImageViewHandleRecvReplaceImagePath, this,
        &QWScannerWindowController::editorImageViewHandleRecvReplaceImagePath);
    connect(editorImageView_, &QWEditorImageView::editorImageAngleChange, this,
        &QWScannerWindowController::editorImageAngleChange);
    connect(editorImageView_, &QWEditorImageView::editorImageViewCropHandler, this,
        &QWScannerWindowController::cutPanelApplyClick);
    connect(editorImageView_, &QWEditorImageView::editorImageViewCropCancel, cutPanel_, &QWidget::hide);
    connect(editorImageView_, &QWEditorImageView::editorImageViewCropSizeChange, cutPanel_,
        &QWCropSettingView::setCropSize);
    connect(cutPanel_, &QWCropSettingView::cropSizeEdited, editorImageView_, &QWEditorImageView::setCropSize);
    connect(cutPanel_, &QWCropSettingView::constrainToggled, editorImageView_, &QWEditorImageView::setIsConstrain);
    connect(cutPanel_, &QWCropSettingView::applyClicked, this, &QWScannerWindowController::cutPanelApplyClick);
    connect(cutPanel_, &QWCropSettingView::cancelClicked, this, &QWScannerWindowController::cutPanelCancelClick);
    connect(pdfPageThumbTableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &QWScannerWindowController::tableViewSelectionDidChange);
    // After each reset, UniqueConnection adds no second connection while the view keeps the same
    // selection model, and connects a new one if there is one.
    connect(pagesModel_, &QAbstractItemModel::modelReset, this, [this] {
        connect(pdfPageThumbTableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QWScannerWindowController::tableViewSelectionDidChange, Qt::UniqueConnection);
    });
    connect(pdfPageThumbTableView_, &QWScannerTableView::deleteRow, this, &QWScannerWindowController::deleteRow);

    auto &center = platform::NotificationCenter::defaultCenter();
    // Sent for any page of any window; onUpdateThumb keeps only this window's pages by address.
    center.observe(this, QWCGImageStoreObjectThumbCreate::kUpdateThumbNotification,
        [this](const platform::Notification &note) { onUpdateThumb(note.object.value<quintptr>()); });
    // Every editor posts this; only this window's own editor opens the scanner sheet.
    center.observe(this, QWEditorImageView::kAddFromScannerNotification, [this](const platform::Notification &note) {
        if (note.object.value<QObject *>() == editorImageView_)
            onAddFromScanner();
    });
}

void QWScannerWindowController::wearTheme()
{
    // The plain bar in the colours the theme gives the main window's bar, so
    // that the scanner's top matches the other windows' in either theme;
    // without a theme it keeps the plain style's own greys.
    const QWThemeClass *theme = QWThemeClass::themeClassWithName(QStringLiteral("MainWindow"));
    // Each colour is an invalid QColor when there is no MainWindow theme.
    const auto colour = [theme](const char *key) { return theme ? theme->color(QString::fromLatin1(key)) : QColor(); };
    window_->titleBarStartColor = window_->inactiveTitleBarStartColor = colour("StartColor");
    window_->titleBarEndColor = window_->inactiveTitleBarEndColor = colour("EndColor");
    window_->baselineSeparatorColor = window_->inactiveBaselineSeparatorColor = colour("BottomLineColor");
    const QColor bar = window_->titleBarEndColor;
    // An invalid end colour means no theme, so the title's colours and shadow are cleared too.
    if (!bar.isValid()) {
        window_->titleTextColor = window_->inactiveTitleTextColor = QColor();
        window_->titleTextShadow = window_->inactiveTitleTextShadow = std::nullopt;
    } else {
        // The title in the theme's text colour, its shadow on the bar's side.
        const QColor text = themepalette::paletteOfCurrentTheme().color(QPalette::Active, QPalette::WindowText);
        // A bar with lightness under 128 counts as dark and gets a half-transparent black shadow;
        // a light one gets white, one pixel up.
        const bool dark = bar.lightness() < 128;
        window_->titleTextColor = text;
        window_->inactiveTitleTextColor
            = themepalette::paletteOfCurrentTheme().color(QPalette::Disabled, QPalette::WindowText);
        const INAppStoreWindow::Shadow shadow {
            dark ? QColor(0, 0, 0, 128) : QColor(255, 255, 255, 128), QPointF(0, -1)};
        window_->titleTextShadow = window_->inactiveTitleTextShadow = shadow;
    }
    // The colours are plain fields, so the bar is repainted explicitly.
    window_->titleBarView()->update();
}

void QWScannerWindowController::placeTitleBarButtons()
{
    QWidget *bar = window_->titleBarView();
    // Right-aligned at fixed offsets: on a 960-wide bar Rotate spans 610–680, Cut 690–770, New
    // Page 780–870 and Save 880–930, leaving 30 pixels free.
    const int w = bar->width();
    // Clear of the full-screen button at the right edge.
    btnRotate_->setGeometry(w - 350, 10, 70, 20);
    btnCut_->setGeometry(w - 270, 10, 80, 20);
    btnAdd_->setGeometry(w - 180, 10, 90, 20);
    btnSave_->setGeometry(w - 80, 10, 50, 20);
}

bool QWScannerWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // window_ is null once the window is destroyed, so it is checked first.
    if (window_ && watched == window_->titleBarView() && event->type() == QEvent::Resize)
        placeTitleBarButtons();
    if (watched == imageEditorParentView_ && event->type() == QEvent::Resize) {
        const QSize size = imageEditorParentView_->size();
        editorImageView_->setGeometry(0, 0, size.width(), size.height());
        // The panel is 10 pixels in from the sides and bottom: in a 700×640 area it sits at (10,
        // 586), 680 by 44.
        cutPanel_->setGeometry(10, size.height() - kCutPanelHeight - 10, size.width() - 20, kCutPanelHeight);
    }
    // Returning true swallows the close while the question is asked; a later close with
    // closeConfirmed_ set goes through.
    if (watched == window_ && event->type() == QEvent::Close && !windowShouldClose()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

int QWScannerWindowController::selectedRow() const
{
    const QModelIndexList rows = pdfPageThumbTableView_->selectionModel()->selectedRows();
    // Single selection, so the first selected row is the only one; -1 when none is selected.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void QWScannerWindowController::selectRow(int row)
{
    if (row >= 0 && row < pdfPages_.size())
        pdfPageThumbTableView_->selectRow(row);
}

QWPage QWScannerWindowController::selectedPage() const
{
    const int row = selectedRow();
    // Null when nothing is selected or the row is past the list.
    return row >= 0 && row < pdfPages_.size() ? pdfPages_[row] : nullptr;
}

QWPage QWScannerWindowController::pageWithID(qint64 id) const
{
    // Linear search; ids are unique within the window because the counter only grows.
    for (const QWPage &page : pdfPages_)
        if (page->storeObjID() == id)
            return page;
    return nullptr;
}

QWPage QWScannerWindowController::addPage(const QImage &image)
{
    auto page = std::make_shared<QWCGImageStoreObj>(image);
    // Each page takes the next id, which is never reused even after a deletion.
    page->setStoreObjID(pageIDCounter_++);
    pdfPages_.append(page);
    // A blank page needs no thumbnail and is not an unsaved change. Callers reload the model
    // themselves.
    if (!image.isNull()) {
        queueThumbnail(page);
        unsaved_ = true;
    }
    return page;
}

void QWScannerWindowController::queueThumbnail(const QWPage &page)
{
    // Completion comes back through the update-thumb notification.
    thumbCreateQueue_.addOperation(std::make_shared<QWCGImageStoreObjectThumbCreate>(page));
}

void QWScannerWindowController::afterPagesAdded()
{
    // Nothing to show while the list is empty.
    if (pdfPages_.isEmpty())
        return;
    if (!splitView_->isExpand())
        splitView_->expand();
    for (QPushButton *button : {btnSave_, btnAdd_, btnCut_, btnRotate_})
        button->show();
    updateBottomLabel();
}

void QWScannerWindowController::showPage(const QWPage &page)
{
    // Changing page hides any crop panel left open.
    cutPanel_->hide();
    // A null page clears the editor.
    editorImageView_->setSourceImage(page ? page->CGImage() : QImage());
    if (page) {
        editorImageView_->setAngle(float(page->angle()));
        editorImageView_->setEditorImageID(page->storeObjID());
    }
}

void QWScannerWindowController::reloadAndSelectLast()
{
    pagesModel_->reload();
    // The newest page is last; on an empty list the row is -1, which selectRow ignores.
    selectRow(int(pdfPages_.size()) - 1);
}

void QWScannerWindowController::updateBottomLabel()
{
    const qsizetype count = pdfPages_.size();
    // Only a count of exactly 1 takes the singular key; 0 pages reads as plural.
    const QString unit = localized(count == 1 ? QStringLiteral("Scanner.page") : QStringLiteral("Scanner.pages"));
    bottomLabel_->setText(QStringLiteral("%1 %2").arg(count).arg(unit));
}

void QWScannerWindowController::tableViewSelectionDidChange()
{
    // Every change of selection, including one cleared by a reset, goes through showPage.
    showPage(selectedPage());
}

void QWScannerWindowController::newPageClick()
{
    // A blank page is not an unsaved change. The editor is cleared and given the page's id, and a
    // later drop fills this page while it is selected.
    const QWPage page = addPage({});
    editorImageView_->setSourceImage({});
    editorImageView_->setEditorImageID(page->storeObjID());
    reloadAndSelectLast();
    afterPagesAdded();
}

QList<QImage> QWScannerWindowController::readImages(const QStringList &paths)
{
    QList<QImage> images;
    // Previews are limited to kMaxPreviewSide on each side.
    const QSize largest(int(platform::helper::kMaxPreviewSide), int(platform::helper::kMaxPreviewSide));
    for (const QString &path : paths)
        images.append(
            looksLikeImage(path) ? platform::helper::HelperClient::shared().preview(path, largest).image : QImage());
    return images;
}

void QWScannerWindowController::editorImageViewHandleRecvImagePath(const QStringList &paths)
{
    // Reading runs on a global dispatch queue; the images reach addDroppedImages through the
    // wrapper from tiedFromWorker, and droppedFilesHandled follows.
    const auto add = tiedFromWorker(this, [this](const QList<QImage> &images) {
        addDroppedImages(images);
        emit droppedFilesHandled();
    });
    dispatch::async(dispatch::globalQueue(), [add, paths] { add(readImages(paths)); });
}

void QWScannerWindowController::addDroppedImages(const QList<QImage> &images)
{
    // With no pages yet, each image becomes a page in order, selected as it is added.
    if (pdfPages_.isEmpty()) {
        for (const QImage &image : images) {
            // An unreadable file ends the drop; the pages before it still
            // open the page list and the buttons.
            if (image.isNull())
                break;
            const QWPage page = addPage(image);
            editorImageView_->setSourceImage(image);
            editorImageView_->setEditorImageID(page->storeObjID());
            reloadAndSelectLast();
        }
        afterPagesAdded();
        return;
    }
    const QWPage selected = selectedPage();
    // With pages present, a drop only fills a selected blank page: the first image goes into it
    // and the rest become new pages. A drop onto a page that has an image adds nothing.
    if (selected && selected->CGImage().isNull() && !images.isEmpty()) {
        // An unreadable first image drops the whole lot.
        if (images.first().isNull())
            return;
        selected->setCGImage(images.first());
        queueThumbnail(selected);
        unsaved_ = true;
        // Unreadable later images are skipped here, whereas in the empty-list case one ends the
        // drop.
        for (qsizetype i = 1; i < images.size(); ++i)
            if (!images[i].isNull())
                addPage(images[i]);
        reloadAndSelectLast();
    }
    afterPagesAdded();
}

void QWScannerWindowController::editorImageViewHandleRecvReplaceImagePath(const QString &path)
{
    // An empty path is ignored.
    if (path.isEmpty())
        return;
    const auto replace = tiedFromWorker(this, [this](const QImage &image) {
        replaceSelectedImage(image);
        emit droppedFilesHandled();
    });
    // One path in, so first() has an entry.
    dispatch::async(dispatch::globalQueue(), [replace, path] { replace(readImages({path}).first()); });
}

void QWScannerWindowController::replaceSelectedImage(const QImage &image)
{
    // The row is taken before the reload below, which clears the selection, and selected again
    // afterwards.
    const int row = selectedRow();
    const QWPage page = selectedPage();
    if (image.isNull() || !page)
        return;
    page->setCGImage(image);
    // A new image starts unturned.
    page->setAngle(0);
    unsaved_ = true;
    editorImageView_->setSourceImage(image);
    editorImageView_->setEditorImageID(page->storeObjID());
    const auto reloadThumbnails = tiedFromWorker(this, [this] {
        const int keep = selectedRow();
        pagesModel_->reload();
        selectRow(keep);
        emit thumbnailsReloaded();
    });
    // This thumbnail is made on a global dispatch queue rather than the thumbnail queue; the
    // reload after it keeps whatever row is selected by then.
    dispatch::async(dispatch::globalQueue(), [reloadThumbnails, page] {
        page->createThumbnail();
        reloadThumbnails();
    });
    pagesModel_->reload();
    selectRow(row);
}

void QWScannerWindowController::addScannedPage(int code, const QImage &image)
{
    // Only a finished scan with an image adds a page; any other code is ignored.
    if (code != ScanFromICWindowController::kScanned || image.isNull())
        return;
    const QWPage page = addPage(image);
    editorImageView_->setSourceImage(image);
    editorImageView_->setEditorImageID(page->storeObjID());
    reloadAndSelectLast();
    afterPagesAdded();
}

void QWScannerWindowController::onAddFromScanner()
{
    // One sheet at a time; asking again brings the open one forward.
    if (scanSheet_) {
        scanSheet_->window()->raise();
        return;
    }
    scanSheet_ = new ScanFromICWindowController;
    scanSheet_->setParent(this);
    scanSheet_->beginSheedWithWindow(
        window_, tied(this, [this](int code, const QImage &page) { addScannedPage(code, page); }));
    window_->positionSheet(scanSheet_->window());
    // The sheet's controller is deleted when its dialog finishes.
    connect(scanSheet_->window(), &QDialog::finished, scanSheet_, &QObject::deleteLater);
}

void QWScannerWindowController::onUpdateThumb(quintptr page)
{
    for (const QWPage &each : pdfPages_) {
        // Pages of other windows are ignored by comparing addresses.
        if (quintptr(each.get()) != page)
            continue;
        // The reset clears the selection, so the row is kept and selected again.
        const int keep = selectedRow();
        pagesModel_->reload();
        selectRow(keep);
        emit thumbnailsReloaded();
        return;
    }
}

void QWScannerWindowController::editorImageAngleChange(qint64 id, float angle)
{
    // An unknown id, such as a deleted page's, is ignored.
    const QWPage page = pageWithID(id);
    if (!page)
        return;
    page->setAngle(angle);
    unsaved_ = true;
    // The thumbnail is made again at the new angle.
    queueThumbnail(page);
}

void QWScannerWindowController::btnRotateClick()
{
    if (!editorImageView_->sourceImage().isNull())
        editorImageView_->rotation();
}

void QWScannerWindowController::btnCutClick()
{
    if (editorImageView_->sourceImage().isNull())
        return;
    // Crop starts unconstrained in both the editor and the panel so they agree, and the panel
    // shows the editor's crop size.
    editorImageView_->beginCrop();
    editorImageView_->setIsConstrain(false);
    cutPanel_->setConstrain(false);
    cutPanel_->setCropSize(editorImageView_->cropSize());
    cutPanel_->show();
    cutPanel_->raise();
    editorImageView_->setFocus();
}

void QWScannerWindowController::cutPanelApplyClick()
{
    cutPanel_->hide();
    const QWPage page = selectedPage();
    // A null crop or no selected page leaves the page untouched.
    const QImage cropped = editorImageView_->crop();
    if (!page || cropped.isNull())
        return;
    // The cut page is kept as shown: its turn is part of the new image.
    page->setCGImage(cropped);
    page->setAngle(0);
    unsaved_ = true;
    showPage(page);
    queueThumbnail(page);
}

void QWScannerWindowController::cutPanelCancelClick()
{
    editorImageView_->endCrop();
    cutPanel_->hide();
}

void QWScannerWindowController::deleteRow(int row)
{
    // Out-of-range rows, including -1, are ignored.
    if (row < 0 || row >= pdfPages_.size())
        return;
    pdfPages_.removeAt(row);
    unsaved_ = true;
    pagesModel_->reload();
    // With no pages left the editor is cleared; otherwise the same index stays selected, or the
    // new last row. Deleting index 4 of 5 selects 3.
    if (pdfPages_.isEmpty())
        showPage(nullptr);
    else
        selectRow(std::min(row, int(pdfPages_.size()) - 1));
    updateBottomLabel();
}

void QWScannerWindowController::btnSaveClick()
{
    // A window-modal sheet; the default button follows the format chosen last time.
    auto *alert = new QMessageBox(QMessageBox::Question, localized(QStringLiteral("Save")),
        localized(QStringLiteral("Save the pages into the library as one PDF document, or as one PNG image per page?")),
        QMessageBox::NoButton, window_);
    alert->setAccessibleName(localized(QStringLiteral("Save the pages")));
    QPushButton *pdf = alert->addButton(localized(QStringLiteral("PDF")), QMessageBox::AcceptRole);
    QPushButton *png = alert->addButton(localized(QStringLiteral("PNG Images")), QMessageBox::AcceptRole);
    alert->addButton(QMessageBox::Cancel);
    alert->setDefaultButton(ScannerSettings::saveAsPDF() ? pdf : png);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Only the two format buttons save; Cancel does nothing. The choice is remembered for the next
    // save and for saves started from the close question.
    connect(alert, &QMessageBox::buttonClicked, this, [this, pdf, png](QAbstractButton *button) {
        if (button != pdf && button != png)
            return;
        ScannerSettings::setSaveAsPDF(button == pdf);
        savePages(button == pdf);
    });
    alert->open();
    window_->positionSheet(alert);
}

void QWScannerWindowController::savePages(bool pdf)
{
    // One save at a time; a request while a job runs is dropped.
    if (saveJob_)
        return;
    QList<scansaving::Page> pages;
    // Blank pages are left out; each angle is cut to whole degrees toward zero, so 89.6 becomes
    // 89.
    for (const QWPage &page : pdfPages_)
        if (!page->CGImage().isNull())
            pages.append({page->CGImage(), int(page->angle())});
    // Disabled until saveFinished.
    btnSave_->setEnabled(false);
    saveJob_ = new ScanSaveJob(window_, std::move(pages), pdf ? scansaving::Format::PDF : scansaving::Format::PNG);
    saveJob_->setParent(this);
    connect(saveJob_, &ScanSaveJob::finished, this, &QWScannerWindowController::saveFinished);
    saveJob_->start();
}

void QWScannerWindowController::saveFinished(const QStringList &paths, const QString &error, bool cancelled)
{
    // Cleared first so a new save may start from the handlers below.
    saveJob_->deleteLater();
    saveJob_ = nullptr;
    btnSave_->setEnabled(true);
    // Both flags are used up by every finish, so they apply only to the save they were set for.
    const bool closeWhenSaved = std::exchange(closeAfterSave_, false);
    // A save for quitting that is cancelled or writes nothing still closes the window and answers
    // Discard, so the quit goes on; a failure is reported by signal only, without an alert.
    if (std::exchange(savingForQuit_, false) && (cancelled || paths.isEmpty())) {
        closeConfirmed_ = true;
        window_->close();
        answerQuit(QuitAnswer::Discard);
        if (!cancelled)
            emit saveFailed(error);
        return;
    }
    // A cancelled ordinary save leaves the window open.
    if (cancelled) {
        answerQuit(QuitAnswer::Cancel);
        emit saveCancelled();
        return;
    }
    // No paths means failure: the error is shown as a sheet and the window stays open.
    if (paths.isEmpty()) {
        answerQuit(QuitAnswer::Cancel);
        saveFailedAlert(error);
        emit saveFailed(error);
        return;
    }
    ImportRequest request;
    request.paths = paths;
    request.cmd = true;
    request.importToDocument = true;
    request.post();
    // Only a successful save clears the unsaved mark.
    unsaved_ = false;
    emit saved(paths);
    // Set when a Save answer or a quit started this save.
    if (closeWhenSaved) {
        closeConfirmed_ = true;
        window_->close();
        answerQuit(QuitAnswer::Save);
    }
}

void QWScannerWindowController::saveFailedAlert(const QString &error)
{
    auto *alert = new QMessageBox(QMessageBox::Warning, localized(QStringLiteral("Save")),
        localized(QStringLiteral("The pages could not be saved.")), QMessageBox::Ok, window_);
    // The job's error text goes under the fixed message.
    alert->setInformativeText(error);
    alert->setAccessibleName(localized(QStringLiteral("The pages were not saved")));
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
    window_->positionSheet(alert);
}

bool QWScannerWindowController::windowShouldClose()
{
    // The window closes once confirmed or with nothing unsaved; otherwise the question is asked
    // and this close is refused.
    if (closeConfirmed_ || !unsaved_)
        return true;
    saveHintAlert();
    return false;
}

// One question at a time: a close or a quit that comes while it is up, or
// while the save its answer began runs, hears that answer.
void QWScannerWindowController::saveHintAlert()
{
    if (closeQuestion_) {
        closeQuestion_->raise();
        closeQuestion_->activateWindow();
        return;
    }
    if (saveJob_ && closeAfterSave_)
        return;
    auto *alert = new QMessageBox(QMessageBox::Warning, localized(QStringLiteral("Scanner")),
        localized(QStringLiteral("Do you want to save the pages into the library before closing?")),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, window_);
    alert->setAccessibleName(localized(QStringLiteral("Unsaved pages")));
    closeQuestion_ = alert;
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // A standard-button box finishes with the clicked button's value; closing it with Escape gives
    // Cancel.
    connect(alert, &QMessageBox::finished, this, [this](int result) {
        if (result == QMessageBox::Discard) {
            // closeConfirmed_ lets the next close pass eventFilter.
            closeConfirmed_ = true;
            window_->close();
            answerQuit(QuitAnswer::Discard);
        } else if (result == QMessageBox::Save) {
            // A save that fails or is cancelled leaves the window open.
            closeAfterSave_ = true;
            savePages(ScannerSettings::saveAsPDF());
        } else {
            answerQuit(QuitAnswer::Cancel);
        }
    });
    alert->open();
    window_->positionSheet(alert);
}

QList<QWScannerWindowController *> QWScannerWindowController::withUnsavedPages()
{
    QList<QWScannerWindowController *> unsaved;
    // A window counts only while it exists, has unsaved changes and has not been confirmed to
    // close.
    for (QWScannerWindowController *controller : openControllers())
        if (controller->window_ && controller->unsaved_ && !controller->closeConfirmed_)
            unsaved.append(controller);
    return unsaved;
}

void QWScannerWindowController::askBeforeQuit(std::function<void(QuitAnswer)> answered)
{
    // An earlier quit still waiting is answered Cancel before the new callback takes its place.
    answerQuit(QuitAnswer::Cancel);
    quitAnswered_ = std::move(answered);
    // Nothing to ask: Discard at once, meaning no save is needed.
    if (!window_ || closeConfirmed_ || !unsaved_) {
        answerQuit(QuitAnswer::Discard);
        return;
    }
    // The question is a sheet of this window: it comes forward with it.
    window_->show();
    window_->raise();
    window_->activateWindow();
    saveHintAlert();
}

void QWScannerWindowController::saveBeforeQuit(std::function<void(QuitAnswer)> answered)
{
    // Without a new callback, any waiting one stays and hears how this save ends.
    if (answered) {
        answerQuit(QuitAnswer::Cancel);
        quitAnswered_ = std::move(answered);
    }
    if (!window_ || closeConfirmed_ || !unsaved_) {
        answerQuit(QuitAnswer::Discard);
        return;
    }
    if (closeQuestion_) {
        // Taken down unanswered: its own end would answer Cancel.
        closeQuestion_->disconnect(this);
        closeQuestion_->close();
    }
    // Both flags make saveFinished close the window and answer the quit; with savingForQuit_, a
    // failed or cancelled save closes it too.
    closeAfterSave_ = true;
    savingForQuit_ = true;
    // A save already under way is the one the quit waits for.
    if (!saveJob_)
        savePages(ScannerSettings::saveAsPDF());
}

// The quit hears once, and only the quit that asked.
void QWScannerWindowController::answerQuit(QuitAnswer answer)
{
    // The callback is emptied before it is called, so a call that reaches answerQuit again runs
    // nothing twice.
    if (std::function<void(QuitAnswer)> answered = std::exchange(quitAnswered_, {}))
        answered(answer);
}
