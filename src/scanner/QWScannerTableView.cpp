/*
 * Shows a scanner window's pages as a one-column table. The model keeps no copy of the pages: it
 * reads a list owned elsewhere through a pointer and gives each row its number, an accessible
 * label, the thumbnail and a fixed height. Whoever changes that list must call reload so views ask
 * again. The delegate paints each row from those roles, picking its colours on every paint. The
 * view fixes the row heights and turns Delete, Backspace and drags that end outside the window
 * into deleteRow signals; it leaves the removal itself to whoever listens.
 */
#include "scanner/QWScannerTableView.h"

#include "controls/ThemePalette.h"

#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

// MIME type of a page drag; the payload is the dragged row's index written as decimal text.
const QString QWScannerTableView::kDragType = QStringLiteral("application/x-paperloft-scanner-page");

namespace {
// The page column's colours: its own pale blue in a light theme; in a dark
// one the theme's, so that the column is no light strip beside the work area.
struct ColumnColours {
    QColor ground;
    QColor emptyPage;
    QColor label;
};

// A light theme gets fixed colours; a dark one takes Window, Base and WindowText from the current
// theme's palette, read anew on each call.
ColumnColours columnColours()
{
    if (!themepalette::currentThemeIsDark())
        return {QColor(234, 239, 247), QColor(211, 211, 211), QColor(Qt::black)};
    const QPalette palette = themepalette::paletteOfCurrentTheme();
    return {palette.color(QPalette::Window), palette.color(QPalette::Base), palette.color(QPalette::WindowText)};
}
} // namespace

int QWScannerPagesModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows, so any valid parent gets none.
    return parent.isValid() ? 0 : int(pages_->size());
}

QVariant QWScannerPagesModel::data(const QModelIndex &index, int role) const
{
    // The model reads the list live, so a row past its current size gets an empty value instead of
    // an out-of-range read.
    if (!index.isValid() || index.row() >= pages_->size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // Rows are shown from 1: row 0 reads "1" and its accessible text "Page 1".
        return QString::number(index.row() + 1);
    case Qt::AccessibleTextRole:
        return tr("Page %1").arg(index.row() + 1);
    case Qt::DecorationRole:
        // A null image here is drawn by the delegate as a blank grey page.
        return pages_->at(index.row())->thumbImage();
    case Qt::SizeHintRole:
        // Width 0 leaves the width to the stretched column; only the height counts.
        return QSize(0, kRowHeight);
    default:
        return {};
    }
}

Qt::ItemFlags QWScannerPagesModel::flags(const QModelIndex &index) const
{
    // Drag is added so the view's startDrag can run; there is no drop flag, matching the view's
    // DragOnly mode.
    return QAbstractListModel::flags(index) | Qt::ItemIsDragEnabled;
}

void QWScannerPagesModel::reload()
{
    // An empty reset: views drop their indexes and ask for rowCount and data again. Qt's reset
    // also clears the selection, so callers select a row again afterwards.
    beginResetModel();
    endResetModel();
}

