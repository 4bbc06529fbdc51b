/*
 * Gives the main window its export, welcome and rate commands, its thumbnail-size slider and its
 * empty-library placeholder. The constructor registers the three commands with the shared command
 * hooks, builds the slider on the documents' bottom bar and links it both ways to the item zoom,
 * and listens for the controller's placeholder signal and the library's item-count notice. The
 * placeholder is created on noDocumentViewChange(true) and deleted on false, or once a count
 * notice finds a document outside the Trash. One event filter watches two widgets: the bottom bar,
 * to keep the slider at its right edge, and the area under the placeholder, to resize the
 * placeholder and hide it while drop views are over it.
 */
#include "app/MainWindowDialogs.h"

#include "app/AppSettings.h"
#include "app/MainWindowController.h"
#include "app/WindowCommandHooks.h"
#include "app/ZoomStep.h"
#include "browser/QWImportDraggingView.h"
#include "browser/QWThumbStackView.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "controls/ChooserColumns.h"
#include "database/DataBaseEngine.h"
#include "database/LibraryNotices.h"
#include "dialogs/ExportWindowController.h"
#include "dialogs/NoDocumentView.h"
#include "dialogs/QWSlider.h"
#include "dialogs/RateAppViewController.h"
#include "dialogs/WelcomeWindowController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"

#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include <algorithm>

using platform::localized;

namespace {

// Learn More's page: the Help page when one is set, else the bundled page.
QUrl helpPage()
{
    const QString help = AppSettings::helpURL();
    // An empty Help setting falls back to the page shipped in the bundle's resources.
    if (!help.isEmpty())
        return QUrl(help);
    return QUrl::fromLocalFile(
        platform::Bundle::mainBundle().resourcePath() + QLatin1Char('/') + WelcomeWindowController::kLocalPage);
}

bool libraryHasDocuments()
{
    platform::objectstore::FetchRequest request
        = platform::objectstore::FetchRequest::fetchRequestWithEntityName(QStringLiteral("DBFileInfo"));
    request.predicate = platform::objectstore::Predicate::parse(QStringLiteral("isTrash == NO")).predicate;
    // One match is enough to answer, so the count stops at the first document not in the Trash.
    request.fetchLimit = 1;
    auto context = DataBaseEngine::dataBaseEngine().context();
    // With no open context this answers false, so the placeholder stays.
    return context && context->countForFetchRequest(request) > 0;
}

} // namespace

MainWindowDialogs::MainWindowDialogs(MainWindowController *controller)
    : QObject(controller)
    , controller_(controller)
{
    WindowCommandHooks &hooks = WindowCommandHooks::hooks();
    hooks.exportDocuments.set(this, [this] { menuExportClick(); });
    hooks.welcome.set(this, [this] { menuWelcomeClick(); });
    hooks.rate.set(this, [this] { menuRateThisApp(); });
    initSlider();
    connect(controller_, &MainWindowController::noDocumentViewChange, this, &MainWindowDialogs::setNoDocumentViewShown);
    // A drop on the placeholder imports into the library below it; once the
    // library holds documents the placeholder goes.
    platform::NotificationCenter::defaultCenter().observe(
        this, librarynotice::kRefreshItemCountNotification, [this](const auto &) { removeNoDocumentViewOnceFilled(); });
}

MainWindowDialogs::~MainWindowDialogs() = default;

void MainWindowDialogs::initSlider()
{
    QWidget *bar = controller_->centerViewBottomToolBar();
    // The x position is the bar's width less the right inset, so the slider stays that far from
    // the right edge; the resize branch of eventFilter uses the same formula.
    slider_ = new QWSlider(QRect(bar->width() - kSliderRightInset, 2, kSliderWidth, kSliderHeight), 1, bar);
    slider_->setAccessibleName(localized(QStringLiteral("Thumbnail size")));
    slider_->setToolTip(slider_->accessibleName());
    slider_->setMinValue(QWViewSizeManager::kMinimumScale);
    slider_->setMaxValue(QWViewSizeManager::kMaximumScale);
    slider_->setCurrentValue(QWViewSizeManager::viewSizeManager().itemScale());
    ZoomStep *zoom = controller_->zoomStep();
    // A slider move sets the zoom, and a zoom change from elsewhere, such as a menu step, moves
    // the slider back into line.
    connect(slider_, &QWSlider::sliderChange, zoom, [zoom](double value) { zoom->setScale(value); });
    connect(zoom, &ZoomStep::scaleChanged, slider_, &QWSlider::setCurrentValue);
    bar->installEventFilter(this);
}

