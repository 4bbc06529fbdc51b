/*
 * A completion list of tag or author names, drawn one row per name, that follows a token editor's
 * typing without ever taking focus. Each search runs through the replaceable lookUp_ function; by
 * default that function reads the names from the library once, caches them with their case- and
 * diacritic-folded forms, and matches prefixes in memory. Any save posted on the default
 * notification center drops the cache, so the next search reads the names again. The editor drives
 * the list through doSearchValue and doMoveRecordByKeyCode, and a click is passed on to the
 * delegate.
 */
#include "inspector/AutoCompletedViewController.h"

#include "controls/ThemePalette.h"
#include "database/DataBaseEngine.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/objectstore/ChangeSet.h"
#include "platform/objectstore/TextFolding.h"
#include "support/ImageUtilities.h"
#include "theme/TextStyle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// The form names are compared in: without case and without diacritics, as
// the library's own [cd] comparison.
QString folded(const QString &text)
{
    namespace folding = platform::objectstore::textfolding;
    // Both flags are needed, so a typed "e" matches a stored "É" as well as "E".
    return folding::fold(text, folding::CaseInsensitive | folding::DiacriticInsensitive);
}

constexpr int kUpArrow = 0xF700;
constexpr int kDownArrow = 0xF701;
// Fills the selected row, whose text then turns white.
const QColor kHighlight(60, 126, 249);

// Black on the light theme; on the dark theme, the palette's text colour, so names stay readable
// against the dark fill.
QColor rowTextColour()
{
    if (!themepalette::currentThemeIsDark())
        return Qt::black;
    return themepalette::paletteOfCurrentTheme().color(QPalette::Text);
}

// The tag icon at x 0 and the author icon at x 12, read once.
const std::array<ThemeImage, 2> &rowIcons()
{
    // The static local is built on the first call only, so both bundle images are read and cut
    // once for the life of the program.
    static const std::array<ThemeImage, 2> icons = [] {
        const ThemeSheet sheet {CGImageFromBundle(QStringLiteral("auto_completed_viewcell.png")),
            CGImageFromBundle(QStringLiteral("auto_completed_viewcell@2x.png")), {}};
        return std::array<ThemeImage, 2> {
            cutThemeImage(sheet, QRectF(0, 0, 12, 12)), cutThemeImage(sheet, QRectF(12, 0, 12, 12))};
    }();
    return icons;
}

// A row: the highlight, the icon and the name cut at its end.
class AutoCompletedTableViewCell : public QStyledItemDelegate {
public:
    AutoCompletedTableViewCell(bool isTag, QObject *parent)
        : QStyledItemDelegate(parent)
        , isTag_(isTag)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // Every row has the same size, which is why the table is told its items are uniform.
        return QSize(AutoCompletedViewController::kWidth, AutoCompletedViewController::kRowHeight);
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRectF frame = option.rect;
        const bool highlighted = option.state & QStyle::State_Selected;
        // Only the selected row gets a fill; other rows leave the transparent background showing.
        if (highlighted)
            painter->fillRect(frame, kHighlight);
        // The 12-point icon sits 3.5 points from the top of a 19-point row, so it is centred
        // vertically.
        controls::drawImage(*painter, rowIcons()[isTag_ ? 0 : 1], QRectF(frame.x() + 2, frame.y() + 3.5, 12, 12));
        const QString title = index.data().toString();
        // A row with no name still shows its icon.
        if (title.isEmpty())
            return;
        TextStyle style;
        style.font = FontRegistry::font(QString(), 12, 12);
        style.color = highlighted ? QColor(Qt::white) : rowTextColour();
        // The text starts 16 points in, clear of the 2-point inset and the 12-point icon.
        drawStyledText(*painter, frame.adjusted(16, 0, 0, 0), title, style);
    }

private:
    bool isTag_;
};

// Never the focus: the keys stay with the editor.
class AutoCompletedTableView : public QListView {
public:
    using QListView::QListView;
    std::function<void()> onClickRow;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // The base handler runs first so the click has already moved the current index when the
        // callback reads the selection.
        QListView::mousePressEvent(event);
        if (currentIndex().isValid() && onClickRow)
            onClickRow();
    }
};

} // namespace

AutoCompletedViewController::AutoCompletedViewController(Mode mode, QWidget *parent)
    : QWidget(parent)
    , mode_(mode)
    , lookUp_([this](Mode, const QString &text) { return searchLibraryNames(text); })
{
    auto *table = new AutoCompletedTableView(this);
    tableView_ = table;
    table->onClickRow = [this] { onTableViewMouseClickRowChange(); };
    // The model is a member, so it lives exactly as long as the view that shows it.
    tableView_->setModel(&model_);
    tableView_->setItemDelegate(new AutoCompletedTableViewCell(mode == Mode::Tag, tableView_));
    // Neither the table nor the controller takes focus, so arrow keys and typing keep going to the
    // editor.
    tableView_->setFocusPolicy(Qt::NoFocus);
    tableView_->setUniformItemSizes(true);
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView_->setFrameShape(QFrame::NoFrame);
    tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_->viewport()->setAutoFillBackground(false);
    tableView_->setAttribute(Qt::WA_TranslucentBackground);
    tableView_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(
        platform::localized(mode == Mode::Tag ? QStringLiteral("Tag names") : QStringLiteral("Author names")));
    // With an empty model this sizes the list to one row, 140 by 19.
    updateViewSize(viewSize());
    // Tags and authors are made, renamed, merged and deleted by every window,
    // by imports and by watched folders, and each of them saves: any save
    // may change the names, which are read again at the next search. A save
    // says nothing of the records it inserted, so none is passed over.
    platform::NotificationCenter::defaultCenter().observe(this,
        platform::objectstore::ManagedObjectContextDidSaveNotification,
        [this](const platform::Notification &) { libraryNames_.reset(); });
}

