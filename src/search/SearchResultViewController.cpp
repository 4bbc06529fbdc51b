/*
 * Builds the search field's suggestion pop-over: three kind tabs above a list view that shows the
 * rows of a SearchSuggestions. The controller owns the suggestions and a string-list model of row
 * titles. reloadRows copies the titles into that model, reselects the suggestions' selected row,
 * lights the matching tab, sizes the window to the suggestions' content size and lays the children
 * out. A delegate paints each row by asking the controller to fill a cell with a title and a kind
 * icon. Tab clicks switch the data type, and a left click on a row hands that row's value to the
 * value-change handler.
 */
#include "search/SearchResultViewController.h"

#include "controls/QWThemeImageButton.h"
#include "controls/ThemePalette.h"
#include "platform/foundation/Bundle.h"
#include "support/ImageUtilities.h"
#include "theme/QWThemeClass.h"
#include "theme/TextStyle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

#include <cmath>

namespace {

// The pop-over windows of the application carry this property (see QWApp).
constexpr const char *kPopoverWindowProperty = "QWPopoverWindow";

// Used both for the selected row's fill and for the lit tab's rounded patch.
const QColor kSelectionBlue(52, 145, 250);
const QColor kTitleGrey(99, 99, 99);

constexpr int kTabWidth = 34;
constexpr int kTabHeight = 22;
// Each tab's left edge is 56 past the previous one. Three tabs 34 wide therefore span 2 × 56 + 34
// = 146, the row width used for centring.
constexpr int kTabStep = 56;
// The three tabs with the gaps between them.
constexpr int kTabRowWidth = 146;
constexpr int kTabTop = 6;
// The list begins under the tabs and their rule.
constexpr int kListTop = 35;
constexpr int kIconSize = 22;

// The theme class of each kind's tab and row icon, by data type 1 to 3.
const QString &themeClassOfDataType(int dataType)
{
    // Built on the first call; a data type indexes this array at dataType − 1, so tag 1 gets the
    // tag button class.
    static const std::array<QString, 3> names {QStringLiteral("SearchPanel_Tag_Button"),
        QStringLiteral("SearchPanel_FileType_Button"), QStringLiteral("SearchPanel_Author_Button")};
    static const QString none;
    // Any value outside 1 to 3 gets an empty name.
    return dataType >= 1 && dataType <= 3 ? names[size_t(dataType - 1)] : none;
}

// Typed-text rows, and any kind not named here, fall to Mixed.
int dataTypeOfKind(SearchSuggestions::Row::Kind kind)
{
    switch (kind) {
    case SearchSuggestions::Row::Tag:
        return SearchSuggestions::Tags;
    case SearchSuggestions::Row::FileType:
        return SearchSuggestions::FileTypes;
    case SearchSuggestions::Row::Author:
        return SearchSuggestions::Authors;
    default:
        return SearchSuggestions::Mixed;
    }
}

// The rule under each row and under the tabs, read once for the program's run.
const ThemeImage &separatorImage()
{
    // The lambda runs once, on the first call. Later calls return the same image.
    static const ThemeImage line = [] {
        const ThemeSheet sheet {CGImageFromBundle(QStringLiteral("QWSearchTextEditor_ResultWindowLine.png")),
            CGImageFromBundle(QStringLiteral("QWSearchTextEditor_ResultWindowLine@2x.png")), {}};
        // The rule is the top 300 × 2 of the sheet, the same width as the pop-over that
        // contentSize gives.
        return cutThemeImage(sheet, QRectF(0, 0, 300, 2));
    }();
    return line;
}

// The grey of the row titles is too dark for the dark theme's pop-over,
// which takes its own dim text colour instead.
QColor titleColour()
{
    if (!themepalette::currentThemeIsDark())
        return kTitleGrey;
    return themepalette::paletteOfCurrentTheme().color(QPalette::PlaceholderText);
}

// Draws each row through a cell the controller fills.
class SearchResultCellDelegate : public QStyledItemDelegate {
public:
    SearchResultCellDelegate(const SearchResultViewController &controller, QObject *parent)
        : QStyledItemDelegate(parent)
        , controller_(controller)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // Width 0 is enough because the list sizes rows uniformly to its own width. The height
        // includes the spacing, which paint trims off again.
        return QSize(0, SearchSuggestions::kRowHeight + SearchResultTableView::kRowSpacing);
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        SearchResultTableViewCell cell;
        // A fresh cell is filled for every paint, so a row always shows the controller's current
        // title, icon and selection.
        controller_.tableViewWillDisplayCell(cell, index.row());
        // With a spacing of 2, one point comes off the top and one off the bottom, which leaves
        // the cell frame at exactly the row height.
        const qreal half = SearchResultTableView::kRowSpacing / 2.0;
        cell.drawWithFrame(
            *painter, QRectF(option.rect).adjusted(0, half, 0, -half), option.state & QStyle::State_Selected);
    }

private:
    // The delegate is parented to the controller's list view, a child of the controller.
    const SearchResultViewController &controller_;
};

} // namespace

