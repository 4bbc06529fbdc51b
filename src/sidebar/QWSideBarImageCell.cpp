/*
 * Draws each side-bar row and runs its title editor. For every paint the cell finds the node
 * behind the index and builds a row state from the view, the node and the model's roles. The
 * view's owner may then change the content. rowParts turns both into rectangles, and paint draws
 * the icon, title, triangle, warning mark or badge, and places the node's own spinner and add
 * button as widgets. The triangle and warning images and the badge switch live in one process-wide
 * state, loaded on first use and reloaded through updateTheme and updateDrawNumberCount.
 * createEditor records the edited row so paint leaves its title to the field until destroyEditor
 * clears it.
 */
#include "sidebar/QWSideBarImageCell.h"

#include "controls/ControlSupport.h"
#include "controls/QWProgressIndicator.h"
#include "controls/QWThemeImageButton.h"
#include "platform/foundation/NumberText.h"
#include "sidebar/QWNode.h"
#include "sidebar/QWSideBarOutlineView.h"
#include "sidebar/SideBarModel.h"
#include "sidebar/SideBarSettings.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeManager.h"
#include "theme/TextStyle.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

const QString QWSideBarImageCell::kColumnIdentifier = QStringLiteral("QWSideBarImageCell");

namespace {

constexpr double kTitleFontSize = 12;
constexpr double kBadgeFontSize = 11;
// Space before the title text on every row; header rows add sidebar::kHeaderTitleInset to it in
// drawTitle.
constexpr double kTitleHeadIndent = 3;
// Opacity of the missing-folder mark while the node's boolShowWarningIn flag is set; otherwise it
// is drawn fully opaque.
constexpr double kHoveredWarningOpacity = 0.7;
// Added to the editor's left edge and, less 8, to its right edge. A title rect spanning x 20 to
// 120 gives a field from 24 to 116.
constexpr double kEditorInset = 4;

// The images and the badge switch every cell shares, read once and again
// only when the theme or the setting changes.
struct SharedCellState {
    // An empty image here (no such theme object or sprite) draws no triangle.
    ThemeImage triangleExpand;
    ThemeImage triangleCollapse;
    ThemeImage folderNotFound;
    bool drawNumberCount = true;
    // Set by initialiseShared before the loads, so any later call returns at once.
    bool initialised = false;
};

// A function-local static: made on the first call and shared by every cell in the process.
SharedCellState &shared()
{
    static SharedCellState state;
    return state;
}

// The object is loaded before its sprite is read; a missing object or sprite yields an empty image
// rather than failing.
ThemeImage normalImageOf(const char *name)
{
    QWThemeObject *object = QWThemeManager::themeManager().themeObjectWithName(QString::fromLatin1(name));
    if (!object)
        return nullptr;
    object->load();
    return object->spriteImage() ? object->spriteImage()->normal() : nullptr;
}

// Runs the image and setting loads at most once, whether first reached from a constructor or from
// the static rowParts.
void initialiseShared()
{
    if (shared().initialised)
        return;
    shared().initialised = true;
    QWSideBarImageCell::updateTheme();
    QWSideBarImageCell::updateDrawNumberCount();
}

// The colours of one text in a row, from the theme class or the cell's own.
struct TextColours {
    QColor text;
    QColor shadow;
    QColor fill;
};

// Falls back when there is no theme class or when the key gives an invalid colour, so each key can
// be missing on its own.
QColor themeColour(const QWThemeClass *themeClass, const char *key, const QColor &fallback)
{
    if (!themeClass)
        return fallback;
    const QColor colour = themeClass->color(QString::fromLatin1(key));
    return colour.isValid() ? colour : fallback;
}

// The shadow colour of text without a theme: black, a third opaque.
const QColor kStandardShadow(0, 0, 0, 85);

// Selection wins over header: a selected header row takes ItemSelectedFontColor, not
// SectionFontColor. The fill stays invalid because titles draw no background.
TextColours titleColours(const QWThemeClass *themeClass, const SideBarRowState &state)
{
    if (state.selected)
        return {themeColour(themeClass, "ItemSelectedFontColor", Qt::black),
            themeColour(themeClass, "ItemSelectedFontShadow", kStandardShadow), {}};
    if (state.isHeader)
        return {themeColour(themeClass, "SectionFontColor", QColor(132, 145, 158)),
            themeColour(themeClass, "SectionFontShadowColor", kStandardShadow), {}};
    return {themeColour(themeClass, "ItemFontColor", QColor(94, 97, 103)),
        themeColour(themeClass, "ItemFontShadowColor", kStandardShadow), {}};
}

// Unlike titles, the badge has a fill, the rounded background drawBadge paints behind the count.
TextColours badgeColours(const QWThemeClass *themeClass, bool selected)
{
    if (selected)
        return {themeColour(themeClass, "ItemSelectedNumberFontColor", QColor(151, 169, 197)),
            themeColour(themeClass, "ItemSelectedNumberFontShadowColor", kStandardShadow),
            themeColour(themeClass, "ItemNumberSelectedBGColor", Qt::black)};
    return {themeColour(themeClass, "ItemNumberFontColor", QColor(Qt::black)),
        themeColour(themeClass, "ItemNumberFontShadowColor", kStandardShadow),
        themeColour(themeClass, "ItemNumberBGColor", QColor(154, 165, 178))};
}

// Empty when there is no theme class or class object; an absent ItemFontName also converts to an
// empty string.
QString themeFontName(const QWThemeClass *themeClass)
{
    if (!themeClass || !themeClass->themeClassObject())
        return {};
    return themeClass->themeClassObject()->value(QStringLiteral("ItemFontName")).toString();
}

// Used as the badge font's fallback and, in paint and updateEditorGeometry, to measure the count
// for the title rect.
QFont boldSystemFont(double size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(size);
    font.setBold(true);
    return font;
}

double textWidth(const QFont &font, const QString &text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

// Writes the four components as integers in the order red, green, blue, alpha.
QString cssColour(const QColor &colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

// Null when the delegate serves some other view; callers then use option.rect as the frame and a
// default scroller.
const QWSideBarOutlineView *sideBarView(const QStyleOptionViewItem &option)
{
    return qobject_cast<const QWSideBarOutlineView *>(option.widget);
}

// The content of the row of `index`: the title and the node's own values,
// then whatever the view's owner puts in.
SideBarCellContent cellContent(const QWSideBarOutlineView *view, const QModelIndex &index, QWNode *node, bool selected)
{
    SideBarCellContent content;
    content.themeClass = view ? view->themeClass() : nullptr;
    content.title = index.data(Qt::DisplayRole).toString();
    if (node) {
        // The highlight icon replaces the normal one only on a selected row and only when the node
        // has one.
        content.image = selected && node->highlightIcon() ? node->highlightIcon() : node->icon();
        content.number = node->rightNumber();
        content.bShowWarning = node->boolShowWarning();
    }
    // The owner's delegate runs after these defaults, so it may override any of them.
    if (view && view->sideBarDelegate())
        view->sideBarDelegate()->outlineViewWillDisplayCell(
            const_cast<QWSideBarOutlineView *>(view), content, node, selected);
    return content;
}

SideBarRowState rowState(
    const QWSideBarOutlineView *view, const QStyleOptionViewItem &option, const QModelIndex &index, QWNode *node)
{
    SideBarRowState state;
    state.selected = option.state.testFlag(QStyle::State_Selected);
    state.expanded = view && view->isExpanded(index);
    // Without a node only the selection and expansion are known; every other field keeps its
    // default.
    if (!node)
        return state;
    state.nodeType = node->nodeType();
    // A model that gives no answers (not the side bar's own) keeps the
    // tree's top rows as headers and lets every row show its triangle.
    const QVariant group = index.data(SideBarModel::IsGroupRole);
    state.isHeader = group.isValid() ? group.toBool() : node->isRoot();
    state.hasChildren = node->childCount() > 0;
    const QVariant outlineCell = index.data(SideBarModel::ShowsOutlineCellRole);
    // An absent answer counts as showing the triangle; only an explicit false hides it.
    state.showsOutlineCell = !outlineCell.isValid() || outlineCell.toBool();
    state.busy = node->isBusy();
    state.hovered = node->boolShowWarningIn();
    state.showsRightButton = node->boolShowRightButton();
    return state;
}

} // namespace

// The first cell made loads the shared images and badge switch.
QWSideBarImageCell::QWSideBarImageCell(QObject *parent)
    : QStyledItemDelegate(parent)
{
    initialiseShared();
}

void QWSideBarImageCell::updateDrawNumberCount()
{
    shared().drawNumberCount = SideBarSettings::showSideBarItemCount();
}

void QWSideBarImageCell::updateTheme()
{
    shared().triangleExpand = normalImageOf("SideBarTriangleExpand");
    shared().triangleCollapse = normalImageOf("SideBarTriangleCollapse");
    shared().folderNotFound = normalImageOf("FolderNotFoundIcon");
}

QRectF QWSideBarImageCell::triangleButtonRectWithCellFrame(const QRectF &cellFrame)
{
    return sidebar::triangleButtonRect(cellFrame);
}

// A header asks for the theme font's bold face by appending "-Bold", so "Foo" becomes "Foo-Bold".
// An empty name stays empty and is passed on as it is.
QFont QWSideBarImageCell::titleFont(const QWThemeClass *themeClass, bool header)
{
    QString name = themeFontName(themeClass);
    if (header && !name.isEmpty())
        name += QStringLiteral("-Bold");
    return FontRegistry::font(name, kTitleFontSize, kTitleFontSize);
}

// The bold 11-point system font stands in when the theme names no font or the registry finds no
// family for the name.
QFont QWSideBarImageCell::badgeFont(const QWThemeClass *themeClass)
{
    const QString name = themeFontName(themeClass);
    if (name.isEmpty() || FontRegistry::familyForName(name).isEmpty())
        return boldSystemFont(kBadgeFontSize);
    return FontRegistry::font(name, kBadgeFontSize, kBadgeFontSize);
}

// Pure layout, with no drawing. A warning takes the badge's place, and a busy row shows no badge
// either. For number 5 on a row that is neither busy nor warned, with the switch on, the badge
// reads countText(5). A count of 0 or less shows none. The triangle needs all three of: the owner
// allows it, the node kind draws one, and the node has children.
SideBarRowParts QWSideBarImageCell::rowParts(const QRectF &frame, const SideBarCellContent &content,
    const SideBarRowState &state, const sidebar::SideBarScroller &scroller, double badgeTextWidth,
    double titleBadgeTextWidth)
{
    // Static and callable before any cell exists, so it loads the shared state itself.
    initialiseShared();
    SideBarRowParts parts;
    if (content.image)
        parts.icon = sidebar::iconRect(frame);
    parts.title = sidebar::titleRect(frame, bool(content.image), content.number, titleBadgeTextWidth, scroller);
    if (state.busy) {
        parts.spinner = true;
        parts.spinnerOrigin = sidebar::spinnerOrigin(frame, scroller);
    }
    if (state.showsOutlineCell && NodeKind::of(state.nodeType).drawsTriangle && state.hasChildren) {
        parts.triangle = sidebar::triangleButtonRect(frame);
        parts.triangleExpanded = state.expanded;
    }
    if (content.bShowWarning) {
        // Without a theme image the mark is laid out as 12 by 12.
        const QSizeF size = shared().folderNotFound ? shared().folderNotFound->size() : QSizeF(12, 12);
        parts.warning = sidebar::warningRect(frame, size, scroller);
        parts.warningOpacity = state.hovered ? kHoveredWarningOpacity : 1.0;
    } else if (!state.busy && content.number > 0 && shared().drawNumberCount) {
        parts.badgeLabel = platform::countText(content.number);
        parts.badge = sidebar::badgeRect(frame, badgeTextWidth, scroller);
        parts.badgeText = sidebar::badgeTextRect(frame, badgeTextWidth, 0, scroller);
    }
    if (state.showsRightButton) {
        parts.rightButton = true;
        parts.rightButtonOrigin = sidebar::rightButtonOrigin(frame, scroller);
    }
    return parts;
}

void QWSideBarImageCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QWSideBarOutlineView *view = sideBarView(option);
    QWNode *node = nodeFromIndex(index);
    const SideBarRowState state = rowState(view, option, index, node);
    const SideBarCellContent content = cellContent(view, index, node, state.selected);
    const QRectF frame = view ? view->cellFrame(option.rect) : QRectF(option.rect);
    const sidebar::SideBarScroller scroller = view ? view->scroller() : sidebar::SideBarScroller {};
    // The count is measured twice: in the badge font for the badge, and in the bold system font
    // for the title rect. updateEditorGeometry also uses the bold system font, so the edit field
    // lines up with the drawn title.
    const QString number = platform::countText(content.number);
    const SideBarRowParts parts = rowParts(frame, content, state, scroller,
        textWidth(badgeFont(content.themeClass), number), textWidth(boldSystemFont(kBadgeFontSize), number));

    // Saved and restored so the antialiasing hint does not reach the view's later painting.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!parts.icon.isEmpty())
        controls::drawImage(*painter, content.image, parts.icon);
    // The edit field covers this row's title, so it is not drawn underneath.
    if (index != editedIndex_)
        drawTitle(*painter, parts.title, content.title, content, state);
    // The node makes its spinner on demand. It is placed and restarted on every paint of a busy
    // row, so it follows scrolling.
    if (parts.spinner && node && view) {
        ProgressIndicatorCellView *spinner = node->busyControl();
        view->placeRowControl(spinner, parts.spinnerOrigin);
        spinner->setSpinning(true);
        spinner->startAnimation();
    }
    if (!parts.triangle.isEmpty()) {
        const ThemeImage &triangle = parts.triangleExpanded ? shared().triangleCollapse : shared().triangleExpand;
        controls::drawImage(*painter, triangle, parts.triangle);
    }
    if (!parts.warning.isEmpty())
        controls::drawImage(*painter, shared().folderNotFound, parts.warning, parts.warningOpacity);
    if (!parts.badge.isEmpty())
        drawBadge(*painter, parts, content, state);
    if (parts.rightButton && node && view) {
        QWThemeImageButton *button = node->rightButton();
        // Named once, from the title at the first paint; later title changes leave the name as it
        // was.
        if (button->accessibleName().isEmpty())
            button->setAccessibleName(tr("Add to %1").arg(content.title));
        view->placeRowControl(button, parts.rightButtonOrigin);
    }
    painter->restore();
}

void QWSideBarImageCell::drawTitle(QPainter &painter, const QRectF &rect, const QString &title,
    const SideBarCellContent &content, const SideBarRowState &state) const
{
    TextStyle style;
    // A header's title is bold only while unselected; once selected it uses the plain title font.
    style.font = titleFont(content.themeClass, state.isHeader && !state.selected);
    const TextColours colours = titleColours(content.themeClass, state);
    style.color = colours.text;
    style.shadowColor = colours.shadow;
    const double height = QFontMetricsF(style.font).height();
    const double indent = kTitleHeadIndent + (state.isHeader ? sidebar::kHeaderTitleInset : 0);
    const QRectF textRect = sidebar::titleTextRect(rect, height).adjusted(indent, 0, 0, 0);
    drawStyledText(painter, textRect, title, style);
}

void QWSideBarImageCell::drawBadge(QPainter &painter, const SideBarRowParts &parts, const SideBarCellContent &content,
    const SideBarRowState &state) const
{
    const TextColours colours = badgeColours(content.themeClass, state.selected);
    QPainterPath fill;
    fill.addRoundedRect(parts.badge, sidebar::kBadgeCornerRadius, sidebar::kBadgeCornerRadius);
    painter.fillPath(fill, colours.fill);

    TextStyle style;
    style.font = badgeFont(content.themeClass);
    style.color = colours.text;
    style.shadowColor = colours.shadow;
    style.alignment = Qt::AlignCenter;
    const double height = QFontMetricsF(style.font).height();
    // Centres the text line on the badge's middle, 1 point higher. For a badge centred at y 10 and
    // a 14-point line the text box starts at y 2.
    const QRectF text(parts.badgeText.x(), parts.badge.center().y() - height / 2 - 1, parts.badgeText.width(), height);
    drawStyledText(painter, text, parts.badgeLabel, style);
}

QSize QWSideBarImageCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QWSideBarOutlineView *view = sideBarView(option);
    QWNode *node = nodeFromIndex(index);
    // A default-constructed delegate gives the height when the view or its owner provides none;
    // the width is the option rect's.
    QWSideBarOutlineViewDelegate fallback;
    QWSideBarOutlineViewDelegate *delegate = view && view->sideBarDelegate() ? view->sideBarDelegate() : &fallback;
    return QSize(option.rect.width(), delegate->outlineViewHeightOfRow(const_cast<QWSideBarOutlineView *>(view), node));
}

