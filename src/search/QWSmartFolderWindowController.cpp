/*
 * Runs the smart-folder sheet: a name field, an all/any pop-up, a scrolling rule list and
 * Cancel/OK. A caller loads rules with setSmartData and setTitle, then opens the sheet with
 * beginSheedWithWindow and a completion block. When the rule list changes height, it calls back
 * through the delegate method, which resizes the sheet within the screen and lays the controls out
 * again. Any end of the dialog reaches windowDidEnd, which hands the archived rules and the name
 * to the block on acceptance. Control frames are written in y-up points, measured down from the
 * sheet's top edge.
 */
#include "search/QWSmartFolderWindowController.h"

#include "controls/ControlSupport.h"
#include "controls/INAppStoreWindow.h"
#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"
#include "search/QWSmartRowEditor.h"
#include "search/SmartFolderGeometry.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>

using platform::localized;
using namespace smartgeometry;

namespace {

// Inset from the sheet's left and right edges, also used as the base of the x offsets.
constexpr qreal kMargin = 20;

} // namespace

QWSmartFolderWindowController::QWSmartFolderWindowController(QWidget *parent)
    : QDialog(parent)
{
    // The dialog deletes itself once closed, so no pointer to it should be kept past the
    // completion block.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(localized(QStringLiteral("Smart Folder")));
    setAccessibleName(localized(QStringLiteral("Smart Folder")));
    resize(int(kSheetWidth), int(kOneRowSheetHeight));
    // Controls must exist before layoutControls positions them.
    buildControls();
    layoutControls();
    // finished fires for OK, Cancel, Escape and closing the window alike.
    connect(this, &QDialog::finished, this, &QWSmartFolderWindowController::windowDidEnd);
}

void QWSmartFolderWindowController::buildControls()
{
    nameLabel_ = new QLabel(localized(QStringLiteral("Smart Folder Name:")), this);
    txtSmartName_ = new QLineEdit(this);
    txtSmartName_->setAccessibleName(localized(QStringLiteral("Smart folder name")));
    nameLabel_->setBuddy(txtSmartName_);
    matchLabel_ = new QLabel(localized(QStringLiteral("Match")), this);
    checkBoxBtn_ = new QComboBox(this);
    // Item data 0 and 1 are read back in btnChangeClick; 1 means "any".
    checkBoxBtn_->addItem(localized(QStringLiteral("all")), 0);
    checkBoxBtn_->addItem(localized(QStringLiteral("any")), 1);
    checkBoxBtn_->setAccessibleName(localized(QStringLiteral("Match all or any of the rules")));
    matchTailLabel_ = new QLabel(localized(QStringLiteral("of the following rules:")), this);
    listScroller_ = new QScrollArea(this);
    listScroller_->setFrameShape(QFrame::NoFrame);
    // Tab goes from the all/any pop-up straight into the first rule.
    listScroller_->setFocusPolicy(Qt::NoFocus);
    listScroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rule view keeps the height layoutRows gives it, so the scroller scrolls once the list is
    // taller than its frame.
    listScroller_->setWidgetResizable(false);
    smartFolderView_ = new QWSmartFolderView(QRect(0, 0, int(kListWidth), int(kOneRowListHeight)));
    // Height changes of the list arrive in updateSmartFolderViewHeightAddHeight.
    smartFolderView_->setDelegate(this);
    // Rows are replaced on each change, so the whole Tab order is rebuilt after every layout.
    connect(smartFolderView_, &QWSmartFolderView::rowsLaidOut, this, &QWSmartFolderWindowController::chainFocus);
    smartFolderView_->setAccessibleName(localized(QStringLiteral("Rules")));
    listScroller_->setWidget(smartFolderView_);
    noticeLabel_ = new QLabel(this);
    noticeLabel_->hide();
    btnCancel_ = new QPushButton(localized(QStringLiteral("Cancel")), this);
    btnOK_ = new QPushButton(localized(QStringLiteral("OK")), this);
    btnOK_->setDefault(true);
    // OK stays disabled until the name is non-empty; the lambda below keeps it in step with
    // typing.
    btnOK_->setEnabled(false);
    connect(btnOK_, &QPushButton::clicked, this, &QWSmartFolderWindowController::btnOKClick);
    connect(btnCancel_, &QPushButton::clicked, this, &QWSmartFolderWindowController::btnCancelClick);
    connect(txtSmartName_, &QLineEdit::textChanged, this,
        [this](const QString &name) { btnOK_->setEnabled(!name.isEmpty()); });
    // activated fires only on a user choice, not on setCurrentIndex, so setSmartData also sets
    // isAnd itself.
    connect(checkBoxBtn_, &QComboBox::activated, this, &QWSmartFolderWindowController::btnChangeClick);
}

