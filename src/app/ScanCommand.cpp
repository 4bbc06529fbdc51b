#include "app/ScanCommand.h"
#include "controls/INAppStoreWindow.h"
#include "controls/ScreenPlacement.h"
#include "platform/imagecapture/SaneThread.h"
#include "scanner/QWScannerWindowController.h"

#include <QCoreApplication>

ScanCommand::ScanCommand(QWidget *over, QObject *parent)
    : QObject(parent)
    , over_(over)
{
    // A backend stuck in a call gets two seconds, then is left behind rather
    // than holding the quit.
    connect(qApp, &QCoreApplication::aboutToQuit, this,
        [] { platform::imagecapture::SaneThread::shared().shutdown(std::chrono::seconds(2)); });
}

// Each window is in front, and its controller lives as long as it does.
void ScanCommand::run() const
{
    auto *controller = new QWScannerWindowController;
    INAppStoreWindow *window = controller->window();
    screenplacement::centreOnScreen(window, over_);
    window->show();
    window->raise();
    window->activateWindow();
}
