#pragma once

#include "safebox/SafeBoxSpace.h"

#include <QWidget>

#include <functional>

class MAAttachedWindow;
class QLabel;
class QPushButton;
class SafeBoxLevelIndicator;

// The settings pop-over of the open SafeBox: how full it is, and the two
// ways on, Resize (1) and Change Password (2), which it reports to its owner.
class SafeBoxSettingViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kContentSize {218, 210};
    enum Choice { Resize = 1, ChangePassword = 2 };

    // initWithSafeBoxFolder: the mount point; the figures are those of the
    // image at `imagePath`.
    SafeBoxSettingViewController(const QString &safeBoxFolder, const QString &imagePath, QWidget *parent = nullptr);

    // Gives the pop-over holding the pane the theme's window colours, so its
    // text reads in both themes.
    static void stylePopover(MAAttachedWindow *popover);

    void setupCallBack(std::function<void(int choice)> callBack) { callBackBlock_ = std::move(callBack); }
    // Bytes in use.
    quint64 usage() const { return usage_; }
    const SafeBoxSpace &space() const { return space_; }
    QSize sizeHint() const override { return kContentSize; }

    // The two buttons' actions: each reports its choice to the owner.
    void btnResizeClick();
    void btnChangePassword_clicked();

    QLabel *labUsageInfo = nullptr;
    SafeBoxLevelIndicator *leveIndicator = nullptr;
    QPushButton *btnResize = nullptr;
    QPushButton *btnChangePassword = nullptr;

private:
    void reportChoice(Choice choice);

    QString safeBoxFolder_;
    SafeBoxSpace space_;
    quint64 usage_ = 0;
    std::function<void(int)> callBackBlock_;
};
