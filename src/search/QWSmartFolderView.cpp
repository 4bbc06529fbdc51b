/*
 * Implements the rule list in the smart-folder sheet. Each add, replace, delete or load of rows
 * ends in layoutRows. It resizes the widget to the height the row count needs, places each row,
 * rebuilds the Tab chain, emits rowsLaidOut and tells the delegate when the height changed. Row
 * frames come from smartgeometry in y-up points and are flipped against the widget's current
 * height, so layout resizes before it places rows. smartData and setSmartData turn the rows, in
 * display order, into stored rules and back.
 */
#include "search/QWSmartFolderView.h"

#include "controls/ThemePalette.h"
#include "logger/Logger.h"
#include "search/QWSmartRowEditor.h"
#include "search/SmartFolderGeometry.h"
#include "search/SmartPopUp.h"

#include <QPaintEvent>
#include <QPainter>

using namespace smartrules;

namespace {

// Titles of older folders whose value list is built from the stored value.
bool takesValueList(const QString &title)
{
    // Built once, on the first call; matching is exact and case-sensitive.
    static const QStringList titles {QStringLiteral("File Type"), QStringLiteral("Documents"), QStringLiteral("Author"),
        QStringLiteral("Tag"), QStringLiteral("Folder")};
    return titles.contains(title);
}

} // namespace

// centerValueDic_ is filled once from operatorCaptions and never changes afterwards.
QWSmartFolderView::QWSmartFolderView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
    , centerValueDic_(operatorCaptions())
{
    setGeometry(frame);
}

QWSmartFolderView::~QWSmartFolderView() = default;

QRect QWSmartFolderView::widgetFrame(const QRectF &frameUp) const
{
    // The result depends on height() at the time of the call, so frames taken before a resize are
    // placed against the old height.
    return controls::flipped(frameUp, height()).toRect();
}

QWSmartRowEditor *QWSmartFolderView::makeRow(EditorType type, const QString &title, const QRect &frame)
{
    auto *row = new QWSmartRowEditor(type, frame, lists_, this);
    row->setParnet(this);
    // Left values are set before selectFromTitle so that the title can be found among them.
    row->setLeftValues(fieldTable());
    row->selectFromTitle(title);
    row->setCenterValues(centerValueFormTitle(title));
    return row;
}

QWSmartRowEditor *QWSmartFolderView::addRowByType(EditorType type, const QString &title)
{
    // The row starts at the new-row rectangle; layoutRows then moves it to its place in the stack.
    QWSmartRowEditor *row = makeRow(type, title, widgetFrame(smartgeometry::newRowRect(width())));
    rowEditors_.append(row);
    // An empty stored value gives the values of a fresh rule.
    row->setRightValues(lists_.rightValueFromTitle(title, {}));
    layoutRows();
    row->show();
    return row;
}

void QWSmartFolderView::add(QWSmartRowEditor *)
{
    // At the maximum the "+" does nothing.
    if (rowEditors_.size() >= rowMaxValue_)
        return;
    // With no rows, the next field is chosen after a null title.
    const QString last = rowEditors_.isEmpty() ? QString() : rowEditors_.last()->leftStringValue();
    const QString title = fieldAfter(last);
    QWSmartRowEditor *row = addRowByType(typeFromTitle(title), title);
    row->leftBtn()->setFocus(Qt::TabFocusReason);
}

void QWSmartFolderView::deleteRow(QWSmartRowEditor *row)
{
    // The last remaining row cannot be removed, and a row not in the list is ignored.
    if (rowEditors_.size() < 2 || !rowEditors_.contains(row))
        return;
    const qsizetype at = rowEditors_.indexOf(row);
    rowEditors_.removeAt(at);
    row->hide();
    // deleteLater defers destruction to the event loop, so a row whose own button called this is
    // not destroyed under it.
    row->deleteLater();
    layoutRows();
    // The keyboard stays in the list, on the row that took the place.
    rowEditors_.at(std::min(at, rowEditors_.size() - 1))->leftBtn()->setFocus(Qt::TabFocusReason);
}

