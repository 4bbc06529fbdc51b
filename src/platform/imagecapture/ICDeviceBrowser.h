#pragma once

#include "platform/imagecapture/ICDevice.h"

#include <QList>
#include <QObject>
#include <QTimer>

// Finds scanners: asks SANE for its devices every few seconds, compares the
// answer with the last one by device name and reports what came and went on
// the interface thread. The mask picks the kinds and places of devices.
class ICDeviceBrowser : public QObject {
    Q_OBJECT
public:
    explicit ICDeviceBrowser(QObject *parent = nullptr);
    ~ICDeviceBrowser() override;

    unsigned browsedDeviceTypeMask() const { return mask_; }
    void setBrowsedDeviceTypeMask(unsigned mask) { mask_ = mask; }
    void start();
    void stop();
    bool isBrowsing() const { return timer_.isActive(); }
    // Asks SANE once more now, as the timer would.
    void poll();
    QList<ICDevice *> devices() const { return devices_; }

    // Whether a device of `type` bits passes `mask`: one of its kinds and one
    // of its places must be asked for.
    static bool accepts(unsigned mask, unsigned type);
    // The descriptions to add and the names to remove to go from `known` to
    // `found`.
    struct Difference {
        QList<ICDeviceDescription> added;
        QStringList removed;
    };
    static Difference difference(const QStringList &known, const QList<ICDeviceDescription> &found);

signals:
    void didAddDevice(ICDevice *device, bool moreComing);
    void didRemoveDevice(ICDevice *device, bool moreGoing);

private:
    void receive(const QList<ICDeviceDescription> &found);

    unsigned mask_ = ICDeviceTypeMaskScanner | ICDeviceLocationTypeMaskLocal;
    QTimer timer_;
    QList<ICDevice *> devices_;
    bool polling_ = false;
};
