/*
 * Builds the document sources pane: an iCloud header row whose Manage button opens
 * SourceiCloudSetupWindowController, followed by one SourceItemViewController row per cloud drive.
 * The iCloud window lists cloud containers with the same row type. Each row reads its connected
 * folders from documentsources and shows one of three states: connected (path and Disconnect),
 * folder missing (Not found and Connect), or not connected. Connect asks for a folder through a
 * file dialog, or through a chooser installed by setFolderChooser, then posts the new folder after
 * a delay. Disconnect opens the removal sheet, and only a confirmed removal posts the folder's
 * removal and resets the row. Rows report these changes through their connected and disconnected
 * signals.
 */
#include "dialogs/SourceSetupViewController.h"

#include "controls/ChooserColumns.h"
#include "dialogs/DialogSheet.h"
#include "dialogs/DialogsSettings.h"
#include "dialogs/RemoveDocumentSourceWindowContorllerWindowController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Tied.h"
#include "support/Utilities.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

using platform::localized;
using namespace std::chrono_literals;

namespace {

// A function-local static shared by every row; it stays empty until setFolderChooser installs one.
std::function<QString(QWidget *, const QString &, const QString &)> &folderChooser()
{
    static std::function<QString(QWidget *, const QString &, const QString &)> chooser;
    return chooser;
}

QString chooseFolder(QWidget *window, const QString &message, const QString &start)
{
    // An installed chooser replaces the file dialog completely, including its window-modal
    // handling.
    if (folderChooser())
        return folderChooser()(window, message, start);
    QFileDialog dialog(window, message, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, localized(QStringLiteral("Connect Folder")));
    choosercolumns::fitDetailColumns(&dialog);
    dialog.setWindowModality(Qt::WindowModal);
    // Returns an empty string when the dialog is cancelled or nothing is selected; btnConnectClick
    // treats empty as no choice.
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

// Rows alternate between the two backgrounds of lists in the current palette.
void stackRows(QVBoxLayout *layout, const std::vector<SourceItemViewController *> &rows, int firstAlternate)
{
    for (size_t index = 0; index < rows.size(); ++index) {
        // With firstAlternate 0, rows 0, 2, 4… get AlternateBase; with 1, rows 1, 3… get it, and
        // the first row gets Base.
        const bool alternate = int(index % 2) == firstAlternate;
        rows[index]->setBgColor(rows[index]->palette().color(alternate ? QPalette::AlternateBase : QPalette::Base));
        layout->addWidget(rows[index]);
    }
}

} // namespace

SourceItemDisconnectButton::SourceItemDisconnectButton(QWidget *parent)
    : QAbstractButton(parent)
    , normalImage_(documentsources::bundleIcon(QStringLiteral("btn_Connected"), QStringLiteral("emblem-default")))
    , mouseOverImage_(documentsources::bundleIcon(QStringLiteral("btn_Disconnect"), QStringLiteral("process-stop")))
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(localized(QStringLiteral("Disconnect")));
    setToolTip(accessibleName());
}

void SourceItemDisconnectButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Hover or keyboard focus shows the Disconnect icon and text; only hover changes the text
    // colour to Highlight.
    const QIcon &image = bMouseIn_ || hasFocus() ? mouseOverImage_ : normalImage_;
    // The icon sits in a square of side height() at the left, inset 3 px; the text starts 2 px to
    // its right.
    const QRect square(0, 0, height(), height());
    image.paint(&painter, square.adjusted(3, 3, -3, -3));
    painter.setPen(palette().color(bMouseIn_ ? QPalette::Highlight : QPalette::WindowText));
    painter.drawText(rect().adjusted(height() + 2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
        bMouseIn_ || hasFocus() ? localized(QStringLiteral("Disconnect")) : localized(QStringLiteral("Connected")));
}

void SourceItemDisconnectButton::enterEvent(QEnterEvent *)
{
    bMouseIn_ = true;
    update();
}

void SourceItemDisconnectButton::leaveEvent(QEvent *)
{
    bMouseIn_ = false;
    update();
}

