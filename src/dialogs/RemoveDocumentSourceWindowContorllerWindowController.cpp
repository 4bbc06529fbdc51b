/*
 * Shows a sheet asking whether to remove a document source folder from the library. The caller
 * passes the path, the title, the parent window and a completion to
 * removeSourceWithPathTitleSheedWindowCompletedBlock, which fills in the question and opens the
 * sheet. Remove swaps the buttons for a busy bar and a disabled "Removing..." button, lets them
 * paint, then runs DocumentSourceRemoval::remove and closes with 1. Cancel closes with 0. Every
 * close goes through QDialog::finished into alertDidEndReturnCode, which calls the completion with
 * true only for result 1.
 */
#include "dialogs/RemoveDocumentSourceWindowContorllerWindowController.h"

#include "dialogs/DialogSheet.h"
#include "dialogs/DocumentSourceRemoval.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using platform::localized;

RemoveDocumentSourceWindowContorllerWindowController::RemoveDocumentSourceWindowContorllerWindowController()
{
    setWindowTitle(localized(QStringLiteral("Remove Document Source")));
    setAccessibleName(windowTitle());
    txtHint_ = new QLabel(this);
    txtHint_->setWordWrap(true);
    txtHint_->setMinimumWidth(360);
    // The question names the folder as the library does; this line says
    // what the user fears to lose is safe.
    txtDetail_ = new QLabel(
        localized(QStringLiteral("The folder and its files stay where they are on disk; only their documents leave "
                                 "the library.")),
        this);
    txtDetail_->setWordWrap(true);
    progressIndicator_ = new QProgressBar(this);
    // A 0..0 range draws an indeterminate busy bar; it stays hidden until Remove is pressed.
    progressIndicator_->setRange(0, 0);
    progressIndicator_->setTextVisible(false);
    progressIndicator_->setAccessibleName(localized(QStringLiteral("Removing")));
    progressIndicator_->hide();
    btnRemove_ = new QPushButton(localized(QStringLiteral("Remove")), this);
    btnCancel_ = new QPushButton(localized(QStringLiteral("Cancel")), this);
    // This disabled button replaces Remove and Cancel while the removal runs, so neither can be
    // pressed twice.
    btnRemoving_ = new QPushButton(localized(QStringLiteral("Removing...")), this);
    btnRemoving_->setEnabled(false);
    btnRemoving_->hide();
    // Return must not remove by accident: the safe answer is the default.
    btnCancel_->setDefault(true);
    connect(btnRemove_, &QPushButton::clicked, this, &RemoveDocumentSourceWindowContorllerWindowController::btnRemove);
    connect(btnCancel_, &QPushButton::clicked, this, &RemoveDocumentSourceWindowContorllerWindowController::btnCancel);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(progressIndicator_, 1);
    buttons->addStretch();
    buttons->addWidget(btnCancel_);
    buttons->addWidget(btnRemove_);
    buttons->addWidget(btnRemoving_);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(16);
    layout->addWidget(txtHint_);
    layout->addWidget(txtDetail_);
    layout->addLayout(buttons);
    connect(
        this, &QDialog::finished, this, &RemoveDocumentSourceWindowContorllerWindowController::alertDidEndReturnCode);
}

void RemoveDocumentSourceWindowContorllerWindowController::removeSourceWithPathTitleSheedWindowCompletedBlock(
    const QString &path, const QString &title, QWidget *window, CompletedBlock completed)
{
    folderPath_ = path;
    folderTitle_ = title;
    completedBlock_ = std::move(completed);
    // question() reads folderTitle_, so the title must be stored first.
    txtHint_->setText(question());
    dialogsheet::begin(this, window);
}

QString RemoveDocumentSourceWindowContorllerWindowController::question() const
{
    return platform::format(
        localized(QStringLiteral("Do you want to remove the Document Source \"%@\"?")), folderTitle_);
}

QString RemoveDocumentSourceWindowContorllerWindowController::detail() const
{
    return txtDetail_->text();
}

void RemoveDocumentSourceWindowContorllerWindowController::btnRemove()
{
    progressIndicator_->show();
    btnRemove_->hide();
    btnCancel_->hide();
    btnRemoving_->show();
    // The removal runs on the library's main context; the indicator is drawn
    // before it starts.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The removal runs inside the click on the calling thread, so the sheet stays open until it
    // returns.
    DocumentSourceRemoval::remove(folderPath_);
    done(1);
}

void RemoveDocumentSourceWindowContorllerWindowController::btnCancel()
{
    done(0);
}

void RemoveDocumentSourceWindowContorllerWindowController::alertDidEndReturnCode(int returnCode)
{
    // ended_ lets the completion run only on the first finished signal.
    if (ended_)
        return;
    ended_ = true;
    progressIndicator_->hide();
    // Only btnRemove closes with 1; Cancel, Escape or any other close reports false.
    if (completedBlock_)
        completedBlock_(returnCode == 1);
}
