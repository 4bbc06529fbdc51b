/*
 * Builds a sheet page with Cancel, Move and Copy, then hands the chosen work to the base sheet's
 * file worker. copyFilesWithSheedWindow stores the source paths and completion block and shows the
 * sheet. Move sets move mode and takes the Copy path, where a SafeBoxMove, when one was set,
 * drives the worker instead of a plain copy. After the work the base class shows its alerts, and a
 * full SafeBox adds one more window-modal warning.
 */
#include "safebox/CopyFileToSafeBoxWindowController.h"

#include "platform/foundation/Bundle.h"
#include "safebox/SafeBoxForms.h"
#include "safebox/SafeBoxMove.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

using namespace safeboxforms;
using platform::localized;

namespace {

constexpr int kSheetWidth = 420;

} // namespace

CopyFileToSafeBoxWindowController::CopyFileToSafeBoxWindowController(const QString &imagePath, QWidget *parent)
    : SafeBoxWorkSheet(imagePath, {}, parent)
{
    setAccessibleName(localized(QStringLiteral("Copy to SafeBox")));
    choiceView = makePage(localized(QStringLiteral("Copy or move")), kSheetWidth);
    addTitle(choiceView, localized(QStringLiteral("Put the documents into the SafeBox")));
    addText(choiceView,
        localized(QStringLiteral("Copy leaves the documents in the library as well. Move takes them out of the "
                                 "library: only the SafeBox keeps them.")));
    QBoxLayout *row = addButtonRow(choiceView);
    btnCancel = addButton(row, localized(QStringLiteral("Cancel")));
    btnMove = addButton(row, localized(QStringLiteral("Move")));
    btnCopy = addButton(row, localized(QStringLiteral("Copy")));
    // Return chooses Copy, the choice that leaves the library untouched.
    btnCopy->setDefault(true);
    connect(btnCancel, &QPushButton::clicked, this, [this] { endSheet(Rejected); });
    // btnCancelWork comes from the base sheet and cancels the running work.
    connect(btnCancelWork, &QPushButton::clicked, this, &CopyFileToSafeBoxWindowController::btnCancelCopying);
    connect(btnMove, &QPushButton::clicked, this, &CopyFileToSafeBoxWindowController::btnMove_clicked);
    connect(btnCopy, &QPushButton::clicked, this, &CopyFileToSafeBoxWindowController::btnCopy_clicked);
    addPage(choiceView);
    showPage(choiceView);
}

void CopyFileToSafeBoxWindowController::copyFilesWithSheedWindow(
    QWidget *window, const QStringList &sourceFiles, WorkCompletedBlock completed)
{
    sourceFiles_ = sourceFiles;
    setCompletedBlock(std::move(completed));
    beginSheetOn(window, {});
}

void CopyFileToSafeBoxWindowController::btnMove_clicked()
{
    // Set before the shared path runs and never cleared, so the completion block can read
    // isMoveMode afterwards.
    isMoveMode_ = true;
    btnCopy_clicked();
}

void CopyFileToSafeBoxWindowController::btnCopy_clicked()
{
    // The worker is made for as many items as there are source files, whether they are copied or
    // moved.
    const std::shared_ptr<SafeBoxFileWorker> worker = startWork(int(sourceFiles_.size()));
    // Without a move set, Move still reaches the worker's copyFiles, with the move flag true.
    if (isMoveMode_ && move_)
        move_->start(worker, progressBlock(), completedBlock());
    else
        worker->copyFiles(sourceFiles_, isMoveMode_, progressBlock(), completedBlock());
}

void CopyFileToSafeBoxWindowController::showAlerts(const SafeBoxFileWorker::Result &result)
{
    // The base alerts come first; a full SafeBox adds its own warning on top.
    SafeBoxWorkSheet::showAlerts(result);
    if (!result.spaceRanOut)
        return;
    // The title names the trouble in a few words; the message says it whole.
    auto *alert = new QMessageBox(QMessageBox::Warning, localized(QStringLiteral("SafeBox Full")),
        localized(QStringLiteral("Not enough free space to process this action.")), QMessageBox::Ok, parentWidget());
    alert->setInformativeText(localized(QStringLiteral("Please go to SafeBox Setting to resize the space volume.")));
    // The alert deletes itself on close; open() returns at once, blocking only the parent window.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}

void CopyFileToSafeBoxWindowController::btnCancelCopying()
{
    cancel();
}
