/*
 * Runs the start-up window for a library folder that is missing or cannot be used, offering two
 * ways out: choose an existing library or create a new one. Both buttons get their folder from
 * chooseLibraryFolder through the optional chooser; an empty answer leaves the window open. A
 * chosen folder must pass DataBaseEngine::isValidDatabase before its cleaned path goes into
 * SupportSettings. A new library's path is a "Paperloft 2 Library" folder inside the chosen one,
 * and the host is told this is a first run. Either button then closes the window with its result
 * code, which the caller reads back.
 */
#include "dialogs/NotFoundDataBaseWindowController.h"

#include "database/DataBaseEngine.h"
#include "dialogs/DialogAlert.h"
#include "dialogs/DialogsHost.h"
#include "dialogs/FolderChooser.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"
#include "support/LibraryFolder.h"
#include "support/SupportSettings.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using platform::localized;

NotFoundDataBaseWindowController::NotFoundDataBaseWindowController(DialogsHost &host, QWidget *parent)
    : QDialog(parent)
    , host_(host)
{
    setWindowTitle(localized(QStringLiteral("Library Not Found")));
    setAccessibleName(windowTitle());
    txtTitle_ = new QLabel(localized(QStringLiteral("The Paperloft 2 library could not be found.")));
    QFont bold = txtTitle_->font();
    bold.setBold(true);
    txtTitle_->setFont(bold);
    // The %@ takes the library folder path the settings point at now, so the user sees which
    // folder went missing.
    txtHint_ = new QLabel(platform::format(
        localized(QStringLiteral("Its folder \"%@\" was moved, renamed or is on a disk that is not attached. Choose "
                                 "the library, or create a new one.")),
        LibraryFolderPath()));
    txtHint_->setWordWrap(true);
    txtHint_->setMinimumWidth(420);
    auto *choose = new QPushButton(localized(QStringLiteral("Choose Library...")));
    auto *create = new QPushButton(localized(QStringLiteral("Create New Library...")));
    // Enter triggers Choose, the less destructive of the two answers.
    choose->setDefault(true);
    connect(choose, &QPushButton::clicked, this, &NotFoundDataBaseWindowController::btnChooseLibrary);
    connect(create, &QPushButton::clicked, this, &NotFoundDataBaseWindowController::btnCreateNewLibrary);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(create);
    row->addWidget(choose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(txtTitle_);
    layout->addWidget(txtHint_);
    layout->addSpacing(6);
    layout->addLayout(row);
    // Closing or Escape rejects the dialog; this puts resultCode_ back as its result, so a
    // dismissal reports NewLibrary unless a button already set another code.
    connect(this, &QDialog::rejected, this, [this] { setResult(resultCode_); });
}

NotFoundDataBaseWindowController *NotFoundDataBaseWindowController::initDontAccess(DialogsHost &host, QWidget *parent)
{
    auto *window = new NotFoundDataBaseWindowController(host, parent);
    // Only the hint differs from the missing-folder window; title and buttons stay.
    window->txtHint_->setText(
        localized(QStringLiteral("You're not authorized to access this library, please rechoose a library.")));
    return window;
}

void NotFoundDataBaseWindowController::setFolderChooser(std::function<QString(const QString &, bool)> chooser)
{
    chooser_ = std::move(chooser);
}

void NotFoundDataBaseWindowController::setRefusalPresenter(
    std::function<void(const QString &, const QString &)> presenter)
{
    refusal_ = std::move(presenter);
}

QString NotFoundDataBaseWindowController::hint() const
{
    return txtHint_->text();
}

QString NotFoundDataBaseWindowController::chooseFolder(const QString &title, bool createAllowed)
{
    return chooseLibraryFolder(this, title, createAllowed, chooser_);
}

void NotFoundDataBaseWindowController::btnChooseLibrary()
{
    const QString folder = chooseFolder(localized(QStringLiteral("Choose Library")), false);
    if (folder.isEmpty())
        return;
    // A folder that is no library is refused and the window stays open, so the user can choose
    // again.
    if (!DataBaseEngine::isValidDatabase(folder)) {
        const QString message = localized(QStringLiteral("InvalidLibraryStr"));
        const QString detail = localized(QStringLiteral("InvalidLibraryTextStr"));
        if (refusal_)
            refusal_(message, detail);
        else
            dialogalert::show(this, localized(QStringLiteral("Choose Library")), message, detail);
        return;
    }
    resultCode_ = ExistingLibrary;
    // The code is set before done(), so the rejected handler and resultCode() agree with the
    // answer.
    SupportSettings::setLibraryPath(QDir::cleanPath(folder));
    done(resultCode_);
}

void NotFoundDataBaseWindowController::btnCreateNewLibrary()
{
    const QString folder = chooseFolder(localized(QStringLiteral("Create New Library")), true);
    if (folder.isEmpty())
        return;
    resultCode_ = NewLibrary;
    // The chosen folder is the parent: the library itself is a fixed-name folder inside it, made
    // later by the start.
    SupportSettings::setLibraryPath(QDir::cleanPath(folder) + QStringLiteral("/Paperloft 2 Library"));
    // The first-run mark is kept only on this path; choosing an existing library leaves it
    // untouched.
    host_.setProgramIsFirstRun(true);
    done(resultCode_);
}
