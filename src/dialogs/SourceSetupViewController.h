#pragma once

#include "dialogs/DocumentSources.h"

#include <QAbstractButton>
#include <QDialog>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;

// The disconnect button of a connected source: shows it is connected, and
// offers to disconnect while the pointer is over it. Acts on the press.
class SourceItemDisconnectButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SourceItemDisconnectButton(QWidget *parent = nullptr);
    bool bMouseIn() const { return bMouseIn_; }
    QSize sizeHint() const override { return QSize(96, 26); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QIcon normalImage_;
    QIcon mouseOverImage_;
    bool bMouseIn_ = false;
};

// One source's row: its icon, title and folder, with Connect or Disconnect.
// Connecting asks for the folder and has the side bar watch it; disconnecting
// removes it through the removal sheet.
class SourceItemViewController : public QWidget {
    Q_OBJECT
public:
    explicit SourceItemViewController(documentsources::Source source, QWidget *parent = nullptr);

    // Where Connect gets its folder; an open panel by default. Empty: cancelled.
    static void setFolderChooser(
        std::function<QString(QWidget *window, const QString &message, const QString &start)> chooser);

    void btnConnectClick();
    void onDisconnectClick();

    const documentsources::Source &source() const { return source_; }
    QString indexFolderPath() const { return indexFolderPath_; }
    bool showsConnect() const;
    bool showsDisconnect() const;
    bool showsNotFound() const;
    bool connectEnabled() const;
    QString shownFolder() const;
    QColor bgColor() const { return bgColor_; }
    void setBgColor(const QColor &color);

signals:
    void connected(const QString &folder);
    void disconnected(const QString &folder);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void load();
    void showUnconnected();
    void showConnected(const QString &folder);
    void connectFolder(const QString &folder);

    documentsources::Source source_;
    QString indexFolderPath_;
    QColor bgColor_;
    QLabel *iconView_ = nullptr;
    QLabel *txtTitle_ = nullptr;
    QLabel *pathControl_ = nullptr;
    QLabel *txtNotFound_ = nullptr;
    QPushButton *btnConnect_ = nullptr;
    SourceItemDisconnectButton *btnDisconnect_ = nullptr;
};

// The Source pane of the preferences: the iCloud row, which opens the
// iCloud set-up, and one row per cloud drive.
class SourceSetupViewController : public QWidget {
    Q_OBJECT
public:
    explicit SourceSetupViewController(QWidget *parent = nullptr);
    const std::vector<SourceItemViewController *> &viewItems() const { return viewItems_; }
    void btnManageCloudClick();

private:
    QString homeDir_;
    std::vector<SourceItemViewController *> viewItems_;
};

// The sheet that lists the iCloud containers to connect: an introduction
// first while none is connected, then the rows.
class SourceiCloudSetupWindowController : public QDialog {
    Q_OBJECT
public:
    explicit SourceiCloudSetupWindowController(const QString &home, QWidget *parent = nullptr);
    void btnNextToSettingClick();
    // Opens the page on setting up iCloud sources in the browser; none
    // without its address.
    void btnHowToSetupClick();
    // Closes the sheet, done.
    void btnDoneClick();
    bool showsSetting() const;
    const std::vector<SourceItemViewController *> &viewItems() const { return viewItems_; }

private:
    class QStackedWidget *pages_ = nullptr;
    std::vector<SourceItemViewController *> viewItems_;
};