void QWScannerTableViewCell::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect cell = option.rect;
    painter->save();
    const ColumnColours colours = columnColours();
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(cell, selected ? QColor(Qt::yellow) : colours.ground);
    // The page area is inset 16 pixels at left, top and right and 36 at the bottom, leaving room
    // for the number; a 200-high row gives a 148-high area.
    const QRectF inner(cell.x() + 16, cell.y() + 16, cell.width() - 32, cell.height() - 52);
    const QImage thumb = index.data(Qt::DecorationRole).value<QImage>();
    if (thumb.isNull()) {
        painter->fillRect(inner, colours.emptyPage);
    } else {
        const QSizeF size = thumb.size();
        // Centred at its own size, rounded to whole pixels: a 120-wide image in a 168-wide area
        // starts 24 pixels in.
        const QRectF image(std::round(inner.x() + (inner.width() - size.width()) / 2),
            std::round(inner.y() + (inner.height() - size.height()) / 2), size.width(), size.height());
        // A soft shadow of a few widening, fading outlines.
        painter->setPen(Qt::NoPen);
        // Five rounded outlines, from 5 pixels beyond the image down to 1, each shifted 2 pixels
        // down. Alpha runs 14, 28 … 70, so the innermost is darkest and the overlaps deepen it.
        for (int blur = 5; blur > 0; --blur) {
            painter->setBrush(QColor(0, 0, 0, 14 * (6 - blur)));
            painter->drawRoundedRect(image.adjusted(-blur, -blur + 2, blur, blur + 2), blur, blur);
        }
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(image, thumb);
    }
    QFont bold = option.font;
    bold.setBold(true);
    // Two points smaller than the item font, but never below 1 point.
    bold.setPointSizeF(std::max(1.0, bold.pointSizeF() - 2));
    painter->setFont(bold);
    // The yellow of a selected row is light in either theme.
    painter->setPen(selected ? QColor(Qt::black) : colours.label);
    // A 14-pixel strip starting 30 pixels above the bottom, inside the 36 the page area leaves
    // free.
    painter->drawText(QRectF(cell.x(), cell.y() + cell.height() - 30, cell.width(), 14),
        Qt::AlignCenter | Qt::TextSingleLine, index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QSize QWScannerTableViewCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The same fixed height as the model's size hint and the vertical header's sections.
    return QSize(option.rect.width(), QWScannerPagesModel::kRowHeight);
}

QWScannerTableView::QWScannerTableView(QWidget *parent)
    : QTableView(parent)
{
    setAccessibleName(tr("Pages"));
    setItemDelegate(new QWScannerTableViewCell(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    horizontalHeader()->hide();
    // With the header hidden, the single column still fills the viewport's width.
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    // Every row has the fixed kRowHeight, so no row is asked for its own size hint.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(QWScannerPagesModel::kRowHeight);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QPalette colours = palette();
    // The area below the last row gets the column ground too. It is set only once here, so unlike
    // the painted cells it does not follow a later theme change.
    colours.setColor(QPalette::Base, columnColours().ground);
    setPalette(colours);
}

bool QWScannerTableView::endsOutsideWindow(const QPoint &globalPoint) const
{
    // Frame geometry, so a release over the title bar or border still counts as inside; the point
    // must be in global coordinates.
    return !window()->frameGeometry().contains(globalPoint);
}

void QWScannerTableView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    // The view only reports the current row; removing it is up to the deleteRow listener.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && current.isValid()) {
        emit deleteRow(current.row());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// The offered actions are ignored: every drag offers Move and Copy, with Move as the default.
void QWScannerTableView::startDrag(Qt::DropActions)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    // Kept in a member because exec runs its own event loop; the row is used again after it
    // returns and can be read through dragRowIndex during the drag.
    dragRowIndex_ = current.row();
    auto *data = new QMimeData;
    data->setData(kDragType, QByteArray::number(dragRowIndex_));
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const QImage thumb = current.data(Qt::DecorationRole).value<QImage>();
    if (!thumb.isNull()) {
        // The drag image is the thumbnail fitted within 96×96 and held at its centre.
        const QPixmap pixmap = QPixmap::fromImage(thumb.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        drag->setPixmap(pixmap);
        drag->setHotSpot(QPoint(pixmap.width() / 2, pixmap.height() / 2));
    }
    // Blocks until the drop ends; the result is not read.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    // Whatever the target did, a release outside the window's frame asks for the row's removal.
    if (endsOutsideWindow(QCursor::pos()))
        emit deleteRow(dragRowIndex_);
}

void QWScannerTableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // Caps the stretched column at the viewport's width; the max with 1 keeps the limit positive
    // while the viewport has no width yet.
    horizontalHeader()->setMaximumSectionSize(std::max(1, viewport()->width()));
}
