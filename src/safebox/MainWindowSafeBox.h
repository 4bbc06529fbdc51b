#pragma once

#include "browserdata/QWItemData.h"
#include "controls/MAAttachedWindow.h"
#include "safebox/SafeBoxFileWorker.h"
#include "safebox/SafeBoxSetupViewController.h"
#include "safebox/SafeBoxWorkSheet.h"
#include "support/QWSectionIndexSet.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class DocumentEdits;
class DocumentSections;
class QToolButton;
class QWCollectionView;
class SideBarDataSource;

// The main window's SafeBox side: the set-up or login panel on the SafeBox
// node, the list of the open SafeBox's files with its settings and lock
// buttons, the settings pop-over and its sheets, the copy, move and remove
// sheets and what follows them in the library, and the lock when the volume
// has gone. Main thread only.
class MainWindowSafeBox : public QObject {
    Q_OBJECT
public:
    // What the SafeBox side needs of the window it sits in.
    struct Window {
        // The window its sheets, pop-overs and alerts open over; its
        // activation checks that the volume is still there.
        QWidget *window = nullptr;
        // The document view's pane, which holds the set-up or login panel,
        // and the tool bar above it, which holds the lock and settings buttons.
        QWidget *centerView = nullptr;
        QWidget *centerViewToolBar = nullptr;
        SideBarDataSource *librarySideBar = nullptr;
        DocumentSections *documentSections = nullptr;
        QWCollectionView *collectionView = nullptr;
        DocumentEdits *documentEdits = nullptr;
        // The shown sections changed: the document view takes them up and
        // draws them anew.
        std::function<void()> reloadDocuments;
        // The status line counts what the document view shows.
        std::function<void()> updateStatusLine;
        // The SafeBox node shown again by the window's one road for a list
        // read anew, which comes back here for the panel or the files; unset,
        // the node is shown afresh.
        std::function<void()> showNodeAgain;
        // The road by which documents leave the shown list, wherever it
        // shows them by then; the second runs once they are out.
        std::function<void(const QList<QWItemDataPtr> &, std::function<void()>)> removeDocuments;
        // Shows a message as a sheet of the window.
        std::function<void(const QString &)> alert;
        // The application's record of the open SafeBox's device and session,
        // which its quit and next start read. A window made without the
        // application leaves them empty, and this side keeps its own.
        std::function<QString()> recordedDisk;
        std::function<QVariantMap()> recordedSession;
        std::function<void(const QString &disk, const QVariantMap &session)> record;
    };

    MainWindowSafeBox(Window window, QObject *parent);

    // The mount point of the open SafeBox; empty while it is locked.
    QString safeBoxAttactPath() const { return safeBoxAttactPath_; }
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

    void refreshSafeBoxDataSource();
    // A click in a window other than a pop-over closes the settings pop-over.
    void closeSettingPopover();
    // A window became active: what the start finished of the moves into the
    // SafeBox is told once; when the volume has gone, the SafeBox locks.
    void onWindowDidBecomeKey();

    // The copy sheet for library documents (Copy to SafeBox, a drop on the
    // SafeBox node), and what a move leaves to do in the library.
    void copyToSafeBox(const QList<QWItemDataPtr> &items);
    // The dropped files of the documents shown in the window.
    void moveDataToSafeBox(const QStringList &paths);
    void deleteFromSafeBox(const QList<QWItemDataPtr> &items);
    // Stops the work of an open sheet after the item in hand; quitting does.
    void stopWork();

    // The device and session of the open SafeBox: the application's record
    // when the window has one, else this side's own.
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
    void onSafeBoxLoginSuccess(const QString &mountPoint);
    void finishInterruptedMoves();
    void loadSafeBoxDataSource();
    void layoutSafeBoxSetupView();
    void onSafeboxSetting();
    // Stops the work of an open sheet after the item in hand, then detaches.
    void onSafeboxLock();
    void makeToolBar();
    void placeToolBar();
    // The selected SafeBox node's list or panel shown anew.
    void showNodeAgain();
    void lockNow();
    void lockedAfterDetach(const QString &disk, bool detached, const QString &error);
    void onResizeEnded(int returnCode);
    // Forgets the open SafeBox's files, badge, tool bar and mount point;
    // what became of its device is for the caller to record, and the node
    // is then shown again.
    void closeShownSafeBox();
    void onPasswordEnded(int returnCode);
    void onCopied(const QList<QWItemDataPtr> &items, bool moved, const SafeBoxFileWorker::Result &result);
    void takeOutOfView(const QList<QWItemDataPtr> &moved);
    bool safeBoxNodeSelected() const;
    void setSafeBoxBadge(qint64 count, bool busy);
    void trackWork(SafeBoxWorkSheet *sheet);

    Window window_;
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