QWidget *QWSideBarImageCell::createEditor(
    QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The field covers the title it replaces, which is not drawn under it,
    // and wears the side bar's colours with a rim of its selection colour.
    const QWSideBarOutlineView *view = sideBarView(option);
    const QWThemeClass *themeClass = view ? view->themeClass() : nullptr;
    auto *editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setFont(titleFont(themeClass, false));
    editor->setAccessibleName(tr("Name"));
    const QPalette palette = parent ? parent->palette() : QPalette();
    const QColor base
        = view && view->backgroundColor().isValid() ? view->backgroundColor() : palette.color(QPalette::Base);
    const QColor rim = view && view->itemBackgroundColor().isValid() ? view->itemBackgroundColor()
                                                                     : palette.color(QPalette::Highlight);
    // An unselected and a selected state give the field's text colour and its selection text
    // colour, the title colours of those two states.
    SideBarRowState plain;
    SideBarRowState chosen;
    chosen.selected = true;
    editor->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                                         " border-radius: 3px; padding: 0 2px; selection-background-color: %3;"
                                         " selection-color: %4; }")
                              .arg(cssColour(base), cssColour(titleColours(themeClass, plain).text), cssColour(rim),
                                  cssColour(titleColours(themeClass, chosen).text)));
    // Mutable because createEditor is const; paint reads it to skip this row's title.
    editedIndex_ = index;
    return editor;
}

