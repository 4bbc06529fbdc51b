#include "app/AppDelegate.h"

#include "dialogs/WelcomeWindowController.h"

void AppDelegate::showWelcomeWindowBeforeStart()
{
    welcomeWindow_ = new WelcomeWindowController;
    welcomeWindow_->setAttribute(Qt::WA_DeleteOnClose);
    welcomeWindow_->setupCompletedBlock([this] { initApp(); });
    // The menus live in the main window, which comes only after OK: a
    // window closed without it would leave a process nobody can reach. The
    // run ends as one that could not start, saving nothing.
    connect(welcomeWindow_, &WelcomeWindowController::closedWithoutOK, this, [this] {
        startFailed_ = true;
        exitHandler_(0);
    });
    welcomeWindow_->present();
}
