#pragma once

#include "browserdata/QWItemData.h"
#include "controls/MAAttachedWindow.h"
#include "safebox/SafeBoxFileWorker.h"
#include "safebox/SafeBoxSetupViewController.h"
#include "safebox/SafeBoxWorkSheet.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class MainWindowController;
class QToolButton;

// The main window's SafeBox side: the set-up or login panel on the SafeBox
// node, the list of the open SafeBox's files with its settings and lock
// buttons, the settings pop-over and its sheets, the copy, move and remove
// sheets and what follows them in the library, and the lock when the volume
// has gone. Main thread only.
class MainWindowSafeBox : public QObject {
    Q_OBJECT
public:
    explicit MainWindowSafeBox(MainWindowController &window, QObject *parent = nullptr);
    ~MainWindowSafeBox() override;

    // The mount point of the open SafeBox; empty while it is locked.
    QString safeBoxAttactPath() const { return safeBoxAttactPath_; }
    const QVariantList &safeBoxDataSource() const { return safeBoxDataSource_; }
    SafeBoxSetupViewController *safeBoxSetupVC() const { return safeBoxSetupVC_; }
    QWidget *safeboxToolBar() const { return safeboxToolBar_; }
    QToolButton *btnSafeBoxLock() const { return btnSafeBoxLock_; }
    QToolButton *btnSafeBoxSetting() const { return btnSafeBoxSetting_; }
    MAAttachedWindow *safeBoxSettingPopver() const { return safeBoxSettingPopver_; }
    bool isListing() const { return bLoadingSafeBoxDataSource_; }

    // The SafeBox node was selected: the set-up panel, the login or the list.
    void showForSafeBoxNode();
    // Another node was selected: the panel and the tool bar leave the window.
    void leaveSafeBoxNode();

    void onSafeBoxLoginSuccess(const QString &mountPoint);
    void refreshSafeBoxDataSource();
    void loadSafeBoxDataSource();
    void layoutSafeBoxSetupView();
    void onSafeboxSetting();
    // Stops the work of an open sheet after the item in hand, then detaches.
    void onSafeboxLock();
    // A window became active: when the volume has gone, the SafeBox locks.
    void onWindowDidBecomeKey();

    // The copy sheet for library documents (Copy to SafeBox, a drop on the
    // SafeBox node), and what a move leaves to do in the library.
    void copyToSafeBox(const QList<QWItemDataPtr> &items);
    // The dropped files of the documents shown in the window.
    void moveDataToSafeBox(const QStringList &paths);
    void deleteFromSafeBox(const QList<QWItemDataPtr> &items);
    // Stops the work of an open sheet after the item in hand; quitting does.
    void stopWork();

    // The device and session of the open SafeBox: the application's when it
    // runs, else this window's (a window made without the application).
    QString recordedDisk() const;
    QVariantMap recordedSession() const;

signals:
    // The SafeBox was locked; `detached` is false when its volume could not
    // be detached and stays recorded for the quit and the next start.
    void locked(bool detached);

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void record(const QString &disk, const QVariantMap &session);
    void forgetOpenSafeBox();
    void makeToolBar();
    void placeToolBar();
    void showLoginView();
    void lockNow();
    void lockedAfterDetach(const QString &disk, bool detached, const QString &error);
    void onResizeEnded(int returnCode);
    void onPasswordEnded(int returnCode);
    void onCopied(const QList<QWItemDataPtr> &items, bool moved, const SafeBoxFileWorker::Result &result);
    void leaveLibrary(const QList<QWItemDataPtr> &moved);
    bool safeBoxNodeSelected() const;
    void setSafeBoxBadge(qint64 count, bool busy);
    void clearShownList();
    void trackWork(SafeBoxWorkSheet *sheet);

    MainWindowController &window_;
    QString safeBoxAttactPath_;
    QVariantList safeBoxDataSource_;
    bool bLoadingSafeBoxDataSource_ = false;
    QPointer<QWidget> safeboxToolBar_;
    QToolButton *btnSafeBoxLock_ = nullptr;
    QToolButton *btnSafeBoxSetting_ = nullptr;
    QPointer<MAAttachedWindow> safeBoxSettingPopver_;
    QPointer<SafeBoxSetupViewController> safeBoxSetupVC_;
    QPointer<SafeBoxWorkSheet> runningWork_;
    bool lockWaitsForWork_ = false;
    QString ownDisk_;
    QVariantMap ownSession_;
};