// ---- Cell ---------------------------------------------------------------------

void SearchResultTableViewCell::drawWithFrame(QPainter &painter, const QRectF &frame, bool highlighted) const
{
    // The rule is drawn at its own size along the frame's bottom 2 points, before the icon and the
    // title.
    if (const ThemeImage &line = separatorImage())
        controls::drawImage(painter, line, QRectF(QPointF(frame.x(), frame.bottom() - 2), line->size()), 0.4);
    if (icon) {
        // The icon is centred vertically and rounded to a whole point. A 30-point frame gives (30
        // − 22) / 2 = 4.
        const qreal top = frame.y() + std::round((frame.height() - kIconSize) / 2);
        controls::drawImage(painter, icon, QRectF(frame.x() + 14, top, kIconSize, kIconSize));
    }
    if (title.isEmpty())
        return;
    TextStyle style;
    style.font = FontRegistry::font(QStringLiteral("LucidaGrande"), 12, 12);
    style.color = highlighted ? QColor(Qt::white) : titleColour();
    style.alignment = Qt::AlignLeft | Qt::AlignTop;
    // The title starts 38 in, clear of the icon at 14 + 22 = 36, and 6 down from the frame's top.
    drawStyledText(painter, QRectF(frame.x() + 38, frame.y() + 6, frame.width() - 38, frame.height()), title, style);
}

// ---- Table --------------------------------------------------------------------

SearchResultTableView::SearchResultTableView(QWidget *parent)
    : QListView(parent)
{
    // NoFocus keeps the keyboard in the search field while the list is clicked or scrolled.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Without a filled viewport or a style background, the blue that paintEvent lays under the
    // selected row stays visible behind the items.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    setAccessibleName(platform::localized(QStringLiteral("Suggestions")));
}

