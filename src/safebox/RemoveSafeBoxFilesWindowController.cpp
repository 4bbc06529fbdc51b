/*
 * Shows a sheet asking whether to delete SafeBox files and, once the user confirms, runs the
 * deletion on its base sheet's progress page. The caller passes the files and a completion
 * callback through removeFilesWithSheedWindow, which opens the sheet. Delete hands both to the
 * worker that startWork returns, and Cancel on the progress page cancels that work.
 */
#include "safebox/RemoveSafeBoxFilesWindowController.h"

#include "platform/foundation/Bundle.h"
#include "safebox/SafeBoxForms.h"

#include <QPushButton>

using namespace safeboxforms;
using platform::localized;

namespace {

constexpr int kSheetWidth = 420;

} // namespace

RemoveSafeBoxFilesWindowController::RemoveSafeBoxFilesWindowController(
    const QString &imagePath, const QString &safeBoxFolder, QWidget *parent)
    : SafeBoxWorkSheet(imagePath, safeBoxFolder, parent)
{
    setAccessibleName(localized(QStringLiteral("Delete from SafeBox")));
    choiceView = makePage(localized(QStringLiteral("Delete")), kSheetWidth);
    addTitle(choiceView, localized(QStringLiteral("Delete the selected files from the SafeBox?")));
    addText(choiceView, localized(QStringLiteral("They are deleted for good: the SafeBox has no Trash.")));
    QBoxLayout *row = addButtonRow(choiceView);
    btnCancel = addButton(row, localized(QStringLiteral("Cancel")));
    btnRemove = addButton(row, localized(QStringLiteral("Delete")));
    // Cancel is the default button, not Delete, so pressing Return never deletes files for good.
    btnCancel->setDefault(true);
    connect(btnCancel, &QPushButton::clicked, this, [this] { endSheet(Rejected); });
    connect(btnCancelWork, &QPushButton::clicked, this, &RemoveSafeBoxFilesWindowController::btnCancelRemoving);
    connect(btnRemove, &QPushButton::clicked, this, &RemoveSafeBoxFilesWindowController::btnRemove_clicked);
    addPage(choiceView);
    showPage(choiceView);
}

void RemoveSafeBoxFilesWindowController::removeFilesWithSheedWindow(
    QWidget *window, const QList<SafeBoxFileWorker::Removal> &sourceFiles, WorkCompletedBlock completed)
{
    sourceFiles_ = sourceFiles;
    setCompletedBlock(std::move(completed));
    beginSheetOn(window, {});
}

void RemoveSafeBoxFilesWindowController::btnRemove_clicked()
{
    // The file count sizes the progress, and the worker reports back through the base sheet's
    // progress and completion blocks.
    startWork(int(sourceFiles_.size()))->removeFiles(sourceFiles_, progressBlock(), completedBlock());
}

void RemoveSafeBoxFilesWindowController::btnCancelRemoving()
{
    cancel();
}
