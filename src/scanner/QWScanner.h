#pragma once

#include "platform/imagecapture/ICDeviceBrowser.h"

#include <QList>
#include <QObject>
#include <QPointer>

// A plain list of the scanners found, kept up to date while searching.
class QWScanner : public QObject {
    Q_OBJECT
public:
    explicit QWScanner(QObject *parent = nullptr);
    // Starts discovery (making the browser on the first call).
    void searchDevice();
    QList<ICDevice *> devices() const;
    ICDeviceBrowser *deviceBrowser() const { return deviceBrowser_; }

signals:
    void devicesChanged();

private:
    ICDeviceBrowser *deviceBrowser_ = nullptr;
    QList<QPointer<ICDevice>> devices_;
};