int SearchResultTableView::selectedRow() const
{
    // A view with no selection model reports -1, the same as no selection.
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void SearchResultTableView::selectRow(int row)
{
    const QModelIndex index = model() ? model()->index(row, 0) : QModelIndex();
    // Row -1, a row past the end or a missing model all clear the selection instead.
    if (!index.isValid()) {
        selectionModel()->clear();
        return;
    }
    // ClearAndSelect leaves this row as the only selected one. scrollTo brings it into view when
    // the list has more rows than it shows.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

void SearchResultTableView::mousePressEvent(QMouseEvent *event)
{
    // Other buttons are not passed to the base class, so they neither select nor choose a row.
    if (event->button() != Qt::LeftButton)
        return;
    QListView::mousePressEvent(event);
    // The base press updates the selection first. A press that leaves nothing selected emits
    // nothing.
    if (const int row = selectedRow(); row >= 0)
        emit mouseClickRowChange(row);
}

void SearchResultTableView::paintEvent(QPaintEvent *event)
{
    {
        // The painter is closed at the end of this block, before the base paint opens its own
        // painter on the same viewport.
        QPainter painter(viewport());
        for (const QModelIndex &index : selectionModel()->selectedIndexes())
            painter.fillRect(visualRect(index), kSelectionBlue);
    }
    QListView::paintEvent(event);
}

// ---- Controller ---------------------------------------------------------------

SearchResultViewController::SearchResultViewController(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    setPalette(themepalette::paletteOfCurrentTheme());
    setFocusPolicy(Qt::NoFocus);
    // The property marks this window as a pop-over for the rest of the application.
    setProperty(kPopoverWindowProperty, true);
    setAccessibleName(platform::localized(QStringLiteral("Search Suggestions")));
    tableView_ = new SearchResultTableView(this);
    tableView_->setModel(&titles_);
    // The delegate is parented to the list, so it is destroyed with the list.
    tableView_->setItemDelegate(new SearchResultCellDelegate(*this, tableView_));
    connect(tableView_, &SearchResultTableView::mouseClickRowChange, this,
        &SearchResultViewController::onTableViewMouseClickRowChange);
    // The tabs must exist before reloadRows, because reloadRows lights a tab and lays out every
    // entry of tabs_.
    makeTabs();
    suggestions_.selectDataType(SearchSuggestions::Tags);
    reloadRows();
}

void SearchResultViewController::makeTabs()
{
    const char *const titles[] = {"Tags", "File Types", "Authors"};
    for (int tag = 1; tag <= 3; ++tag) {
        auto *tab = new QWThemeImageButton(QRect(0, kTabTop, kTabWidth, kTabHeight), this);
        tab->setIsFillAll(false);
        tab->setThemeClass(QWThemeClass::themeClassWithName(themeClassOfDataType(tag)));
        // The tag doubles as the data type: onButtonClick passes it to selectDataType, and
        // selectButtonByTag compares it.
        tab->setTag(tag);
        tab->setFocusPolicy(Qt::NoFocus);
        tab->setAccessibleName(platform::localized(QString::fromLatin1(titles[tag - 1])));
        tab->setupAction([this](QWThemeImageButton *clicked) { onButtonClick(clicked); });
        // The lit tab stands on a rounded patch of the selection blue.
        tab->setupDrawBGAction([](QWThemeImageButton *button, QPainter &painter, const QRectF &) {
            if (!button->isHighlight())
                return;
            QPainterPath patch;
            patch.addRoundedRect(QRectF(button->rect()), 3, 3);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(patch, kSelectionBlue);
        });
        tabs_[size_t(tag - 1)] = tab;
    }
}

void SearchResultViewController::onButtonClick(QWThemeImageButton *tab)
{
    // Selecting a type lists all names of that kind, unfiltered. The reload then relights the tabs
    // from the suggestions' data type.
    suggestions_.selectDataType(int(tab->tag()));
    reloadRows();
}

void SearchResultViewController::selectButtonByTag(int tag)
{
    for (QWThemeImageButton *tab : tabs_)
        tab->setIsHighlight(tab->tag() == tag);
}

void SearchResultViewController::onTableViewMouseClickRowChange(int row)
{
    suggestions_.setSelectedRow(row);
    const QString value = suggestions_.valueOfRow(row);
    // An out-of-range row gives an empty value, which is not sent.
    if (onValueChange_ && !value.isEmpty())
        onValueChange_(value);
}

void SearchResultViewController::tableViewWillDisplayCell(SearchResultTableViewCell &cell, int row) const
{
    cell.title = suggestions_.titleOfRow(row);
    // An out-of-range row has just been given an empty title, which drawWithFrame draws as the
    // rule alone. It gets no icon.
    if (row < 0 || row >= suggestions_.rows().size())
        return;
    const QWThemeClass *themeClass
        = QWThemeClass::themeClassWithName(themeClassOfDataType(dataTypeOfKind(suggestions_.rows().at(row).kind)));
    if (themeClass)
        cell.icon = themeClass->image(
            row == tableView_->selectedRow() ? QStringLiteral("Highlight") : QStringLiteral("Normal"));
}

QString SearchResultViewController::doSearchValue(const QString &text)
{
    const QString completion = suggestions_.doSearchValue(text);
    reloadRows();
    return completion;
}

QString SearchResultViewController::doMoveRecordByKeyCode(int key)
{
    const QString value = suggestions_.doMoveRecordByKeyCode(key);
    // A null value means the selection did not move. Only a move is mirrored in the list, and
    // nothing is reloaded.
    if (!value.isNull())
        tableView_->selectRow(suggestions_.selectedRow());
    return value;
}

void SearchResultViewController::reloadRows()
{
    QStringList titles;
    for (int row = 0; row < suggestions_.rows().size(); ++row)
        titles.append(suggestions_.titleOfRow(row));
    // Resetting the string list drops the view's selection, so the row is selected again after it.
    titles_.setStringList(titles);
    // The suggestions' selected row may be -1, which clears the list's selection.
    tableView_->selectRow(suggestions_.selectedRow());
    selectButtonByTag(suggestions_.dataType());
    resize(suggestions_.contentSize());
    // resize sends no resize event when the size is unchanged, so the layout is also run here.
    layoutSubViews();
}

void SearchResultViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutSubViews();
}

// The tabs centred along the top, the rule under them, the list below.
void SearchResultViewController::layoutSubViews()
{
    // At the 300-point width, (300 − 146) / 2 = 77, which puts the tabs at 77, 133 and 189.
    const int left = int(std::round((width() - kTabRowWidth) / 2.0));
    for (size_t index = 0; index < tabs_.size(); ++index)
        tabs_[index]->move(left + int(index) * kTabStep, kTabTop);
    // The height is clamped at 0. The empty pop-over, 69 high, leaves the list 34.
    tableView_->setGeometry(0, kListTop, width(), std::max(0, height() - kListTop));
}

void SearchResultViewController::paintEvent(QPaintEvent *)
{
    if (const ThemeImage &line = separatorImage()) {
        QPainter painter(this);
        // The rule's bottom edge meets the top of the list.
        controls::drawImage(painter, line, QRectF(QPointF(0, kListTop - line->size().height()), line->size()));
    }
}

void SearchResultViewController::popUpBelow(const QRect &anchor)
{
    // The window is placed 2 points under the anchor. WA_ShowWithoutActivating keeps the field's
    // window active when it is shown.
    move(anchor.left(), anchor.bottom() + 2);
    show();
}
