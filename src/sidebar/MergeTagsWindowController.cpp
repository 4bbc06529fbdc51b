#include "sidebar/MergeTagsWindowController.h"

#include "platform/foundation/Bundle.h"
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
    layout->addWidget(txtValue_);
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
    defaultButton_->setEnabled(SubSideBarMerge::isFreeTagName(name()));
}
