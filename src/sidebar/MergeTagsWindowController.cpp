#include "sidebar/MergeTagsWindowController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"
#include "sidebar/SubSideBarDataSource.h"
#include "sidebar/SubSideBarMerge.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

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
    txtValue_->setMaxLength(SubSideBarDataSource::kMaximumNameLength);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    defaultButton_ = buttons->button(QDialogButtonBox::Ok);
    defaultButton_->setDefault(true);
    defaultButton_->setEnabled(false);
    layout->addWidget(label);
    notice_->setWordWrap(true);
    notice_->hide();
    layout->addWidget(txtValue_);
    layout->addWidget(notice_);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(txtValue_, &QLineEdit::textChanged, this, &MergeTagsWindowController::onNameChanged);
}

QString MergeTagsWindowController::name() const
{
    return txtValue_->text().trimmed();
}

void MergeTagsWindowController::onNameChanged()
{
    const bool free = SubSideBarMerge::isFreeTagName(name());
    defaultButton_->setEnabled(free);
    const bool taken = !free && !name().isEmpty() && SubSideBarMerge::isTakenTagName(name());
    if (taken)
        notice_->setText(platform::format(
            localized(QStringLiteral("The name \"%@\" is already taken. Plase choose a different name.")), name()));
    notice_->setVisible(taken);
    notice_->setAccessibleName(notice_->text());
    adjustSize();
}