void QWSideBarImageCell::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    // Cleared only for the row it names, so destroying another row's editor leaves the current
    // edit marked.
    if (index == editedIndex_)
        editedIndex_ = QPersistentModelIndex();
    QStyledItemDelegate::destroyEditor(editor, index);
}

// The view fills the field again whenever its row changes, also for a new
// badge (the count of a folder just made from the selection): the field
// keeps what the user typed and the name chosen for replacing, and takes
// only a new name from elsewhere.
void QWSideBarImageCell::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *field = qobject_cast<QLineEdit *>(editor);
    if (!field)
        return QStyledItemDelegate::setEditorData(editor, index);
    const QString name = index.data(Qt::EditRole).toString();
    // Text the user has changed, or a name already shown, is left alone, so a row update during
    // typing loses nothing.
    if (field->isModified() || field->text() == name)
        return;
    field->setText(name);
    // Selected so the first keystroke replaces the whole name.
    field->selectAll();
}

// Return ends the edit, as the toolkit's delegate does, and goes no
// further: the field would pass it on to the side bar and the window.
// Focus taken by another window (the alert of a refused name) leaves the
// edit open, as a document's name field does: ending it there would send the
// same name again and bring another alert.
bool QWSideBarImageCell::eventFilter(QObject *editor, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        const auto *field = qobject_cast<QWidget *>(editor);
        // Returning false without calling the base class keeps the edit open when another window
        // took the focus.
        if (field && !field->isActiveWindow())
            return false;
    }
    const bool handled = QStyledItemDelegate::eventFilter(editor, event);
    if (event->type() != QEvent::KeyPress)
        return handled;
    const int key = static_cast<QKeyEvent *>(event)->key();
    // Return and Enter are reported handled even when the base class was not, so the key goes no
    // further.
    return handled || key == Qt::Key_Return || key == Qt::Key_Enter;
}

void QWSideBarImageCell::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QWSideBarOutlineView *view = sideBarView(option);
    QWNode *node = nodeFromIndex(index);
    const QRectF frame = view ? view->cellFrame(option.rect) : QRectF(option.rect);
    // A row without a node is laid out as having no icon and a count of 0.
    const qint64 number = node ? node->rightNumber() : 0;
    const QRectF title = sidebar::titleRect(frame, node && node->icon(), number,
        textWidth(boldSystemFont(kBadgeFontSize), platform::countText(number)),
        view ? view->scroller() : sidebar::SideBarScroller {});
    editor->setGeometry(title.adjusted(kEditorInset, 0, kEditorInset - 8, 0).toRect());
}
