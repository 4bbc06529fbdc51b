/*
 * A QComboBox for smart-folder rule rows that can indent items by a depth kept under kDepthRole,
 * add many items in one step, find an item by the value it carries, and draw its closed label
 * shrunk to its fixed frame. The indenting delegate is installed the first time an item has a
 * depth above zero. paintEvent() draws the control through the style, optionally without the
 * current icon. fitLabel() then scales the font down, no lower than kSmallestLabelScale, and
 * elides what still does not fit.
 */
#include "search/SmartPopUp.h"

#include <QStandardItemModel>
#include <QStyle>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

constexpr int kIndentPerLevel = 14;

// Draws the items of the pop-up's list moved right by their level.
class IndentingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem indented(option);
        // Example: depth 2 moves the left edge 28 pixels; an item without a depth reads 0.
        indented.rect.setLeft(option.rect.left() + kIndentPerLevel * index.data(SmartPopUp::kDepthRole).toInt());
        QStyledItemDelegate::paint(painter, indented, index);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // QComboBox::insertSeparator marks its rows with this description, and those rows keep
        // their stock size.
        if (index.data(Qt::AccessibleDescriptionRole).toString() == QLatin1StringView("separator"))
            return size;
        size.rwidth() += kIndentPerLevel * index.data(SmartPopUp::kDepthRole).toInt();
        // Other items are at least 20 pixels tall.
        return size.expandedTo(QSize(0, 20));
    }
};

} // namespace

SmartPopUp::SmartPopUp(QWidget *parent)
    : QComboBox(parent)
{
    // The row places every pop-up itself, so the stock size policy stays:
    // choosing another builds the drop-down list at once, which makes a
    // pop-up cost ten times as much as the row's other controls.
    setFocusPolicy(Qt::StrongFocus);
    setMaxVisibleItems(20);
}

void SmartPopUp::addValueItem(const QString &title, const QVariant &value, const QIcon &icon, int depth)
{
    addItem(icon, title, value);
    if (depth > 0) {
        // The check keeps later calls from replacing a delegate that is already installed.
        if (!dynamic_cast<IndentingDelegate *>(itemDelegate()))
            setItemDelegate(new IndentingDelegate(this));
        setItemData(count() - 1, depth, kDepthRole);
    }
}

void SmartPopUp::addValueItems(const QList<ValueItem> &items, const QIcon &icon)
{
    // A QStandardItemModel takes every row in one appendRows call; any other model is filled one
    // item at a time.
    auto *list = qobject_cast<QStandardItemModel *>(model());
    if (!list) {
        for (const ValueItem &item : items)
            addValueItem(item.title, item.value, icon, item.depth);
        return;
    }
    QList<QStandardItem *> rows;
    rows.reserve(items.size());
    bool indented = false;
    for (const ValueItem &item : items) {
        auto *row = new QStandardItem(icon, item.title);
        // Qt::UserRole is the role itemData() reads by default, so indexOfValue() sees these
        // values.
        row->setData(item.value, Qt::UserRole);
        if (item.depth > 0) {
            row->setData(item.depth, kDepthRole);
            indented = true;
        }
        rows.append(row);
    }
    if (indented && !dynamic_cast<IndentingDelegate *>(itemDelegate()))
        setItemDelegate(new IndentingDelegate(this));
    list->invisibleRootItem()->appendRows(rows);
}

int SmartPopUp::indexOfValue(const QVariant &value) const
{
    for (int i = 0; i < count(); ++i) {
        const QVariant carried = itemData(i);
        // The type must match as well as the value, so an Int 1 never matches a LongLong 1 or the
        // string "1"; invalid data never matches.
        if (carried.isValid() && carried.typeId() == value.typeId() && carried == value)
            return i;
    }
    return -1;
}

void SmartPopUp::selectIndexOrFirst(int index)
{
    const auto *items = qobject_cast<const QStandardItemModel *>(model());
    // An index out of range, or an item that cannot be selected, falls back to item 0, or to -1
    // when the pop-up is empty.
    const bool selectable
        = index >= 0 && index < count() && (!items || !items->item(index) || items->item(index)->isSelectable());
    setCurrentIndex(selectable ? index : (count() > 0 ? 0 : -1));
}

void SmartPopUp::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Clearing the icon also keeps fitLabel() from reserving room for it.
    if (!showsCurrentIcon_) {
        option.currentIcon = QIcon();
        option.iconSize = QSize();
    }
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    fitLabel(option, painter);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void SmartPopUp::fitLabel(QStyleOptionComboBox &option, QPainter &painter) const
{
    // The rows' frames are fixed, and a field's title is longer than some
    // frames: a smaller type shows it whole before an ellipsis cuts it.
    QRect room = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    if (!option.currentIcon.isNull())
        room.setLeft(room.left() + option.iconSize.width() + 4);
    const qreal width = room.width() - 2;
    QFont font = painter.font();
    const qreal wanted = QFontMetricsF(font).horizontalAdvance(option.currentText);
    if (wanted > width) {
        // Glyphs do not scale quite evenly, so a little is kept in hand.
        const qreal scale = std::max(width / wanted * 0.97, kSmallestLabelScale);
        // A pixel-sized font reports no point size, so it is scaled through its pixel size
        // instead.
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * scale);
        else
            font.setPixelSize(std::max(1, int(font.pixelSize() * scale)));
    }
    painter.setFont(font);
    // Eliding uses the scaled font, so a text that fits after scaling is shown unchanged.
    option.currentText = QFontMetricsF(font).elidedText(option.currentText, Qt::ElideRight, width);
}
