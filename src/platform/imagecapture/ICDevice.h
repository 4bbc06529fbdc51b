#pragma once

#include "platform/imagecapture/ScannerOption.h"

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <memory>

// Bits of a device type and of a browsed-type mask: what kind of device, and
// where it is.
enum ICDeviceTypeMask : unsigned {
    ICDeviceTypeMaskCamera = 0x1,
    ICDeviceTypeMaskScanner = 0x2,
    ICDeviceLocationTypeMaskLocal = 0x100,
    ICDeviceLocationTypeMaskShared = 0x200,
    ICDeviceLocationTypeMaskBonjour = 0x400,
    ICDeviceLocationTypeMaskRemote = 0xfe00,
};

// What the device list of SANE says about one device.
struct ICDeviceDescription {
    QString name; // SANE's device name, unique while the device is there
    QString vendor;
    QString model;
    QString type; // "flatbed scanner", "still camera", ...
    // The type and location bits of the description (ICDeviceTypeMask).
    unsigned typeMask() const;
    bool operator==(const ICDeviceDescription &other) const = default;
};

// A device found by the device browser: its name ("vendor model"), type and
// icon.
class ICDevice : public QObject {
    Q_OBJECT
public:
    explicit ICDevice(const ICDeviceDescription &description, QObject *parent = nullptr);

    QString name() const;
    unsigned type() const { return description_.typeMask(); }
    QIcon icon() const;
    const ICDeviceDescription &description() const { return description_; }
    QObject *delegate() const { return delegate_; }
    void setDelegate(QObject *delegate) { delegate_ = delegate; }

private:
    ICDeviceDescription description_;
    QPointer<QObject> delegate_;
};

namespace platform::imagecapture {
struct Session;
}

// A scanner with a session on it: open it, read and set its options, scan
// pages into a folder, cancel. Every call returns at once; SANE's answers
// arrive as signals on the interface thread.
class ICScannerDevice : public ICDevice {
    Q_OBJECT
public:
    explicit ICScannerDevice(const ICDeviceDescription &description, QObject *parent = nullptr);
    ~ICScannerDevice() override; // closes the session

    void requestOpenSession();
    void requestCloseSession();
    bool hasOpenSession() const { return sessionOpen_; }
    // Sets an option by its index; the options come back in optionsChanged.
    void setOption(int index, const QVariant &value);
    // Scans into `folder` as PNG files: one page, or every page in the
    // feeder until it is empty.
    void requestScan(const QString &folder);
    // Stops the scan under way; pages already scanned are kept.
    void cancelScan();
    bool isScanning() const { return scanning_; }
    QList<ScannerOption> options() const { return options_; }

signals:
    // An empty error means the session is open.
    void didOpenSession(const QString &error);
    void didCloseSession();
    void optionsChanged();
    // The part of the current page read so far, 0 to 1 (-1: height unknown).
    void scanProgress(double fraction);
    // A page is scanned and written to `path`.
    void didScanToURL(const QString &path, const QImage &image);
    void didEncounterError(const QString &message);
    // The scan ended: every page read, cancelled or failed.
    void didCompleteScan(bool cancelled);

private:
    void receiveOptions(const QList<ScannerOption> &options);
    template<class Block> void onInterfaceThread(Block block);

    std::shared_ptr<platform::imagecapture::Session> session_;
    QList<ScannerOption> options_;
    bool sessionOpen_ = false;
    bool scanning_ = false;
};
