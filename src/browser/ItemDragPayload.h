#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>

class QMimeData;

// What a drag of documents out of the browser carries, and how receivers in
// this process recognise and read it.
namespace itemdrag {

// Marks a drag of browser documents. Its content is a token of this
// process, so a drag carried over from another instance is not taken for
// one of ours.
inline const QString kResourceItemsType = QStringLiteral("DragResourceItemsToNode");
// A property list: the array of the dragged records' object-ID URIs.
inline const QString kFileInfoURIsType = QStringLiteral("FileInfoURIs");
// Dropped on an item: tag object-ID URIs separated by ",".
inline const QString kTagNodeType = QStringLiteral("DragDropTagNode");

// The documents of one drag.
struct Payload {
    QStringList paths; // absolute file paths
    QList<QUrl> objectURIs; // empty for SafeBox files
    bool safeBox = false;
};

// New mime data for the drag; the caller hands it to a QDrag.
QMimeData *mimeData(const Payload &payload);

// Whether the data comes from a drag of documents started in this process.
bool isOwnDrag(const QMimeData *data);
// The object-ID URIs of an own drag; empty for any other data.
QList<QUrl> fileInfoURIs(const QMimeData *data);

// The count text of the drag badge: the number, or "999+" above 999.
QString badgeText(qsizetype count);
// The drag image: the thumbnail at `size` points, with the red count badge
// at its upper right when several documents go.
QImage dragImage(const QImage &thumbnail, QSizeF size, qsizetype count, qreal devicePixelRatio);
// How far below and to the right of the pointer the drag image starts.
constexpr int kDragPictureGap = 16;
// The drag image's hot spot: the image follows the pointer beside it, so the
// row or folder under the pointer stays in sight.
QPoint dragHotSpot();

// The half side of the square around the press point within which a
// movement is not yet a drag: 8 by 8 in icon mode, 6 by 6 in list mode.
constexpr double kIconSlop = 4;
constexpr double kListSlop = 3;
// Whether `point` has left the square of `halfSide` around `press`.
bool leftSlop(QPointF press, QPointF point, double halfSide);

} // namespace itemdrag
