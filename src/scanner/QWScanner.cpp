/*
 * Finds scanners through a device browser made on the first search and keeps a list of them,
 * emitting devicesChanged when one is added or a listed one goes away. Later searchDevice calls
 * reuse the browser and start it again.
 */
#include "scanner/QWScanner.h"

namespace {
constexpr unsigned kScannersHereAndShared = 0x502;
}

QWScanner::QWScanner(QObject *parent)
    : QObject(parent)
{
}

void QWScanner::searchDevice()
{
    if (!deviceBrowser_) {
        deviceBrowser_ = new ICDeviceBrowser(this);
        deviceBrowser_->setBrowsedDeviceTypeMask(kScannersHereAndShared);
        connect(deviceBrowser_, &ICDeviceBrowser::didAddDevice, this, [this](ICDevice *device, bool) {
            // Only devices with the scanner type bit are listed. Others are ignored.
            if (device->type() & ICDeviceTypeMaskScanner) {
                devices_.append(device);
                emit devicesChanged();
            }
        });
        connect(deviceBrowser_, &ICDeviceBrowser::didRemoveDevice, this, [this](ICDevice *device, bool) {
            // Signals only when the removed device was in the list.
            if (devices_.removeAll(device) > 0)
                emit devicesChanged();
        });
    }
    deviceBrowser_->start();
}

QList<ICDevice *> QWScanner::devices() const
{
    QList<ICDevice *> list;
    // Guarded pointers turn null once their device object is destroyed. Such entries are skipped
    // here but stay in devices_.
    for (const QPointer<ICDevice> &device : devices_)
        if (device)
            list.append(device);
    return list;
}
