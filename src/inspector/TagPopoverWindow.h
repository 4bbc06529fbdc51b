#pragma once

#include "controls/MAAttachedWindow.h"
#include "inspector/TagEditorViewController.h"

#include <QEventLoop>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QStringList>

#include <functional>

// The window every tag pop-over is shown in, and the import-tag wait.
namespace tagpopover {

// Posted by the application at a mouse-down outside every pop-over; each tag
// pop-over closes at it.
extern const QString kClickOutsideNotice;

// The tag pop-overs open now; one closed since reads as null. Main thread only.
QList<QPointer<QObject>> &openPopovers();
// Whether a tag pop-over is open now.
bool isAnyOpen();
// The wait of the import-tag pop-over while it runs, which its editor ends
// when it is done; null otherwise. The application delegate answers it as
// its shared modal session. Main thread only.
QPointer<QEventLoop> &shareModalSession();

// Shows `controller` in an attached window pointing at `globalPoint`; the
// window closes at a click outside every pop-over and deletes itself when
// closed. It is listed in the open pop-overs while open.
MAAttachedWindow *attach(TagEditorViewController *controller, const QPointF &globalPoint);

// What the import-tag pop-over ended with: 1 import, 0 cancel, and the tags.
struct ImportTags {
    int returnCode = TagEditorViewController::Cancel;
    QStringList tags;
};
// Asks for the tags of files about to be imported and waits, in a local
// event loop kept as the shared modal session, until the pop-over's editor
// ends it; `sessionChanged` hears of that loop as the wait begins and of
// null as it ends.
ImportTags runImportTagPopover(
    const QPointF &globalPoint, const std::function<void(QEventLoop *session)> &sessionChanged = {});

} // namespace tagpopover