void SourceItemDisconnectButton::mousePressEvent(QMouseEvent *)
{
    // Emits clicked on press, without waiting for release, and bypasses QAbstractButton's own
    // press handling.
    emit clicked();
}

void SourceItemDisconnectButton::keyPressEvent(QKeyEvent *event)
{
    // Space, Return and Enter click; other keys, such as focus movement, go to the base class.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        emit clicked();
    else
        QAbstractButton::keyPressEvent(event);
}

SourceItemViewController::SourceItemViewController(documentsources::Source source, QWidget *parent)
    : QWidget(parent)
    , source_(std::move(source))
{
    // Height 52 matches the iCloud header row of the pane, so the rows line up with it.
    setFixedHeight(52);
    setAccessibleName(source_.title);
    iconView_ = new QLabel;
    iconView_->setFixedSize(32, 32);
    iconView_->setPixmap(documentsources::bundleIcon(source_.iconName, QStringLiteral("folder-remote"))
                             .pixmap(QSize(32, 32), devicePixelRatioF()));
    txtTitle_ = new QLabel(source_.title);
    QFont bold = txtTitle_->font();
    bold.setBold(true);
    txtTitle_->setFont(bold);
    pathControl_ = new QLabel;
    pathControl_->setTextFormat(Qt::PlainText);
    txtNotFound_ = new QLabel(localized(QStringLiteral("Folder not found")));
    btnConnect_ = new QPushButton(localized(QStringLiteral("Connect...")));
    btnConnect_->setAccessibleName(platform::format(localized(QStringLiteral("Connect %@")), source_.title));
    btnDisconnect_ = new SourceItemDisconnectButton;
    connect(btnConnect_, &QPushButton::clicked, this, &SourceItemViewController::btnConnectClick);
    connect(btnDisconnect_, &QAbstractButton::clicked, this, &SourceItemViewController::onDisconnectClick);
    auto *text = new QVBoxLayout;
    text->setSpacing(0);
    text->addWidget(txtTitle_);
    text->addWidget(pathControl_);
    text->addWidget(txtNotFound_);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->addWidget(iconView_);
    layout->addLayout(text, 1);
    layout->addWidget(btnConnect_);
    layout->addWidget(btnDisconnect_);
    // load shows and hides the child widgets, so it must run after all of them are created.
    load();
}

void SourceItemViewController::setFolderChooser(
    std::function<QString(QWidget *, const QString &, const QString &)> chooser)
{
    // Writes the shared static, so the change applies to every row, existing or later.
    folderChooser() = std::move(chooser);
}

void SourceItemViewController::setBgColor(const QColor &color)
{
    bgColor_ = color;
    update();
}

void SourceItemViewController::paintEvent(QPaintEvent *)
{
    // Before setBgColor nothing is painted; after it, the row fills and draws a 1 px bottom rule
    // at y = height − 0.5 so the line is crisp.
    if (!bgColor_.isValid())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), bgColor_);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

void SourceItemViewController::load()
{
    // Only the last connected folder decides the row's state.
    const QStringList folders = documentsources::connectedFolders(source_);
    if (folders.isEmpty()) {
        showUnconnected();
        return;
    }
    const QString folder = folders.last();
    if (QFileInfo(folder).isDir()) {
        showConnected(folder);
        return;
    }
    // The folder is still recorded but is no longer a directory: the row shows Not found with
    // Connect enabled so it can be reconnected.
    pathControl_->hide();
    txtNotFound_->show();
    btnConnect_->show();
    btnConnect_->setEnabled(true);
    btnDisconnect_->hide();
}

void SourceItemViewController::showConnected(const QString &folder)
{
    indexFolderPath_ = folder;
    // A cloud container shows no path, only its title.
    pathControl_->setText(source_.isCloudContainer ? QString() : documentsources::shortenedFolder(folder));
    pathControl_->setVisible(!source_.isCloudContainer);
    txtNotFound_->hide();
    btnConnect_->hide();
    btnDisconnect_->show();
}

