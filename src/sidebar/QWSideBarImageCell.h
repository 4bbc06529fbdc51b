#pragma once

#include "sidebar/SideBarCellGeometry.h"
#include "theme/ThemeImage.h"

#include <QColor>
#include <QFont>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QWNode;
class QWThemeClass;

// What the side bar's owner puts into the cell before each row is drawn.
struct SideBarCellContent {
    QString title;
    ThemeImage image;
    qint64 number = 0;
    bool bShowWarning = false;
    // Fonts and colours; without one the cell's own colours are used.
    QWThemeClass *themeClass = nullptr;
};

// The row state the cell reads from the node and the view.
struct SideBarRowState {
    int nodeType = 0;
    bool isHeader = false;
    bool hasChildren = false;
    // The owner lets the row show a disclosure triangle.
    bool showsOutlineCell = true;
    bool expanded = false;
    bool busy = false;
    bool hovered = false;
    bool showsRightButton = false;
    bool selected = false;
};

// Where each part of one row is drawn; a part that is not drawn has an
// empty rectangle (or a false flag).
struct SideBarRowParts {
    QRectF icon;
    QRectF title;
    QRectF triangle;
    bool triangleExpanded = false;
    QRectF warning;
    double warningOpacity = 1.0;
    QRectF badge;
    QRectF badgeText;
    QString badgeLabel;
    bool spinner = false;
    QPointF spinnerOrigin;
    bool rightButton = false;
    QPointF rightButtonOrigin;
};

// Draws one whole row of a side bar: icon, title in the theme's fonts and
// colours, and at the right edge the busy spinner, the missing-folder mark or
// the count badge, plus the index folders' disclosure triangle and a
// header's add button. The spinner and the button are the node's own
// widgets, placed in the view while their row is drawn.
class QWSideBarImageCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The identifier of the side bar's one column.
    static const QString kColumnIdentifier;

    explicit QWSideBarImageCell(QObject *parent = nullptr);

    // Reads the badge switch again; the main window calls it when the
    // setting changes.
    static void updateDrawNumberCount();
    // Looks the triangles and the warning mark up again after a theme switch.
    static void updateTheme();
    static QRectF triangleButtonRectWithCellFrame(const QRectF &cellFrame);

    // The parts of a row in `frame`, given what it shows. `badgeTextWidth`
    // is the width of the count's text in the badge font.
    static SideBarRowParts rowParts(const QRectF &frame, const SideBarCellContent &content,
        const SideBarRowState &state, const sidebar::SideBarScroller &scroller, double badgeTextWidth,
        double titleBadgeTextWidth);

    // The fonts of a title and of a badge for that theme class.
    static QFont titleFont(const QWThemeClass *themeClass, bool header);
    static QFont badgeFont(const QWThemeClass *themeClass);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(
        QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *editor, QEvent *event) override;

private:
    void drawTitle(QPainter &painter, const QRectF &rect, const QString &title, const SideBarCellContent &content,
        const SideBarRowState &state) const;
    void drawBadge(QPainter &painter, const SideBarRowParts &parts, const SideBarCellContent &content,
        const SideBarRowState &state) const;

    // The row whose title is being edited: its field stands in for the title.
    mutable QPersistentModelIndex editedIndex_;
};
