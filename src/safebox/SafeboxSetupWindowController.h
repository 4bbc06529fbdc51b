#pragma once

#include "safebox/SafeBoxSheet.h"
#include "safebox/SafeBoxSpace.h"

#include <QVariantMap>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;

// The sheets of the SafeBox's settings: the resize sheet, which closes the
// SafeBox and gives its image a new size, and the password sheet, which
// re-keys the image and stores a new hint. Each ends with 1 when the SafeBox
// must be opened again (also after a resize that failed once the SafeBox was
// closed), 0 when it stays as it was (also when it could not be closed).
class SafeboxSetupWindowController : public SafeBoxSheet {
    Q_OBJECT
public:
    enum ReturnCode { Unchanged = 0, Done = 1 };

    // initWithResizeMode: the image and its figures.
    static SafeboxSetupWindowController *initWithResizeMode(const QString &imagePath, const SafeBoxSpace &space);
    // initWithChangePassword.
    static SafeboxSetupWindowController *initWithChangePassword(const QString &imagePath);

    // The bytes in use, as the settings pop-over gave them.
    void setSafeBoxUsage(quint64 usage);
    quint64 safeBoxUsage() const { return safeBoxUsage_; }
    // The open SafeBox: the device the resize detaches and the session whose
    // key it sends.
    void setOpenSafeBox(const QString &disk, const QVariantMap &session);
    void beginSheedWithWindow(QWidget *parent, CompletedBlock completed) { beginSheetOn(parent, std::move(completed)); }

    bool isResize() const { return isResize_; }
    bool isChangePassword() const { return !isResize_; }
    bool bSuccess() const { return bSuccess_; }

    // Resize pages.
    QWidget *resizeView = nullptr;
    QSlider *resizeSlider = nullptr;
    QLabel *currentSize = nullptr;
    QLabel *resizeHint = nullptr;
    QPushButton *btnResize = nullptr;
    QWidget *progressingView = nullptr;
    QLabel *txtProgressInfo = nullptr;
    QWidget *hintView = nullptr;
    QLabel *txtFailure = nullptr;
    QPushButton *btnFailureClose = nullptr;
    // Password page.
    QWidget *changePasswordView = nullptr;
    QLineEdit *txtChangeOldPassword = nullptr;
    QLineEdit *txtChangePassword = nullptr;
    QLineEdit *txtChangeVerify = nullptr;
    QLineEdit *txtChangeHint = nullptr;
    QLabel *imgHintView = nullptr;
    QLabel *txtChangePasswordError = nullptr;
    QLabel *txtChangeRefusal = nullptr;
    QPushButton *btnChangePassword = nullptr;
    QPushButton *btnChangePasswordCancel = nullptr;
    QProgressBar *changePSWProgress = nullptr;

    // The slider in its unit, hundredths of a GiB.
    double sliderValue() const;
    void setSliderValue(double value);
    void sliderChange();
    void btnResizeOK();
    void btnResizeCancel();
    void btnChangePasswordOK();
    void controlTextDidChange();

protected:
    bool isBusy() const override { return busy_; }

private:
    SafeboxSetupWindowController(const QString &imagePath, bool resize);
    void buildResizePages();
    void buildPasswordPage();
    quint64 chosenSize() const;
    void chooseSize(quint64 size);
    bool isResizeTo(quint64 size) const;
    void resizeAfterDetach(quint64 size);
    void onResized(bool success, const QString &error);
    void showFailure(const QString &error, int returnCode);
    void onChanged(bool success, const QString &error, const QString &hint);
    void clearPasswordFields();
    // The password sheet stops waiting for the change: Cancel is back.
    void endWaiting();

    QString imagePath_;
    bool isResize_;
    SafeBoxSpace space_;
    // The sizes the slider stops at, and the size chosen, in bytes.
    QList<quint64> sizeStops_;
    quint64 chosenSize_ = 0;
    quint64 safeBoxUsage_ = 0;
    QString disk_;
    QVariantMap session_;
    bool bSuccess_ = false;
    bool busy_ = false;
    int failureReturnCode_ = Unchanged;
};