// Not connected: Connect where the service's folder is there; where it is
// not, a drive may still be connected to a folder chosen elsewhere, while a
// container has no other folder.
void SourceItemViewController::showUnconnected()
{
    const bool present = QFileInfo(source_.defaultFolder).isDir();
    pathControl_->setText(documentsources::shortenedFolder(source_.defaultFolder));
    // Present folder: its path shows (except for containers), Connect is enabled. Absent
    // non-container: Not found shows, Connect stays enabled. Absent container: Not found shows,
    // Connect is disabled.
    pathControl_->setVisible(present && !source_.isCloudContainer);
    txtNotFound_->setVisible(!present);
    btnConnect_->show();
    btnConnect_->setEnabled(present || !source_.isCloudContainer);
    btnDisconnect_->hide();
}

bool SourceItemViewController::showsConnect() const
{
    return !btnConnect_->isHidden();
}

bool SourceItemViewController::showsDisconnect() const
{
    return !btnDisconnect_->isHidden();
}

bool SourceItemViewController::showsNotFound() const
{
    return !txtNotFound_->isHidden();
}

bool SourceItemViewController::connectEnabled() const
{
    return btnConnect_->isEnabled();
}

QString SourceItemViewController::shownFolder() const
{
    // Returns empty while the path is hidden, so callers get what the user sees.
    return pathControl_->isHidden() ? QString() : pathControl_->text();
}

void SourceItemViewController::btnConnectClick()
{
    const QString message = source_.isCloudContainer
        ? localized(QStringLiteral("Please connect your iCloud folder."))
        : platform::format(localized(QStringLiteral("Please connect your %@ folder.")), source_.title);
    // The chooser opens at the source's default folder.
    const QString folder = chooseFolder(window(), message, source_.defaultFolder);
    if (folder.isEmpty())
        return;
    // A service whose folder is already watched is not connected twice.
    if (documentsources::isFolderWatched(source_.defaultFolder))
        return;
    // The connect runs 300 ms after the click, not inside it.
    platform::dispatch::after(300ms, this, [this, folder] { connectFolder(folder); });
}

void SourceItemViewController::connectFolder(const QString &folder)
{
    // The row shows the chosen folder right away, without reading the connected folders again.
    documentsources::postAddIndexFolder(source_, folder);
    showConnected(folder);
    emit connected(folder);
}

void SourceItemViewController::onDisconnectClick()
{
    // A container removes its default folder; other sources remove the folder recorded when they
    // were shown as connected.
    const QString folder = source_.isCloudContainer ? source_.defaultFolder : indexFolderPath_;
    auto *sheet = new RemoveDocumentSourceWindowContorllerWindowController;
    const auto showDisconnected = platform::tied(this, [this, folder] {
        indexFolderPath_.clear();
        showUnconnected();
        emit disconnected(folder);
    });
    // The folder goes even when the pane closed while the sheet was open.
    sheet->removeSourceWithPathTitleSheedWindowCompletedBlock(
        folder, source_.title, window(), [folder, showDisconnected](bool removed) {
            if (!removed)
                return;
            // Reached only on a confirmed removal; the post happens outside showDisconnected, so
            // it does not depend on the row still existing.
            documentsources::postRemoveIndexFolder(folder);
            showDisconnected();
        });
}

