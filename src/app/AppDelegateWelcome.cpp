#include "app/AppDelegate.h"

#include "dialogs/WelcomeWindowController.h"

void AppDelegate::showWelcomeWindowBeforeStart()
{
    welcomeWindow_ = new WelcomeWindowController;
    welcomeWindow_->setAttribute(Qt::WA_DeleteOnClose);
    welcomeWindow_->setupCompletedBlock([this] { initApp(); });
    welcomeWindow_->start();
    welcomeWindow_->show();
    welcomeWindow_->raise();
    welcomeWindow_->activateWindow();
}