void QWSmartFolderWindowController::btnOKClick()
{
    // 1 is QDialog::Accepted, which windowDidEnd checks.
    done(1);
}

// Escape and the window's close end the sheet as Cancel does.
void QWSmartFolderWindowController::btnCancelClick()
{
    done(0);
}

void QWSmartFolderWindowController::btnChangeClick()
{
    // Any data other than 1 means "all".
    smartFolderView_->setIsAnd(checkBoxBtn_->currentData().toInt() != 1);
}

void QWSmartFolderWindowController::layoutControls()
{
    const qreal sheetHeight = height();
    // The controls' frames in y-up points, flipped once here.
    const auto place = [sheetHeight](QWidget *control, const QRectF &frame) {
        control->setGeometry(controls::flipped(frame, sheetHeight).toRect());
    };
    // y values are measured down from the top edge, so the upper controls stay fixed as the sheet
    // grows.
    const qreal top = sheetHeight;
    place(nameLabel_, {kMargin, top - 36, 140, 22});
    place(txtSmartName_, {kMargin + 144, top - 36, kSheetWidth - 2 * kMargin - 144, 22});
    place(matchLabel_, {kMargin, top - 62, 50, 22});
    place(checkBoxBtn_, {kMargin + 54, top - 64, 80, 26});
    place(matchTailLabel_, {kMargin + 140, top - 62, 240, 22});
    // The list gets at least one row's height, otherwise the sheet's space between the upper
    // controls and the buttons.
    const qreal shown = std::max(kOneRowListHeight, sheetHeight - kSpaceAboveList - kSpaceBelowList);
    // The list shows at its full height unless it is taller than that space. For example, a
    // 300-point list in 200 points of space gets a 200-point scroller, widened by 16 for the
    // scroll bar.
    const qreal listHeight = std::min(qreal(smartFolderView_->height()), shown);
    const QRectF list = listFrameInSheet(sheetHeight, listHeight);
    // The scroll bar, when one is needed, stands beside the rules.
    place(listScroller_,
        {list.x(), list.y(), list.width() + (listHeight < smartFolderView_->height() ? 16 : 0), list.height()});
    place(noticeLabel_, {kMargin, 14, kSheetWidth - 2 * kMargin - 200, 24});
    // The buttons are anchored 12 points above the bottom edge, with OK at the right and Cancel
    // beside it.
    place(btnOK_, {kSheetWidth - kMargin - 90, 12, 90, 28});
    place(btnCancel_, {kSheetWidth - kMargin - 190, 12, 90, 28});
}

void QWSmartFolderWindowController::chainFocus()
{
    // Tab order: name, all/any pop-up, every rule control top to bottom, Cancel, then OK.
    const QList<QWidget *> chain = QList<QWidget *> {txtSmartName_, checkBoxBtn_} + smartFolderView_->focusChain()
        + QList<QWidget *> {btnCancel_, btnOK_};
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

void QWSmartFolderWindowController::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Every position derives from the height, so each resize needs a fresh layout.
    layoutControls();
}

void QWSmartFolderWindowController::beginSheedWithWindow(QWidget *window, CompletedBlock completedBlock)
{
    // A null block leaves any block given earlier in place.
    if (completedBlock)
        completedBlock_ = std::move(completedBlock);
    if (window)
        setParent(window->window(), Qt::Dialog);
    setWindowModality(Qt::WindowModal);
    // With window modality, open returns at once; the result arrives later through finished.
    open();
    // Only an INAppStoreWindow positions the sheet itself; other windows leave placement to Qt.
    if (auto *parentWindow = dynamic_cast<INAppStoreWindow *>(window ? window->window() : nullptr))
        parentWindow->positionSheet(this);
    txtSmartName_->setFocus(Qt::OtherFocusReason);
    txtSmartName_->selectAll();
}

