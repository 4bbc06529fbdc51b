#include "importing/KeepWindowAskController.h"

#include "importing/RequestCompletion.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using platform::localized;

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standardUserDefaults();
}

} // namespace

KeepWindowAskController::KeepWindowAskController(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("KeepWindowAskController"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    awakeFromNib();
}

void KeepWindowAskController::awakeFromNib()
{
    auto *message = new QLabel(localized(QStringLiteral("Do you want to keep the folder structure of the "
                                                        "dropped folders in the library?")));
    message->setWordWrap(true);
    checkBtn_ = new QCheckBox(localized(QStringLiteral("Don't ask again")));
    yesButton_ = new QPushButton(localized(QStringLiteral("Keep Folders")));
    noButton_ = new QPushButton(localized(QStringLiteral("Import Files Only")));
    yesButton_->setDefault(true);
    checkBtn_->setChecked(!defaults().boolForKey(importrequest::kKeepImportWindowAsk));
    connect(yesButton_, &QPushButton::clicked, this, &KeepWindowAskController::clickYES);
    connect(noButton_, &QPushButton::clicked, this, &KeepWindowAskController::clickNO);
    connect(checkBtn_, &QCheckBox::clicked, this, &KeepWindowAskController::checkBtnClick);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(checkBtn_);
    buttons->addStretch(1);
    buttons->addWidget(noButton_);
    buttons->addWidget(yesButton_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addLayout(buttons);
    setFixedWidth(420);
}

void KeepWindowAskController::clickYES()
{
    defaults().setObject(true, importrequest::kHierarchicalFolder);
    done(1);
}

void KeepWindowAskController::clickNO()
{
    defaults().setObject(false, importrequest::kHierarchicalFolder);
    done(0);
}

void KeepWindowAskController::checkBtnClick()
{
    defaults().setBool(!checkBtn_->isChecked(), importrequest::kKeepImportWindowAsk);
}