SourceSetupViewController::SourceSetupViewController(QWidget *parent)
    : QWidget(parent)
    , homeDir_(RealHomeDirectory())
{
    setAccessibleName(localized(QStringLiteral("Document sources")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    auto *cloud = new QWidget;
    cloud->setFixedHeight(52);
    auto *cloudRow = new QHBoxLayout(cloud);
    cloudRow->setContentsMargins(10, 4, 10, 4);
    auto *cloudIcon = new QLabel;
    cloudIcon->setPixmap(documentsources::bundleIcon(QStringLiteral("iCloud"), QStringLiteral("folder-cloud"))
                             .pixmap(QSize(32, 32), devicePixelRatioF()));
    auto *cloudTitle = new QLabel(localized(QStringLiteral("iCloud")));
    QFont bold = cloudTitle->font();
    bold.setBold(true);
    cloudTitle->setFont(bold);
    auto *manage = new QPushButton(localized(QStringLiteral("Manage...")));
    manage->setAccessibleName(localized(QStringLiteral("Manage iCloud sources")));
    connect(manage, &QPushButton::clicked, this, &SourceSetupViewController::btnManageCloudClick);
    cloudRow->addWidget(cloudIcon);
    cloudRow->addWidget(cloudTitle, 1);
    cloudRow->addWidget(manage);
    layout->addWidget(cloud);
    for (const documentsources::Source &source : documentsources::cloudDrives(homeDir_))
        viewItems_.push_back(new SourceItemViewController(source, this));
    // Starting at 0 gives the first drive row the alternate background, below the header row,
    // which is not painted.
    stackRows(layout, viewItems_, 0);
    layout->addStretch();
}

void SourceSetupViewController::btnManageCloudClick()
{
    // Each click builds a new iCloud window and opens it as a sheet on this pane.
    dialogsheet::begin(new SourceiCloudSetupWindowController(homeDir_), this);
}

SourceiCloudSetupWindowController::SourceiCloudSetupWindowController(const QString &home, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(localized(QStringLiteral("iCloud Sources")));
    setAccessibleName(windowTitle());
    pages_ = new QStackedWidget;
    auto *introduction = new QWidget;
    auto *intro = new QVBoxLayout(introduction);
    auto *text = new QLabel(localized(QStringLiteral(
        "Documents that applications keep in iCloud can be watched in place: connect the folders you want in the "
        "library.")));
    text->setWordWrap(true);
    auto *next = new QPushButton(localized(QStringLiteral("Next")));
    next->setDefault(true);
    connect(next, &QPushButton::clicked, this, &SourceiCloudSetupWindowController::btnNextToSettingClick);
    intro->addWidget(text);
    intro->addStretch();
    auto *introButtons = new QHBoxLayout;
    // The help button appears only when a URL is set; btnHowToSetupClick checks it again before
    // opening it.
    if (!DialogsSettings::iCloudHowToURL().isEmpty()) {
        auto *help = new QPushButton(localized(QStringLiteral("How to Set Up...")));
        connect(help, &QPushButton::clicked, this, &SourceiCloudSetupWindowController::btnHowToSetupClick);
        introButtons->addWidget(help);
    }
    introButtons->addStretch();
    introButtons->addWidget(next);
    intro->addLayout(introButtons);
    auto *setting = new QWidget;
    auto *rows = new QVBoxLayout(setting);
    rows->setContentsMargins(1, 1, 1, 1);
    rows->setSpacing(0);
    for (const documentsources::Source &source : documentsources::cloudContainers(home))
        viewItems_.push_back(new SourceItemViewController(source, setting));
    // Starting at 1 gives the first container row the plain Base background.
    stackRows(rows, viewItems_, 1);
    rows->addStretch();
    pages_->addWidget(introduction);
    pages_->addWidget(setting);
    auto *done = new QPushButton(localized(QStringLiteral("Done")));
    connect(done, &QPushButton::clicked, this, &SourceiCloudSetupWindowController::btnDoneClick);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(done);
    layout->addLayout(bottom);
    setMinimumSize(480, 360);
    // Opens straight on the setting page when any container is already connected; otherwise on the
    // introduction.
    pages_->setCurrentIndex(documentsources::connectedContainerCount() > 0 ? 1 : 0);
}

void SourceiCloudSetupWindowController::btnHowToSetupClick()
{
    const QString howTo = DialogsSettings::iCloudHowToURL();
    if (!howTo.isEmpty())
        QDesktopServices::openUrl(QUrl(howTo));
}

void SourceiCloudSetupWindowController::btnDoneClick()
{
    QDialog::done(1);
}

void SourceiCloudSetupWindowController::btnNextToSettingClick()
{
    pages_->setCurrentIndex(1);
}

bool SourceiCloudSetupWindowController::showsSetting() const
{
    // Page 1 is the setting page, the second page added in the constructor.
    return pages_->currentIndex() == 1;
}