// The name comes chosen, whether it is set before the sheet opens or after:
// what the user types replaces it.
void QWSmartFolderWindowController::showName(const QString &name)
{
    txtSmartName_->setText(name);
    txtSmartName_->selectAll();
}

void QWSmartFolderWindowController::startNewFolder()
{
    showName(localized(QStringLiteral("untitled smart folder")));
    // A new folder starts with a single Collection rule.
    smartFolderView_->addRowByType(smartrules::CollectionEditor, QStringLiteral("Collection"));
}

void QWSmartFolderWindowController::setSmartData(const QByteArray &archive)
{
    // A null archive means a new folder; an unreadable one also starts fresh, but logs why and
    // shows the notice.
    if (archive.isNull()) {
        startNewFolder();
        return;
    }
    SmartFolderData data;
    QString error;
    if (!SmartFolderData::fromArchivedData(archive, &data, &error)) {
        LogMessage(QStringLiteral("SmartFolder"), 0, QStringLiteral("smart-folder rules not read: %@"), error);
        startNewFolder();
        noticeLabel_->setText(localized(QStringLiteral("The rules of this smart folder could not be read.")));
        noticeLabel_->show();
        return;
    }
    // Index 0 is "all", matching the items added in buildControls.
    checkBoxBtn_->setCurrentIndex(data.Operation ? 0 : 1);
    smartFolderView_->setIsAnd(data.Operation);
    smartFolderView_->setSmartData(data);
    // Stored data with no rules still opens with one Collection row, so the list is never empty.
    if (smartFolderView_->rowEditors().isEmpty())
        smartFolderView_->addRowByType(smartrules::CollectionEditor, QStringLiteral("Collection"));
}

void QWSmartFolderWindowController::setTitle(const QString &title)
{
    // A null title is ignored; an empty but non-null one still replaces the name.
    if (title.isNull())
        return;
    title_ = title;
    showName(title);
}

QString QWSmartFolderWindowController::title() const
{
    // The field's text, so any edit the user made counts, not the title that was set.
    return txtSmartName_->text();
}

QByteArray QWSmartFolderWindowController::smartData() const
{
    QString error;
    const QByteArray archive = smartFolderView_->smartData().archivedData(&error);
    // An empty archive is logged but still returned to the caller.
    if (archive.isEmpty())
        LogMessage(QStringLiteral("SmartFolder"), 0, QStringLiteral("smart-folder rules not archived: %@"), error);
    return archive;
}

qreal QWSmartFolderWindowController::availableHeight() const
{
    const QScreen *shown = screen();
    // Without a screen there is no room to measure, so 0 is returned.
    if (!shown)
        return 0;
    const QRect available = shown->availableGeometry();
    const int frameTop = frameGeometry().top();
    const int chrome = frameGeometry().height() - geometry().height();
    // A visible sheet is measured from its own top, clamped to the available area; a hidden one
    // from the top of the available area.
    const int top = isVisible() ? std::max(frameTop, available.top()) : available.top();
    // QRect::bottom is inclusive, hence +1. Example: available top 25, bottom 1079, hidden sheet,
    // 28 points of frame: 1080 - 25 - 28 = 1027.
    return qreal(available.bottom() + 1 - top - chrome);
}

void QWSmartFolderWindowController::updateSmartFolderViewHeightAddHeight(qreal listHeight, qreal delta)
{
    if (!sheetFollowsListChange(listHeight, delta))
        return;
    // Resizing keeps the top edge: only the height changes.
    resize(width(), int(sheetHeightWithin(listHeight, availableHeight())));
    layoutControls();
}

void QWSmartFolderWindowController::windowDidEnd(int returnCode)
{
    if (!completedBlock_)
        return;
    // The block is cleared before it runs, so a second finished signal cannot call it twice.
    const CompletedBlock block = std::exchange(completedBlock_, nullptr);
    // On acceptance the block gets 1, the archived rules and the name; otherwise the return code
    // with an empty archive and name.
    if (returnCode == QDialog::Accepted)
        block(1, smartData(), title());
    else
        block(returnCode, QByteArray(), QString());
}
