/*
 * Implements the dialog that asks for the name of the tag several tags merge into. The name
 * field's text changes drive onNameChanged, which enables OK only for a free name and explains
 * when the name is taken. OK and Cancel end the dialog with 1 or 0. The finished signal then
 * passes that code and, after OK, the trimmed name to the stored completion block exactly once.
 */
#include "sidebar/MergeTagsWindowController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"
#include "sidebar/SubSideBarDataSource.h"
#include "sidebar/SubSideBarMerge.h"
#include "support/TakenName.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

using platform::localized;

MergeTagsWindowController::MergeTagsWindowController(QWidget *parent)
    : QDialog(parent)
    , txtValue_(new QLineEdit(this))
    , notice_(new QLabel(this))
{
    setWindowTitle(localized(QStringLiteral("Merge Tags")));
    setAccessibleName(localized(QStringLiteral("Merge Tags")));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(localized(QStringLiteral("Name of the merged tag:")), this);
    label->setBuddy(txtValue_);
    txtValue_->setAccessibleName(localized(QStringLiteral("Name of the merged tag")));
    // The length limit matches what the sidebar data source accepts for any name.
    txtValue_->setMaxLength(SubSideBarDataSource::kMaximumNameLength);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    defaultButton_ = buttons->button(QDialogButtonBox::Ok);
    defaultButton_->setDefault(true);
    // OK starts disabled; only onNameChanged turns it on, after the first edit.
    defaultButton_->setEnabled(false);
    layout->addWidget(label);
    notice_->setWordWrap(true);
    notice_->hide();
    layout->addWidget(txtValue_);
    layout->addWidget(notice_);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &MergeTagsWindowController::onBtnOKClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &MergeTagsWindowController::onBtnCancelClick);
    connect(txtValue_, &QLineEdit::textChanged, this, &MergeTagsWindowController::onNameChanged);
    // finished fires for OK, Cancel, Escape and closing the window alike, so every ending reaches
    // windowSheetDidEnd.
    connect(this, &QDialog::finished, this, &MergeTagsWindowController::windowSheetDidEnd);
}

void MergeTagsWindowController::beginSheedModelForWindow(QWidget *window, CompletedBlock completedBlock)
{
    completedBlock_ = std::move(completedBlock);
    // Reparenting keeps the current window flags, so the dialog stays a separate window instead of
    // becoming a child widget of `window`.
    if (window && window != parentWidget())
        setParent(window, windowFlags());
    SubSideBarDataSource::openSheetOn(this, window);
}

void MergeTagsWindowController::onBtnOKClick()
{
    done(1);
}

void MergeTagsWindowController::onBtnCancelClick()
{
    done(0);
}

// Escape and the window's close end the sheet as Cancel does; the block is
// told once.
void MergeTagsWindowController::windowSheetDidEnd(int returnCode)
{
    if (!completedBlock_)
        return;
    // The block is cleared before it is called, so a second finished signal, even one raised from
    // inside the block, finds nothing to call.
    const CompletedBlock block = std::exchange(completedBlock_, nullptr);
    // After Cancel the name is a null string, whatever was typed.
    block(returnCode, returnCode == 1 ? name() : QString());
}

// The name follows the rule every typed tag name does: blanks at either end
// are dropped, so that " red" cannot stand beside "red".
QString MergeTagsWindowController::name() const
{
    return txtValue_->text().trimmed();
}

void MergeTagsWindowController::onNameChanged()
{
    // OK follows isFreeTagName alone.
    const bool free = SubSideBarMerge::isFreeTagName(name());
    defaultButton_->setEnabled(free);
    // The notice appears only for a non-empty name refused because a tag already has it; other
    // refused names leave it hidden.
    const bool taken = !free && !name().isEmpty() && SubSideBarMerge::isTakenTagName(name());
    if (taken)
        notice_->setText(takenNameMessage(name()));
    notice_->setVisible(taken);
    // The notice's accessible name repeats its text so screen readers announce the reason.
    notice_->setAccessibleName(notice_->text());
    // The dialog resizes as the notice appears or disappears.
    adjustSize();
}
