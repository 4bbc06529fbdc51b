#pragma once

#include "platform/imagecapture/ICDevice.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QFormLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTemporaryDir;

// A scanner's controls: one control per option the scanner offers, Scan,
// Cancel and the progress of the page being read. Scanned pages are written
// into a private folder and reported.
class IKScannerDeviceView : public QWidget {
    Q_OBJECT
public:
    // Simple shows the settings every scanner has (mode, source, resolution,
    // depth, scan area, brightness, contrast); Advanced every option the
    // driver offers.
    enum DisplayMode { Simple = 0, Advanced = 1 };

    explicit IKScannerDeviceView(QWidget *parent = nullptr);
    ~IKScannerDeviceView() override;

    ICScannerDevice *scannerDevice() const { return device_; }
    // Shows `device`'s controls, opening its session when needed.
    void setScannerDevice(ICScannerDevice *device);
    DisplayMode displayMode() const { return mode_; }
    void setDisplayMode(DisplayMode mode);
    // The folder pages are written to: private to the user (0700) and
    // removed with the view.
    QString downloadsDirectory() const;

    QPushButton *scanButton() const { return scanButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }
    // The control made for the option named `name`, or null.
    QWidget *controlForOption(const QString &name) const;

    // Starts a scan with the options as they stand.
    void scan();
    void cancel();

signals:
    void didScanToURL(const QString &path, const QImage &image);
    void didEncounterError(const QString &message);
    void didCompleteScan(bool cancelled);

private:
    void optionsChanged();
    void rebuildControls();
    void addRows();
    void refreshValues();
    QWidget *makeControl(const ScannerOption &option);
    void setControlValue(QWidget *control, const ScannerOption &option);
    void updateButtons();
    void showError(const QString &message);
    QString signature() const;

    QPointer<ICScannerDevice> device_;
    DisplayMode mode_ = Advanced;
    std::unique_ptr<QTemporaryDir> folder_;
    QScrollArea *scroll_ = nullptr;
    QWidget *form_ = nullptr;
    QFormLayout *formLayout_ = nullptr;
    QCheckBox *advancedBox_ = nullptr;
    QLabel *statusLabel_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QPushButton *scanButton_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    QHash<int, QWidget *> controls_;
    QString shownSignature_;
    QList<QMetaObject::Connection> deviceConnections_;
};
