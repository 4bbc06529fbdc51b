#pragma once

#include "controls/MAAttachedWindow.h"
#include "inspector/TagEditorViewController.h"

#include <QPointF>
#include <QStringList>

// The window every tag pop-over is shown in, and the import-tag wait.
namespace tagpopover {

// Shows `controller` in an attached window pointing at `globalPoint`; the
// window closes at a click outside every pop-over and deletes itself when
// closed. It is listed in the application delegate's tag pop-overs while open.
MAAttachedWindow *attach(TagEditorViewController *controller, const QPointF &globalPoint);

// What the import-tag pop-over ended with: 1 import, 0 cancel, and the tags.
struct ImportTags {
    int returnCode = TagEditorViewController::Cancel;
    QStringList tags;
};
// Asks for the tags of files about to be imported and waits, in the
// application delegate's shared modal session, until the pop-over closes.
ImportTags runImportTagPopover(const QPointF &globalPoint);

} // namespace tagpopover
