/*
 * Builds the scanner sheet: a dialog whose content area first shows a busy bar, then a list of
 * found scanners, then the chosen scanner's name strip above its controls. A device browser feeds
 * addDevice and removeDevice. Each list row posts a notification when clicked, which every sheet
 * hears and onScannerItemDown filters down to its own rows. The chooser and the strip are moved
 * into and out of the content area by reparenting, so they can be unparented at any moment. The
 * content area has no layout, and a resize filter on it places each piece. Scanned pages reach the
 * completion given to beginSheedWithWindow, and endSheet cancels any scan, closes the session and
 * stops browsing.
 */
#include "scanner/ScanFromICWindowController.h"

#include "controls/QWCoustomDrawBGView.h"
#include "controls/ThemePalette.h"
#include "platform/foundation/NotificationCenter.h"
#include "scanner/ScannerListLayout.h"
#include "support/ImageUtilities.h"
#include "theme/QWThemeManager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

// The one name both the rows posting clicks and the sheets observing them use.
const QString ScannerViewItem::kItemDownNotification = QStringLiteral("ScannerItemDown");

namespace {

// Handed unchanged to the browser as its device-type mask; each device added is still checked
// against the scanner bit before it joins the list.
constexpr unsigned kScannersHereAndShared = 0x502;
// Height of the name strip at the top of the content area; the scanner's controls take the rest
// below it.
constexpr int kInfoHeight = 42;
constexpr QSize kChooserSize(300, 250);
// The list starts below the title, which sits at y 8 and is 22 high, leaving a gap of 6; the
// scroll area is then 250 - 36 - 10 = 204 high.
constexpr int kListTop = 36;

// The theme's hairline: its palette's mid tone, which in a dark theme is as
// dark as the window, where a lighter tone of the window shows.
QColor hairline(const QPalette &palette)
{
    const QColor window = palette.color(QPalette::Window);
    // A window of lightness 40 is below 128, so the line is that colour made 170% as bright; a
    // light window of lightness 230 uses Mid as it stands.
    return window.lightness() < 128 ? window.lighter(170) : palette.color(QPalette::Mid);
}

} // namespace

ScannerViewItem::ScannerViewItem(ICDevice *device, QWidget *parent)
    : QWidget(parent)
    , device_(device)
{
    // Strong focus lets Tab reach each row, so keyPressEvent can pick a scanner from the keyboard
    // and paintEvent can light the focused row.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(device ? device->name() : QString());
    // Set once here, so a description that changes later is not heard by accessibility tools.
    setAccessibleDescription(detail());
}

QString ScannerViewItem::detail() const
{
    // A device already gone leaves an empty line, and paintEvent then draws only the frame.
    if (!device_)
        return {};
    const ICDeviceDescription &description = device_->description();
    // Upper-cases only the first letter, so a type "scanner" with name "Room 2" reads "Scanner ·
    // Room 2"; an empty type gives the name alone.
    const QString kind
        = description.type.isEmpty() ? QString() : description.type.left(1).toUpper() + description.type.mid(1);
    return kind.isEmpty() ? description.name : QStringLiteral("%1 \u00b7 %2").arg(kind, description.name);
}

// A row in the theme's own colours: a hairline frame, in the accent under
// the pointer or the keyboard. Under the name, its kind and where it is
// tell two scanners of one model apart.
void ScannerViewItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = palette();
    const bool lit = isMouseIn_ || hasFocus();
    painter.setPen(QPen(lit ? colours.color(QPalette::Highlight) : hairline(colours), 1));
    painter.setBrush(lit ? colours.color(QPalette::Base) : QColor(Qt::transparent));
    // Inset by 2.5 so the 1-pixel pen falls on pixel centres inside the widget and no edge is
    // clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 5, 5);
    if (!device_)
        return;
    const int h = height();
    // Text starts at x 48, right of the 32-pixel icon drawn from x 10. Its upper half holds the
    // name, aligned to the bottom, and its lower half holds the detail, aligned to the top, so the
    // two lines meet at the middle.
    const QRectF text(48, 4, width() - 50 - 4, h - 8);
    painter.setPen(colours.color(QPalette::WindowText));
    painter.drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignBottom | Qt::AlignLeft,
        fontMetrics().elidedText(device_->name(), Qt::ElideRight, int(text.width())));
    QFont small = font();
    small.setPointSizeF(font().pointSizeF() * 0.85);
    painter.setFont(small);
    // Elided in the middle so both the kind at the start and the place at the end stay readable.
    painter.drawText(text.adjusted(0, text.height() / 2, 0, 0), Qt::AlignTop | Qt::AlignLeft,
        QFontMetrics(small).elidedText(detail(), Qt::ElideMiddle, int(text.width())));
    const QIcon icon = device_->icon();
    if (!icon.isNull())
        icon.paint(&painter, QRect(10, h - 4 - 32, 32, 32));
}

