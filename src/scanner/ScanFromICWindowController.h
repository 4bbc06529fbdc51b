#pragma once

#include "controls/QWCoustomDrawBGView.h"
#include "platform/imagecapture/ICDeviceBrowser.h"
#include "platform/imagecapture/IKScannerDeviceView.h"

#include <QDialog>
#include <QImage>
#include <QPointer>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

// One scanner in the sheet's list: its icon, name, kind and place in a
// rounded frame that lights up under the pointer; a click announces
// "ScannerItemDown".
class ScannerViewItem : public QWidget {
    Q_OBJECT
public:
    static const QString kItemDownNotification;

    explicit ScannerViewItem(ICDevice *device, QWidget *parent = nullptr);
    ICDevice *device() const { return device_; }
    bool isMouseIn() const { return isMouseIn_; }
    // The line under the name: the kind of device and where it is.
    QString detail() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void announce();

    QPointer<ICDevice> device_;
    bool isMouseIn_ = false;
};

// The scanner sheet: waits for scanners, lists them, and shows the chosen
// one's controls. Each scanned page goes to the completion with code 1; Done
// and Cancel end the sheet and close the scanner's session. Once a scanner's
// controls show, their Cancel stops a scan and the sheet's Cancel is hidden.
class ScanFromICWindowController : public QObject {
    Q_OBJECT
public:
    // Result code 1 and a page, for each page scanned.
    using CompletedBlock = std::function<void(int code, const QImage &page)>;
    static constexpr int kScanned = 1;

    ScanFromICWindowController();
    ~ScanFromICWindowController() override;

    QDialog *window() const { return window_; }
    void beginSheedWithWindow(QWidget *window, CompletedBlock completed);
    void endSheet();

    ICDeviceBrowser *deviceBrowser() const { return deviceBrowser_; }
    QList<ScannerViewItem *> devices() const { return devices_; }
    IKScannerDeviceView *deviceView() const { return deviceView_; }
    QWidget *viewProgress() const { return viewProgress_; }
    QWCoustomDrawBGView *viewChooose() const { return viewChooose_; }
    QWidget *viewChooseScanner() const { return viewChooseScanner_; }
    QWidget *viewInfo() const { return viewInfo_; }
    QLabel *txtDeviceName() const { return txtDeviceName_; }
    QPushButton *doneButton() const { return done_; }
    QPushButton *cancelButton() const { return cancel_; }

    void addDevice(ICDevice *device);
    void removeDevice(ICDevice *device);
    void layoutItems();
    // Shows `device`'s controls when it is one of this sheet's own items'.
    void onScannerItemDown(ICDevice *device);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void awakeFromNib();
    void wearTheme();
    void showChooser(bool show);
    void deviceDidScan(const QString &path, const QImage &image);

    QPointer<QDialog> window_;
    QWidget *contentView_ = nullptr;
    QWidget *viewProgress_ = nullptr;
    QProgressBar *progressIndicator_ = nullptr;
    QPointer<QWCoustomDrawBGView> viewChooose_;
    QScrollArea *viewScannerParnentView_ = nullptr;
    QWidget *viewChooseScanner_ = nullptr;
    QPointer<QWidget> viewInfo_;
    QLabel *imgDeviceIcon_ = nullptr;
    QLabel *txtDeviceName_ = nullptr;
    IKScannerDeviceView *deviceView_ = nullptr;
    QPushButton *done_ = nullptr;
    QPushButton *cancel_ = nullptr;
    ICDeviceBrowser *deviceBrowser_ = nullptr;
    QList<ScannerViewItem *> devices_;
    CompletedBlock completedBlock_;
};
