#pragma once

#include <QFont>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

// The sizes and rectangles of the browser's item views, as plain functions
// so that the loader, the drawing and the tests share one set of rules.
namespace itemgeometry {

// An image of `source` pixels fitted as the browser fits thumbnails: a
// landscape (or square) image takes `landscapeWidth`, a portrait one
// `portraitHeight`, the other side follows the proportions, both rounded;
// when both sides would exceed the image's own, it keeps its own size.
QSize fitImageSize(QSizeF source, double landscapeWidth, double portraitHeight);

// The size the loader scales a thumbnail to for an item of `frameSize` with
// a thumbnail area of `frameImageSize`. Sides of 0 become 1, except for
// SafeBox files, which then get no thumbnail (an empty size).
QSize thumbnailSize(QSize source, QSizeF frameSize, QSizeF frameImageSize, bool isListView, bool isSafeBox);

// The document frame of an icon-mode item of `bounds` (y upward) whose
// thumbnail area is `imageArea`.
QRectF frameRect(const QRectF &bounds, QSizeF imageArea);
// Where a thumbnail of `image` pixels is drawn, centred in the frame.
QRectF iconImageRect(const QRectF &frame, QSizeF image);
// Where a thumbnail is drawn in a list row: in the 40-point square at (30, 5).
QRectF listImageRect(QSizeF image);
// Where the mark of a document whose file is gone sits: in the bottom right
// corner of the picture's place, the frame in icons and the square in rows.
QRectF missingMarkRect(const QRectF &frame, QSizeF mark, bool isListView);

// The baseline under the frame from which title, rating and tags are placed.
double rowBaseline(const QRectF &bounds, QSizeF imageArea);
// The title's and the tags' rectangles for texts `textWidth` wide: centred
// on the frame, and where wider than the frame, as wide as the item allows.
QRectF titleRect(const QRectF &frame, const QRectF &bounds, QSizeF imageArea, double textWidth);
QRectF rateRect(const QRectF &frame, const QRectF &bounds, QSizeF imageArea, bool titleShown);
QRectF tagRect(const QRectF &frame, const QRectF &bounds, double textWidth, bool textDrawn);
// The colour-label tab beside a frame's right edge, as a pointer target.
QRectF flagTabRect(const QRectF &frame);
// The 32 by 20 label image and the clip that shows its right half.
QRectF flagImageRect(const QRectF &frame);
QRectF flagClipRect(const QRectF &frame);

// The columns of a list row `rowWidth` wide. A narrow row (the fixed
// columns) gives the kind's place to the stars, nearer its end, so that a
// rated row's title keeps more of the row; the inspector shows the kind.
struct ListColumns {
    double titleWidth = 0; // T
    double tagWidth = 0; // G
    double rightBlock = 0; // C
    bool narrow = false;
};
ListColumns listColumns(double rowWidth);
constexpr double kListTextX = 100;
constexpr double kListTextY = 14;
// A title beside no tags takes the tags' column too.
QRectF listTitleRect(const ListColumns &columns, double textWidth, bool besideTags = true);
QRectF listTagRect(const ListColumns &columns, double textWidth);
// The stars' strip of a row `rowWidth` wide, inside its right margin;
// empty where the row has no room for it after the title's start.
QRectF listRateRect(const ListColumns &columns, double rowWidth);
QRectF listKindRect(const ListColumns &columns);
QRectF listDateRect(const ListColumns &columns);
QRectF listSizeRect(const ListColumns &columns);
// The part of a right-hand column that a row `rowWidth` wide has room for
// inside its right margin; empty where too little is left to show.
QRectF listColumnInRow(const QRectF &column, double rowWidth);

// The kind, date and size columns a row `rowWidth` wide shows, each cut at
// its margin or left out (empty); a narrow row shows no kind, and a date
// with less room than `kListDateNarrowest` is left out rather than cut to a
// letter.
constexpr double kListDateNarrowest = 60;
struct ListRightColumns {
    QRectF kind;
    QRectF date;
    QRectF size;
};
ListRightColumns listRightColumns(const ListColumns &columns, double rowWidth);

// What a row's title and tags take, for texts `titleWidth` and `tagsWidth`
// wide (0: no tags shown). The title and the tags share the room up to the
// stars, or where the row shows none (unrated, the pointer elsewhere) up to
// the first of `right` that shows. The title comes first, as far as it
// leaves the tags their column's width; the tags stand in their column, or
// after a title too long for its own, and take what is left up to there.
struct ListTexts {
    QRectF title;
    QRectF tags;
};
ListTexts listTexts(const ListColumns &columns, const ListRightColumns &right, double rowWidth, double titleWidth,
    double tagsWidth, bool starsShown);

// A date as the list's column of `width` shows it in `font`: whole where it
// fits, else without its time, else a calendar date in figures ("9/30/25"),
// and only past those cut with an ellipsis.
QString listDateText(const QString &date, double width, const QFont &font);

// The size column's text; empty for 0 bytes (the caller shows "Unknown").
QString sizeText(qint64 bytes);

// The rating strip: five stars 14 points square, 16 points apart.
constexpr double kRateStripWidth = 78;
constexpr double kStarSide = 14;
constexpr double kStarStep = 16;
QRectF starRect(const QRectF &strip, int index);
// Where a press sets stars in an icon-mode strip (y upward): the strip less
// its top band, where only the stars' tips show, so that a press just under
// the title above it rates nothing.
constexpr double kRateTopClear = 4;
QRectF rateTargetRect(const QRectF &strip);

} // namespace itemgeometry