void QWSmartFolderView::changeRowFromTitle(const QString &title, QWSmartRowEditor *row)
{
    const qsizetype at = rowEditors_.indexOf(row);
    if (at < 0)
        return;
    // The replacement takes the old row's geometry, so it shows in place before layout; its
    // operator and values start fresh for the new field.
    QWSmartRowEditor *replacement = makeRow(typeFromTitle(title), title, row->geometry());
    replacement->setRightValues(lists_.rightValueFromTitle(title, {}));
    // Replacing at the same index keeps the row order.
    rowEditors_.replace(at, replacement);
    row->hide();
    row->deleteLater();
    layoutRows();
    replacement->show();
    replacement->leftBtn()->setFocus(Qt::OtherFocusReason);
}

SmartFolderData QWSmartFolderView::smartData() const
{
    SmartFolderData data;
    // true means "all" of the rules must match.
    data.Operation = isAnd_;
    for (const QWSmartRowEditor *row : rowEditors_)
        data.SmartData.append(row->smartData());
    return data;
}

void QWSmartFolderView::setSmartData(const SmartFolderData &data)
{
    // Every loaded row starts at one frame; the single layoutRows call below spreads them out.
    const QRect frame = widgetFrame(smartgeometry::newRowRect(width()));
    for (const SmartRowData &stored : data.SmartData) {
        // Rules past the maximum are dropped, with a log line.
        if (rowEditors_.size() >= rowMaxValue_) {
            LogMessage(QStringLiteral("SmartFolder"), 1, QStringLiteral("smart folder of %@ rules shows its first %@"),
                data.SmartData.size(), rowMaxValue_);
            break;
        }
        QWSmartRowEditor *row = makeRow(typeFromTitle(stored.Title), stored.Title, frame);
        row->selectOpertionFromKeyName(stored.Center);
        // These fields rebuild their value list from the stored value; "Favorites" gets no right
        // values; every other field shows the stored values as they are.
        if (takesValueList(stored.Title))
            row->setRightValues(lists_.rightValueFromTitle(stored.Title, stored.Right));
        else if (stored.Title != QLatin1StringView("Favorites"))
            row->setRightValues(stored.Right);
        rowEditors_.append(row);
    }
    layoutRows();
    for (QWSmartRowEditor *row : rowEditors_)
        row->show();
}

void QWSmartFolderView::layoutRows()
{
    // Resizing comes before placing rows because widgetFrame flips against the new height.
    const qreal before = height();
    const int rows = int(rowEditors_.size());
    const qreal after = smartgeometry::listHeight(rows);
    if (after != before)
        resize(width(), int(after));
    for (int i = 0; i < rows; ++i) {
        // The tag is the row's index from the top.
        rowEditors_[i]->setTag(i);
        rowEditors_[i]->setGeometry(widgetFrame(smartgeometry::rowRect(i, rows, width())));
    }
    chainFocus();
    emit rowsLaidOut();
    // The owner is only told when the height really changed; the delta is negative when rows were
    // removed.
    if (after != before)
        if (QWSmartFolderViewDelegate *delegate = delegate_.get())
            delegate->updateSmartFolderViewHeightAddHeight(after, after - before);
}

QList<QWidget *> QWSmartFolderView::focusChain() const
{
    QList<QWidget *> chain;
    for (const QWSmartRowEditor *row : rowEditors_)
        chain += row->focusChain();
    return chain;
}

void QWSmartFolderView::chainFocus()
{
    const QList<QWidget *> chain = focusChain();
    // setTabOrder on each neighbouring pair links the whole chain in order.
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

void QWSmartFolderView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    painter.fillRect(area, QWSmartRowEditor::rowColour(0));
    painter.setRenderHint(QPainter::Antialiasing, false);
    const bool dark = themepalette::currentThemeIsDark();
    painter.setPen(
        dark ? themepalette::paletteOfCurrentTheme().color(QPalette::Mid) : QColor::fromRgbF(0.677, 0.677, 0.677));
    painter.setBrush(Qt::NoBrush);
    // Shrinking by one pixel keeps the right and bottom border lines inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