namespace {

// The names of the records of the list's entity the predicate (none: every
// record) picks, sorted by name.
QStringList fetchNames(AutoCompletedViewController::Mode mode, const QString &format, const QVariantList &arguments)
{
    using namespace platform::objectstore;
    DataBaseEngine &engine = DataBaseEngine::dataBaseEngine();
    // Without an open context there is nothing to read, and the result is an empty list.
    if (!engine.context())
        return {};
    FetchRequest request = FetchRequest::fetchRequestWithEntityName(
        mode == AutoCompletedViewController::Mode::Tag ? QStringLiteral("DBTag") : QStringLiteral("DBAuthor"));
    if (!format.isEmpty()) {
        const PredicateResult parsed = Predicate::parse(format, arguments);
        // A predicate that fails to parse gives an empty list rather than every record.
        if (!parsed.ok())
            return {};
        request.predicate = parsed.predicate;
    }
    request.sortDescriptors = {SortDescriptor::sortDescriptorWithKey(QStringLiteral("name"))};
    // Only the name column is fetched, as dictionaries, so no full records are built for a list of
    // names.
    request.resultType = FetchResultType::Dictionary;
    request.propertiesToFetch = {QStringLiteral("name")};
    const FetchResult result = engine.context()->executeFetchRequest(request);
    QStringList names;
    names.reserve(qsizetype(result.dictionaries.size()));
    for (const QVariantMap &row : result.dictionaries)
        names.append(row.value(QStringLiteral("name")).toString());
    return names;
}

} // namespace

QStringList AutoCompletedViewController::namesFromLibrary(Mode mode, const QString &text)
{
    // With no text there is no prefix to filter on, so the call is made with no predicate.
    if (text.isEmpty())
        return fetchNames(mode, {}, {});
    return fetchNames(mode, QStringLiteral("isTrash == NO && name BEGINSWITH[cd] %@"), {text});
}

// Typing asks once a key: the names are read from the library once after
// each save and searched in memory, which keeps a key with thousands of
// matches quick and reads no table while nothing changes.
QStringList AutoCompletedViewController::searchLibraryNames(const QString &text)
{
    // An empty text bypasses the cache.
    if (text.isEmpty())
        return namesFromLibrary(mode_, text);
    // The cache is rebuilt here on the first search after a save has reset it.
    if (!libraryNames_) {
        NameIndex index;
        index.names = fetchNames(mode_, QStringLiteral("isTrash == NO"), {});
        index.folded.reserve(index.names.size());
        for (const QString &name : index.names)
            index.folded.append(folded(name));
        libraryNames_ = std::move(index);
    }
    const QString prefix = folded(text);
    QStringList matches;
    // The names keep their sorted order. For example, "em" matches both "Emily" and "Émile"
    // because both fold to a form starting with "em".
    for (qsizetype i = 0; i < libraryNames_->names.size(); ++i)
        if (libraryNames_->folded.at(i).startsWith(prefix))
            matches.append(libraryNames_->names.at(i));
    return matches;
}

int AutoCompletedViewController::selectedRow() const
{
    const QModelIndexList selected = tableView_->selectionModel()->selectedRows();
    // Answers -1 when nothing is selected.
    return selected.isEmpty() ? -1 : selected.first().row();
}

void AutoCompletedViewController::selectRow(int row)
{
    const QModelIndex index = model_.index(row);
    // ClearAndSelect keeps one row selected, and scrollTo keeps it in view when there are more
    // than ten rows.
    tableView_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    tableView_->scrollTo(index);
}

std::optional<QString> AutoCompletedViewController::doSearchValue(const std::optional<QString> &text)
{
    // A missing text searches as empty text.
    model_.setStringList(lookUp_(mode_, text.value_or(QString())));
    if (model_.rowCount() == 0)
        return std::nullopt;
    // The first match is selected so the arrow keys start from it and the editor can offer it
    // straight away.
    selectRow(0);
    return model_.stringList().first();
}

std::optional<QString> AutoCompletedViewController::doMoveRecordByKeyCode(int code)
{
    const int count = model_.rowCount();
    if (count == 0)
        return std::nullopt;
    // With no selection the move starts from row 0, so the first Down goes to row 1.
    int row = std::max(0, selectedRow());
    // Moves stop at either end: with 3 rows and row 2 selected, Down stays on 2. Any other code
    // reselects the current row.
    if (code == kDownArrow)
        row = std::min(row + 1, count - 1);
    else if (code == kUpArrow)
        row = std::max(row - 1, 0);
    selectRow(row);
    return model_.stringList().at(row);
}

QSize AutoCompletedViewController::viewSize() const
{
    // Between one and ten rows are shown: an empty list is 19 points high, and 25 names give 190
    // points with scrolling.
    const int rows = std::clamp(model_.rowCount(), 1, kVisibleRows);
    return QSize(kWidth, kRowHeight * rows);
}

void AutoCompletedViewController::updateViewSize(const QSize &size)
{
    // The 2-point offset matches the 4 points that the window adds around the list's size.
    setGeometry(QRect(QPoint(2, 2), size));
    tableView_->setGeometry(QRect(QPoint(0, 0), size));
}

void AutoCompletedViewController::onTableViewMouseClickRowChange()
{
    const int row = selectedRow();
    // Nothing is reported without a selection or a delegate.
    if (row < 0 || !delegate())
        return;
    delegate()->onAutoCompletedViewValueChangeVC(model_.stringList().at(row), this);
}
