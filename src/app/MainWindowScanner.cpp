#include "app/MainWindowController.h"
#include "app/WindowCommandHooks.h"
#include "controls/INAppStoreWindow.h"
#include "controls/ScreenPlacement.h"
#include "platform/imagecapture/SaneThread.h"
#include "scanner/QWScannerWindowController.h"

#include <QCoreApplication>

namespace {

// Each Scan opens a window of its own, centred on the screen, in front; the
// controller lives as long as its window.
void menuScanClick(QWidget *over)
{
    auto *controller = new QWScannerWindowController;
    INAppStoreWindow *window = controller->window();
    screenplacement::centreOnScreen(window, over);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void MainWindowController::initScanner()
{
    WindowCommandHooks::hooks().scan = [this] { menuScanClick(window_); };
    // SANE ends with the program; a backend stuck in a call gets two
    // seconds, then is left behind rather than holding the quit.
    connect(qApp, &QCoreApplication::aboutToQuit, this,
        [] { platform::imagecapture::SaneThread::shared().shutdown(std::chrono::seconds(2)); });
}
