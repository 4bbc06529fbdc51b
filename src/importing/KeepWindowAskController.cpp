/*
 * Builds the folder-structure question as a window-modal dialog that deletes itself, and maps its
 * answers onto the import settings: the two buttons store the hierarchical choice and close with 1
 * or 0, the check box switches asking, and closing unanswered ends with kCancelled.
 */
#include "importing/KeepWindowAskController.h"

#include "importing/ImportingSettings.h"
#include "importing/RequestCompletion.h"
#include "platform/foundation/Bundle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using platform::localized;

namespace {

constexpr int kMessageColumns = 60;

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
    // The box shows the inverse of the setting: ticked means the question is no longer asked.
    checkBtn_->setChecked(!ImportingSettings::keepImportWindowAsk());
    connect(yesButton_, &QPushButton::clicked, this, &KeepWindowAskController::clickYES);
    connect(noButton_, &QPushButton::clicked, this, &KeepWindowAskController::clickNO);
    // clicked is emitted only by user action, so setting the initial state above writes nothing
    // back.
    connect(checkBtn_, &QCheckBox::clicked, this, &KeepWindowAskController::checkBtnClick);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(checkBtn_);
    buttons->addStretch(1);
    buttons->addWidget(noButton_);
    buttons->addWidget(yesButton_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addLayout(buttons);
    // The dialog takes the size its content asks for, whatever the font:
    // the message wraps at a readable width instead of a fixed one.
    message->setMinimumWidth(message->fontMetrics().averageCharWidth() * kMessageColumns);
    // The fixed-size constraint locks the dialog to its layout's size hint; an average character
    // of 7 px, for example, makes the message at least 420 px wide.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setWindowTitle(localized(QStringLiteral("Import Folders")));
}

void KeepWindowAskController::clickYES()
{
    ImportingSettings::setHierarchicalFolder(true);
    done(1);
}

void KeepWindowAskController::clickNO()
{
    ImportingSettings::setHierarchicalFolder(false);
    done(0);
}

void KeepWindowAskController::reject()
{
    // A distinct code keeps a cancel apart from clickNO's 0, which a plain rejection would also
    // return; the hierarchical setting is left as it was.
    done(kCancelled);
}

void KeepWindowAskController::checkBtnClick()
{
    // Written at once, so the choice holds even if the dialog is cancelled afterwards.
    ImportingSettings::setKeepImportWindowAsk(!checkBtn_->isChecked());
}