bool MainWindowDialogs::eventFilter(QObject *watched, QEvent *event)
{
    // Only true while a placeholder exists and the event is for the area it covers.
    const bool underPlaceholder = noDocumentView_ && watched == noDocumentView_->parentWidget();
    if (event->type() == QEvent::Resize) {
        if (watched == controller_->centerViewBottomToolBar())
            slider_->move(controller_->centerViewBottomToolBar()->width() - kSliderRightInset, 2);
        else if (underPlaceholder)
            noDocumentView_->setGeometry(noDocumentView_->parentWidget()->rect());
    }
    // A child is polished as it is first shown, and gone from the children
    // by the time its removal is told.
    const bool childCame = event->type() == QEvent::ChildPolished || event->type() == QEvent::ChildRemoved;
    // The placeholder's own arrival is left out so it does not hide itself; any other child
    // arriving or leaving rechecks whether a drop view is there.
    if (underPlaceholder && childCame && static_cast<QChildEvent *>(event)->child() != noDocumentView_)
        noDocumentView_->setVisible(!dropShownOver(*noDocumentView_->parentWidget()));
    // Always false, so every event still reaches the bar and the viewport.
    return false;
}

// The drop veil and the stack of dropped files, under the import's Tags
// pop-over, are see-through: the placeholder's text would show through them.
bool MainWindowDialogs::dropShownOver(const QWidget &area)
{
    const QObjectList &children = area.children();
    return std::any_of(children.begin(), children.end(), [](const QObject *child) {
        // Only direct children of the area are checked, not deeper descendants.
        return qobject_cast<const QWImportDraggingView *>(child) || qobject_cast<const QWThumbStackView *>(child);
    });
}

void MainWindowDialogs::menuExportClick()
{
    // Deleted on close and window-modal, so the chooser blocks only the main window and frees
    // itself however it ends.
    auto *panel = new QFileDialog(controller_->window(), localized(QStringLiteral("Export the library to")));
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setLabelText(QFileDialog::Accept, localized(QStringLiteral("Export")));
    choosercolumns::fitDetailColumns(panel);
    panel->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString &folder) {
        auto *sheet = new ExportWindowController(folder, controller_->window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        QString error;
        // If the export cannot start, the sheet is deleted before it is ever shown and the user
        // sees the error text in a warning instead.
        if (!sheet->start(&error)) {
            delete sheet;
            QMessageBox::warning(controller_->window(), localized(QStringLiteral("Export")),
                localized(QStringLiteral("The export folder could not be made: %1")).arg(error));
            return;
        }
        sheet->open();
    });
    panel->open();
}

void MainWindowDialogs::menuWelcomeClick()
{
    auto *welcome = new WelcomeWindowController;
    welcome->setAttribute(Qt::WA_DeleteOnClose);
    welcome->present(controller_->window());
}

void MainWindowDialogs::menuRateThisApp()
{
    // The rate view is built only once and reused; each call lays it out again, brings it to the
    // front and focuses its rate button.
    if (!rateController_) {
        rateController_ = new RateAppViewController(this);
        connect(rateController_, &RateAppViewController::removeRateView, this, &MainWindowDialogs::onRemoveRateView);
        rateController_->coverWidget(controller_->window()->contentView());
    }
    QWidget *layer = rateController_->view();
    rateController_->layoutSubView();
    layer->show();
    layer->raise();
    rateController_->rateButton()->setFocus();
}

void MainWindowDialogs::onRemoveRateView()
{
    // Removal is deferred, so the controller is not deleted while its own signal is still being
    // delivered.
    if (rateController_)
        rateController_->deleteLater();
}

void MainWindowDialogs::setNoDocumentViewShown(bool shown)
{
    if (!shown) {
        delete noDocumentView_;
        return;
    }
    // Repeated requests to show it leave the one placeholder already in place.
    if (noDocumentView_)
        return;
    // Over the document view's own area: a drop the placeholder does not
    // take goes on to the document view, which imports it.
    QWidget *area = controller_->collectionView()->viewport();
    noDocumentView_ = new NoDocumentView(area);
    noDocumentView_->setHelpPage(helpPage);
    noDocumentView_->setGeometry(area->rect());
    // This filter sizes the placeholder with the viewport and hides it while a drop is over it.
    area->installEventFilter(this);
    noDocumentView_->show();
}

void MainWindowDialogs::removeNoDocumentViewOnceFilled()
{
    // The database is queried only while a placeholder is up, so count notices cost nothing once
    // it is gone.
    if (noDocumentView_ && libraryHasDocuments())
        setNoDocumentViewShown(false);
}