void ScannerViewItem::enterEvent(QEnterEvent *)
{
    isMouseIn_ = true;
    update();
}

void ScannerViewItem::leaveEvent(QEvent *)
{
    isMouseIn_ = false;
    update();
}

void ScannerViewItem::mousePressEvent(QMouseEvent *)
{
    // Any button press picks the row; there is no release or drag handling.
    announce();
}

void ScannerViewItem::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        announce();
        return;
    }
    // Other keys go to the base class, so Tab and the rest of focus navigation still work.
    QWidget::keyPressEvent(event);
}

void ScannerViewItem::announce()
{
    // The object is the device, or null once it is gone, which onScannerItemDown ignores.
    platform::NotificationCenter::defaultCenter().post(
        kItemDownNotification, QVariant::fromValue<QObject *>(device_.data()));
}

ScanFromICWindowController::ScanFromICWindowController()
{
    window_ = new QDialog;
    // The dialog outlives each closing so the sheet can be opened again with its pointers still
    // valid; the destructor deletes it.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->setWindowTitle(tr("Scanner"));
    window_->setAccessibleName(tr("Scanner"));
    window_->resize(640, 540);
    auto *layout = new QVBoxLayout(window_);
    contentView_ = new QWidget(window_);
    contentView_->installEventFilter(this);
    layout->addWidget(contentView_, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(tr("Cancel"), window_);
    cancel_->setAccessibleName(tr("Cancel scanning"));
    // Cancel and Done both end the sheet the same way; once a scanner is chosen, Cancel is hidden.
    connect(cancel_, &QPushButton::clicked, this, &ScanFromICWindowController::endSheet);
    buttons->addWidget(cancel_);
    done_ = new QPushButton(tr("Done"), window_);
    done_->setAccessibleName(tr("Done"));
    connect(done_, &QPushButton::clicked, this, &ScanFromICWindowController::endSheet);
    buttons->addWidget(done_);
    layout->addLayout(buttons);
    // Escape or the close box only closes the scanner's session; browsing goes on and no scan is
    // cancelled here.
    connect(window_, &QDialog::rejected, this, [this] {
        if (deviceView_ && deviceView_->scannerDevice())
            deviceView_->scannerDevice()->requestCloseSession();
    });

    viewProgress_ = new QWidget(contentView_);
    auto *waiting = new QVBoxLayout(viewProgress_);
    progressIndicator_ = new QProgressBar(viewProgress_);
    // A range of 0 to 0 makes the bar an endless busy indicator.
    progressIndicator_->setRange(0, 0);
    progressIndicator_->setTextVisible(false);
    progressIndicator_->setAccessibleName(tr("Looking for scanners"));
    waiting->addWidget(new QLabel(tr("Looking for scanners…"), viewProgress_), 0, Qt::AlignHCenter);
    waiting->addWidget(progressIndicator_);
    viewProgress_->resize(260, 60);

    // Built without a parent and hidden; showChooser puts it into the content area only once a
    // scanner appears.
    viewChooose_ = new QWCoustomDrawBGView(QRect(QPoint(0, 0), kChooserSize));
    viewChooose_->setAccessibleName(tr("Choose a scanner"));
    auto *title = new QLabel(tr("Choose a scanner:"), viewChooose_);
    title->setGeometry(10, 8, kChooserSize.width() - 20, 22);
    viewScannerParnentView_ = new QScrollArea(viewChooose_);
    viewScannerParnentView_->setFrameShape(QFrame::NoFrame);
    viewScannerParnentView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wide enough for a row plus 2, and it ends 10 above the chooser's bottom edge.
    viewScannerParnentView_->setGeometry(
        10, kListTop, int(ScannerListLayout::kWidth) + 2, kChooserSize.height() - kListTop - 10);
    // The scroll area's content; layoutItems sizes it to the rows.
    viewChooseScanner_ = new QWidget;
    viewScannerParnentView_->setWidget(viewChooseScanner_);
    viewChooose_->hide();

    // Also unparented until a scanner is picked.
    viewInfo_ = new QWidget;
    auto *info = new QHBoxLayout(viewInfo_);
    imgDeviceIcon_ = new QLabel(viewInfo_);
    imgDeviceIcon_->setFixedSize(32, 32);
    txtDeviceName_ = new QLabel(viewInfo_);
    txtDeviceName_->setAccessibleName(tr("Chosen scanner"));
    info->addWidget(imgDeviceIcon_);
    info->addWidget(txtDeviceName_, 1);
    viewInfo_->hide();

    // Runs last because it uses the chooser, the dialog and this object's slots, all made above.
    awakeFromNib();
}

ScanFromICWindowController::~ScanFromICWindowController()
{
    // The chooser and the strip belong to the sheet only while they are shown.
    if (viewChooose_ && !viewChooose_->parentWidget())
        delete viewChooose_.data();
    if (viewInfo_ && !viewInfo_->parentWidget())
        delete viewInfo_.data();
    // Deleting the dialog also deletes whatever is parented into it at that moment, including the
    // device view and, when shown, the chooser and the strip.
    delete window_.data();
}

void ScanFromICWindowController::awakeFromNib()
{
    viewChooose_->setDrawBackgroudWithSelector([](QWCoustomDrawBGView *view, QPainter &painter, const QRect &) {
        painter.setRenderHint(QPainter::Antialiasing);
        // The theme's own frame, a hairline: a red frame would read as an
        // error, a heavy one would outweigh the rows.
        painter.setPen(QPen(hairline(view->palette()), 1));
        painter.drawPath(CreateRoundRectPath(QRectF(view->rect()).adjusted(2.5, 2.5, -2.5, -2.5), 6));
    });
    // The scanner's controls are plain widgets: they take the theme's colours
    // from the sheet, now and after every switch.
    wearTheme();
    // The palette is set again on every theme switch.
    platform::NotificationCenter::defaultCenter().observe(
        this, QWThemeManager::kThemeChangeNotification, [this](const platform::Notification &) { wearTheme(); });
    platform::NotificationCenter::defaultCenter().observe(
        this, ScannerViewItem::kItemDownNotification, [this](const platform::Notification &note) {
            // A posted object that is no device becomes null through the cast and is ignored
            // there.
            onScannerItemDown(qobject_cast<ICDevice *>(note.object.value<QObject *>()));
        });
    deviceBrowser_ = new ICDeviceBrowser(this);
    deviceBrowser_->setBrowsedDeviceTypeMask(kScannersHereAndShared);
    connect(deviceBrowser_, &ICDeviceBrowser::didAddDevice, this, [this](ICDevice *device, bool) {
        // Only scanners join the list and get this sheet as their delegate; other devices are
        // dropped.
        if (device->type() & ICDeviceTypeMaskScanner) {
            device->setDelegate(this);
            addDevice(device);
        }
    });
    connect(deviceBrowser_, &ICDeviceBrowser::didRemoveDevice, this,
        [this](ICDevice *device, bool) { removeDevice(device); });
    deviceBrowser_->start();
}

void ScanFromICWindowController::wearTheme()
{
    // Set on the dialog, the palette passes down to every child widget that has no palette of its
    // own.
    window_->setPalette(themepalette::paletteOfCurrentTheme());
}

void ScanFromICWindowController::beginSheedWithWindow(QWidget *window, CompletedBlock completed)
{
    // A null completion keeps the one from an earlier opening.
    if (completed)
        completedBlock_ = std::move(completed);
    if (window) {
        // With a parent window, the dialog becomes a sheet modal to that window; without one, it
        // opens as a free dialog.
        window_->setParent(window, Qt::Sheet);
        window_->setWindowModality(Qt::WindowModal);
    }
    window_->open();
}

void ScanFromICWindowController::endSheet()
{
    // Only once a scanner's controls show is there a scan to cancel and a session to close.
    if (deviceView_ && deviceView_->scannerDevice()) {
        deviceView_->cancel();
        deviceView_->scannerDevice()->requestCloseSession();
    }
    deviceBrowser_->stop();
    // Accepted, so the rejected handler does not close the session a second time.
    window_->done(QDialog::Accepted);
}

void ScanFromICWindowController::addDevice(ICDevice *device)
{
    // The row is a child of the list's content widget, so deleting that widget would delete the
    // rows with it.
    auto *item = new ScannerViewItem(device, viewChooseScanner_);
    devices_.append(item);
    layoutItems();
    // The list is never empty right after an append, so this always asks for the chooser;
    // showChooser declines once a scanner is picked.
    showChooser(!devices_.isEmpty());
}

void ScanFromICWindowController::removeDevice(ICDevice *device)
{
    // Removes only the first row of that device.
    for (qsizetype i = 0; i < devices_.size(); ++i) {
        if (devices_[i]->device() != device)
            continue;
        delete devices_.takeAt(i);
        break;
    }
    // The rest close up, and a scanner that went away is no longer offered.
    layoutItems();
    // The controls let go of a scanner that went away, so nothing drives a device that no longer
    // exists.
    if (deviceView_ && deviceView_->scannerDevice() == device)
        deviceView_->setScannerDevice(nullptr);
}

void ScanFromICWindowController::layoutItems()
{
    // The visible height goes to the layout together with the row count, so the rows are laid out
    // for the space actually shown.
    const double visible = viewScannerParnentView_->viewport()->height();
    const ScannerListLayout layout = ScannerListLayout::of(int(devices_.size()), visible);
    // The layout is y up; the list is flipped once, here.
    const auto flipped = [&layout](const QRectF &r) {
        // With content 300 high, a row at y 0 and 60 high lands at top 240: the layout's lowest
        // row is the widget's bottom row.
        return QRectF(r.x(), layout.content.height() - r.y() - r.height(), r.width(), r.height()).toRect();
    };
    viewChooseScanner_->resize(int(layout.content.width()), int(layout.content.height()));
    for (qsizetype i = 0; i < devices_.size(); ++i) {
        // One layout rectangle per row, by index.
        devices_[i]->setGeometry(flipped(layout.items[i]));
        devices_[i]->show();
    }
}

void ScanFromICWindowController::showChooser(bool show)
{
    // The chooser goes in once, and never after a scanner's controls exist.
    if (show && viewChooose_->parentWidget() != contentView_ && !deviceView_) {
        viewChooose_->setParent(contentView_);
        viewChooose_->move(
            (contentView_->width() - viewChooose_->width()) / 2, (contentView_->height() - viewChooose_->height()) / 2);
        viewChooose_->show();
        // The busy bar hides for good once there is a list to choose from.
        viewProgress_->hide();
    } else if (!show && viewChooose_->parentWidget() == contentView_) {
        viewChooose_->hide();
        // Unparented, it is no longer deleted with the dialog; the destructor deletes it itself.
        viewChooose_->setParent(nullptr);
    }
}

void ScanFromICWindowController::onScannerItemDown(ICDevice *device)
{
    // Every sheet hears every click; it heeds only those on its own items.
    const bool own = std::any_of(
        devices_.begin(), devices_.end(), [device](ScannerViewItem *item) { return item->device() == device; });
    // Clicks from another sheet's rows, or from a device already gone, change nothing.
    if (!device || !own)
        return;
    if (viewChooose_->parentWidget() == contentView_) {
        viewChooose_->hide();
        viewChooose_->setParent(nullptr);
    }
    viewProgress_->hide();
    txtDeviceName_->setText(device->name());
    const QIcon icon = device->icon();
    if (!icon.isNull())
        imgDeviceIcon_->setPixmap(icon.pixmap(32, 32));
    // The strip goes in once and spans the content area's width.
    if (viewInfo_->parentWidget() != contentView_) {
        viewInfo_->setParent(contentView_);
        viewInfo_->setGeometry(0, 0, contentView_->width(), kInfoHeight);
        viewInfo_->show();
    }
    // The controls are made once; picking another scanner later only changes the device they
    // drive.
    if (!deviceView_) {
        deviceView_ = new IKScannerDeviceView(contentView_);
        // The scanner's settings show; its driver's low-level options wait
        // behind the view's own toggle until the user asks for them.
        deviceView_->setDisplayMode(IKScannerDeviceView::Simple);
        // The scanner's Cancel stops a scan and Done ends the sheet: the
        // sheet's own Cancel would stand as a second one under it.
        cancel_->hide();
        deviceView_->setGeometry(0, kInfoHeight, contentView_->width(), contentView_->height() - kInfoHeight);
        connect(deviceView_, &IKScannerDeviceView::didScanToURL, this, &ScanFromICWindowController::deviceDidScan);
        deviceView_->show();
    }
    // The cast gives null for a device that is no scanner, which leaves the view with no device.
    deviceView_->setScannerDevice(qobject_cast<ICScannerDevice *>(device));
}

void ScanFromICWindowController::deviceDidScan(const QString &, const QImage &image)
{
    // The path is ignored; with no completion the scanned page is dropped.
    if (completedBlock_)
        completedBlock_(kScanned, image);
}

bool ScanFromICWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == contentView_ && event->type() == QEvent::Resize) {
        const QSize size = contentView_->size();
        viewProgress_->move((size.width() - viewProgress_->width()) / 2, (size.height() - viewProgress_->height()) / 2);
        if (viewChooose_->parentWidget() == contentView_)
            viewChooose_->move(
                (size.width() - viewChooose_->width()) / 2, (size.height() - viewChooose_->height()) / 2);
        if (viewInfo_->parentWidget() == contentView_)
            viewInfo_->setGeometry(0, 0, size.width(), kInfoHeight);
        if (deviceView_)
            deviceView_->setGeometry(0, kInfoHeight, size.width(), size.height() - kInfoHeight);
        // A resize can change the viewport height the row layout depends on.
        layoutItems();
    }
    // The event is passed on, not consumed, so the content area still handles its own resize.
    return QObject::eventFilter(watched, event);
}
