/*
 * Builds the content of the view-options pop-over: a list of seven sort-field rows and five
 * theme-drawn buttons for display mode, section order and file sort direction. Rectangles are laid
 * out with y measured up from the bottom and turned into widget coordinates by upward. Each
 * button's mouse events pass through the selector set in makeButton, which records the hovered or
 * pressed button, repaints it and then calls the button's handler. Handlers and list rows write to
 * the shared view-size or sort manager, post a notification, and repaint what changed. buttonImage
 * then picks each button's sprite from the current settings and pointer state.
 */
#include "browser/SortViewSettingController.h"

#include "browserdata/BrowserSettings.h"
#include "browserdata/QWDataSourceSortManager.h"
#include "browserdata/QWViewSizeManager.h"
#include "controls/MAAttachedWindow.h"
#include "controls/QWCoustomDrawBGView.h"
#include "controls/ThemePalette.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "theme/QWThemeManager.h"
#include "theme/QWThemeObject.h"
#include "theme/TextStyle.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

const QString SortViewSettingController::kViewModeChangeNotification = QStringLiteral("SortSettingViewModeChange");
const QString SortViewSettingController::kSectionSortChangeNotification = QStringLiteral("SectionSortChange");
const QString SortViewSettingController::kFileSortChangeNotification = QStringLiteral("FileSortSettingChange");

namespace {

constexpr int kButtonSide = 16;
// The list fills the bottom 178 points of the content. With a content height of 300 that is widget
// y 122 to 300, so the row of buttons at upward y 182 sits just above it, at widget y 102.
constexpr int kListHeight = 178;
constexpr int kTitleIndent = 28;
// The pop-over's colours: its own light greys, or, in a dark theme, the
// theme's window and text colours, so that it is no light panel there.
struct PopoverColours {
    QColor heading;
    QColor rowTitle;
    QColor rowHighlight;
    QColor fill;
    QColor border;
    QColor grooveDark;
    QColor grooveLight;
    QColor emboss;
};

// Worked out again on every call, with no caching, so each paint and each new pop-over follows the
// theme in force at that moment.
PopoverColours popoverColours()
{
    if (!themepalette::currentThemeIsDark())
        return {QColor(105, 105, 105), QColor(90, 90, 90), QColor(225, 225, 225), QColor(246, 246, 246),
            QColor(200, 200, 200), QColor(214, 214, 214), QColor(245, 245, 245), QColor(Qt::white)};
    // Dark colours come from the theme's window colour. For example, the highlight is the window
    // colour lighter(150) and the border is darker(160). The emboss shadow here is black at alpha
    // 120 rather than white.
    const QPalette palette = themepalette::paletteOfCurrentTheme();
    const QColor window = palette.color(QPalette::Window);
    return {palette.color(QPalette::PlaceholderText), palette.color(QPalette::WindowText), window.lighter(150), window,
        window.darker(160), window.darker(150), window.lighter(130), QColor(0, 0, 0, 120)};
}

QFont boldSystemFont()
{
    // Starts from the platform's general UI font and forces 12 points and bold, whatever size that
    // font has.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(12);
    font.setBold(true);
    return font;
}

// Bold 12-point text with a white hard shadow one point below it.
TextStyle embossedStyle(const QColor &colour, Qt::Alignment alignment)
{
    TextStyle style;
    style.font = boldSystemFont();
    style.color = colour;
    style.alignment = alignment;
    style.elideMode = Qt::ElideRight;
    style.shadowColor = popoverColours().emboss;
    style.shadowOffset = {0, 1};
    return style;
}

// A rectangle given with y upward from the bottom of an area `height` high,
// in widget coordinates.
QRect upward(const QRect &rect, int height)
{
    // Example: rect (0, 0, 200, 178) in an area 300 high gives y = 300 - 0 - 178 = 122, so the
    // result is (0, 122, 200, 178).
    return QRect(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

ThemeImage spriteImage(const QWThemeObject *object, int state)
{
    // Returns null when the theme has no such object or the object has no sprite, so callers must
    // check the result before drawing.
    if (!object || !object->spriteImage())
        return nullptr;
    return object->spriteImage()->image(state);
}

bool isLeftPress(const QEvent *event)
{
    // Only a press counts. Releases and other buttons are ignored, so each handler acts once per
    // click.
    return event->type() == QEvent::MouseButtonPress
        && static_cast<const QMouseEvent *>(event)->button() == Qt::LeftButton;
}

bool isChooseKey(const QKeyEvent *event)
{
    // Auto-repeat is refused, so holding Space down chooses only once.
    return !event->isAutoRepeat()
        && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
}

void drawFocusRing(QPainter &painter, const QRectF &around, const QPalette &palette)
{
    // save and restore leave the caller's pen, brush and antialiasing as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(around, 3, 3);
    painter.restore();
}

struct SortField {
    QWFileSortType type;
    const char *title;
};

// The order here is the order of the rows from the top down, because layoutSubView places each
// next row 22 points lower. The titles are localized when the list is built.
constexpr SortField kSortFields[] = {
    {QWFileSortTypeTitle, "Title"},
    {QWFileSortTypeSize, "Size"},
    {QWFileSortTypeKind, "File Type"},
    {QWFileSortTypeDateCreated, "Date Created"},
    {QWFileSortTypeDateImported, "Date Imported"},
    {QWFileSortTypeDateModified, "Date Modified"},
    {QWFileSortTypeDateLastOpened, "Date Last Opened"},
};

} // namespace

// ---------------------------------------------------------------------------

SortListViewItem::SortListViewItem(QString title, int fileSortType, QWidget *parent)
    : QWidget(parent)
    , title_(std::move(title))
    , fileSortType_(fileSortType)
{
    setAccessibleName(title_);
}

void SortListViewItem::setHighlight(bool highlight)
{
    // Skips the repaint when the state does not change, since mouseMoveEvent calls this for every
    // move.
    if (highlight_ == highlight)
        return;
    highlight_ = highlight;
    update();
}

void SortListViewItem::setBDrawIconChecker(bool checked)
{
    bDrawIconChecker_ = checked;
    // The check mark has no text of its own, so assistive tools read "Checked" from the
    // description instead.
    setAccessibleDescription(checked ? platform::localized(QStringLiteral("Checked")) : QString());
    update();
}

void SortListViewItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (highlight_) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(popoverColours().rowHighlight);
        painter.drawRoundedRect(QRectF(rect()), 3, 3);
    }
    // The title starts 28 points in and sits 2 points low, as in the list's
    // layout; 3 more points of indent for its first line.
    const QRectF titleRect(kTitleIndent + 3, 2, width() - kTitleIndent - 3, height());
    drawStyledText(
        painter, titleRect, title_, embossedStyle(popoverColours().rowTitle, Qt::AlignLeft | Qt::AlignVCenter));
    if (bDrawIconChecker_) {
        // The check mark sits 10 points in and 5 points up from the row's bottom, at its image's
        // own size. Nothing is drawn when the theme lacks an IconChecker sprite.
        if (const ThemeImage checker
            = spriteImage(QWThemeObject::themeObjectWithName(QStringLiteral("IconChecker")), QWSpriteImage::Normal))
            checker->draw(painter, upward(QRect(QPoint(10, 5), checker->size().toSize()), height()));
    }
}

void SortListViewItem::mousePressEvent(QMouseEvent *event)
{
    // A row only reports to a SortListView parent. The press is accepted either way, so it never
    // reaches the list or the controller.
    if (auto *list = qobject_cast<SortListView *>(parentWidget()))
        list->onSortListItemClick(this);
    event->accept();
}

// ---------------------------------------------------------------------------

SortListView::SortListView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    setGeometry(frame);
    // Tracking lets moves without a button held reach mouseMoveEvent, which moves the highlight.
    setMouseTracking(true);
    // Tab focus only: a click on a row does not focus the list.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(platform::localized(QStringLiteral("Sort by")));
    for (const SortField &field : kSortFields) {
        // Rows do not track the pointer themselves: their moves reach the
        // list, which moves the highlight.
        items_.push_back(new SortListViewItem(platform::localized(QString::fromLatin1(field.title)), field.type));
    }
    // The rows are laid out and then checked, so the current field shows its mark as soon as the
    // list exists.
    layoutSubView();
    refreshValue();
}

void SortListView::layoutSubView()
{
    // Rows are inset 2 points on each side.
    const int rowWidth = width() - 4;
    // Example: in a list 178 high, the top row has upward y 155, which is widget y 178 - 155 - 22
    // = 1. The seventh row has upward y 23, which is widget y 133 and ends at 155.
    int y = height() - 23;
    for (SortListViewItem *item : items_) {
        // Rows are parented and shown only the first time, so later layouts from resizeEvent just
        // move them.
        if (item->parentWidget() != this) {
            item->setParent(this);
            item->show();
        }
        item->setGeometry(upward(QRect(2, y, rowWidth, SortListViewItem::kHeight), height()));
        y -= SortListViewItem::kHeight;
    }
}

void SortListView::refreshValue()
{
    const int current = QWDataSourceSortManager::shareDataSourceSortManager().fileSortType();
    // A row is checked only when its field equals the stored type. If the stored number matches
    // none of the seven fields, no row shows a mark.
    for (SortListViewItem *item : items_)
        item->setBDrawIconChecker(item->fileSortType() == current);
}

void SortListView::onSortListItemClick(SortListViewItem *item)
{
    QWDataSourceSortManager &sort = QWDataSourceSortManager::shareDataSourceSortManager();
    // A null row or the field already in use changes nothing and posts nothing.
    if (!item || item->fileSortType() == sort.fileSortType())
        return;
    // The type is set and the marks refreshed before the post, so observers already read the new
    // field.
    sort.setFileSortType(item->fileSortType());
    refreshValue();
    platform::NotificationCenter::defaultCenter().post(SortViewSettingController::kFileSortChangeNotification);
}

void SortListView::mouseMoveEvent(QMouseEvent *event)
{
    // The position is in list coordinates, the same space as the rows' geometry. The first row
    // that contains the point takes the highlight.
    const QPoint point = event->position().toPoint();
    for (SortListViewItem *item : items_) {
        if (item->geometry().contains(point)) {
            moveHighlightTo(item);
            break;
        }
    }
}

void SortListView::keyPressEvent(QKeyEvent *event)
{
    const auto current = std::find(items_.begin(), items_.end(), lastMoveView_);
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
        const bool down = event->key() == Qt::Key_Down;
        // With no row highlighted, Down starts at the top row and Up at the bottom row. At either
        // end the highlight stays where it is. The arrow key is consumed even then.
        if (current == items_.end())
            moveHighlightTo(down ? items_.front() : items_.back());
        else if (down && std::next(current) != items_.end())
            moveHighlightTo(*std::next(current));
        else if (!down && current != items_.begin())
            moveHighlightTo(*std::prev(current));
        return;
    }
    // Space or Return chooses the highlighted row only when there is one. Otherwise the key goes
    // to QWidget.
    if (isChooseKey(event) && lastMoveView_) {
        onSortListItemClick(lastMoveView_);
        return;
    }
    QWidget::keyPressEvent(event);
}

void SortListView::focusInEvent(QFocusEvent *event)
{
    // Reaching the list from the keyboard starts on the current field.
    if (!lastMoveView_ && event->reason() != Qt::MouseFocusReason) {
        for (SortListViewItem *item : items_)
            if (item->bDrawIconChecker())
                moveHighlightTo(item);
    }
    QWidget::focusInEvent(event);
}

void SortListView::resizeEvent(QResizeEvent *)
{
    layoutSubView();
}

void SortListView::moveHighlightTo(SortListViewItem *item)
{
    // The caller must pass a non-null row, because the row is dereferenced. Passing the row that
    // is already highlighted changes nothing.
    if (item == lastMoveView_)
        return;
    if (lastMoveView_)
        lastMoveView_->setHighlight(false);
    lastMoveView_ = item;
    item->setHighlight(true);
}

// ---------------------------------------------------------------------------

SortViewSettingController::SortViewSettingController(QWidget *parent)
    : QWidget(parent)
{
    // The content has a fixed size of 200 × 300. Example: the view buttons sit at x 78 and 106 and
    // at upward y 250, which is widget y 300 - 250 - 16 = 34.
    resize(kContentSize);
    setAccessibleName(platform::localized(QStringLiteral("View Options")));
    const int w = kContentSize.width();
    const int h = kContentSize.height();
    sortListView_ = new SortListView(upward(QRect(0, 0, w, kListHeight), h), this);
    btnIconView_ = makeButton(QRect(w / 2 - 22, 250, kButtonSide, kButtonSide), QStringLiteral("Icon View"),
        &SortViewSettingController::onIconViewEventHandle);
    btnListView_ = makeButton(QRect(w / 2 + 6, 250, kButtonSide, kButtonSide), QStringLiteral("List View"),
        &SortViewSettingController::onListViewEventHandle);
    btnSectionSort_ = makeButton(QRect(12, 182, kButtonSide, kButtonSide), QStringLiteral("Section Order"),
        &SortViewSettingController::onSectionSortEventHandle);
    btnFileAscending_ = makeButton(QRect(w - 52, 182, kButtonSide, kButtonSide), QStringLiteral("Ascending"),
        &SortViewSettingController::onFileAEventHandle);
    btnFileDescending_ = makeButton(QRect(w - 30, 182, kButtonSide, kButtonSide), QStringLiteral("Descending"),
        &SortViewSettingController::onFileDEventHandle);
    // Tab moves through the view buttons, then section order, then ascending and descending, and
    // ends in the list.
    setTabOrder(btnIconView_, btnListView_);
    setTabOrder(btnListView_, btnSectionSort_);
    setTabOrder(btnSectionSort_, btnFileAscending_);
    setTabOrder(btnFileAscending_, btnFileDescending_);
    setTabOrder(btnFileDescending_, sortListView_);
    loadThemeObjects();
    // On a theme switch the theme objects are looked up again, so the next paint draws the new
    // theme's sprites.
    platform::NotificationCenter::defaultCenter().observe(
        this, QWThemeManager::kThemeChangeNotification, [this](const platform::Notification &) {
            loadThemeObjects();
            update();
        });
}

QWCoustomDrawBGView *SortViewSettingController::makeButton(
    const QRect &frameUpward, const QString &name, Handler handler)
{
    // Frames are given upward and converted against the content height, not the button's own
    // height.
    auto *button = new QWCoustomDrawBGView(upward(frameUpward, kContentSize.height()), this);
    button->setAccessibleName(platform::localized(name));
    button->setFocusPolicy(Qt::TabFocus);
    button->setTrackMouseMoveEvent(true);
    // The controller filters each button's events to repaint its focus ring and to turn Space or
    // Return into a click.
    button->installEventFilter(this);
    button->setDrawBackgroudWithSelector(
        [this](QWCoustomDrawBGView *view, QPainter &painter, const QRect &) { onDraw(view, painter); });
    // The hover and press state is stored before the handler runs, so buttonImage sees it on the
    // repaint. QPointer clears itself when a recorded button is destroyed. Any mouse button sets
    // pressed_, while the handlers act on a left press only.
    button->setMouseEventSelector([this, button, handler](QEvent *event) {
        switch (event->type()) {
        case QEvent::Enter:
            hovered_ = button;
            break;
        case QEvent::Leave:
            hovered_.clear();
            break;
        case QEvent::MouseButtonPress:
            pressed_ = button;
            break;
        case QEvent::MouseButtonRelease:
            pressed_.clear();
            break;
        default:
            break;
        }
        button->update();
        (this->*handler)(event);
    });
    return button;
}

void SortViewSettingController::loadThemeObjects()
{
    // Any of these may be null when the theme lacks the name. spriteImage then yields null and
    // nothing is drawn for that button.
    themeIconView_ = QWThemeObject::themeObjectWithName(QStringLiteral("IconViewButton"));
    themeListView_ = QWThemeObject::themeObjectWithName(QStringLiteral("ListViewButton"));
    themeSectionAButton_ = QWThemeObject::themeObjectWithName(QStringLiteral("SectionAscendingButton"));
    themeSectionDButton_ = QWThemeObject::themeObjectWithName(QStringLiteral("SectionDescendingButton"));
    themeFileAButton_ = QWThemeObject::themeObjectWithName(QStringLiteral("FileAscendingButton"));
    themeFileDButton_ = QWThemeObject::themeObjectWithName(QStringLiteral("FileDescendingButton"));
}

MAAttachedWindow *SortViewSettingController::showPopover(const QPointF &point, QWidget *window)
{
    MAAttachedWindow *popover = MAAttachedWindow::create(this, point, window, attached::Above);
    // When no pop-over can be made, nothing is shown and the caller gets null.
    if (!popover)
        return nullptr;
    // The fill and border are taken at show time, so a pop-over matches the theme current when it
    // opened.
    const PopoverColours colours = popoverColours();
    popover->setBackgroundColor(colours.fill);
    popover->setBorderColor(colours.border);
    popover->setBorderWidth(1);
    popover->show();
    return popover;
}

void SortViewSettingController::setDisplayMode(int mode)
{
    QWViewSizeManager &sizes = QWViewSizeManager::viewSizeManager();
    // Choosing the mode already in use neither repaints nor posts.
    if (sizes.displayMode() == mode)
        return;
    sizes.setDisplayMode(mode);
    // Both view buttons are repainted, since the highlight passes from one to the other.
    btnIconView_->update();
    btnListView_->update();
    platform::NotificationCenter::defaultCenter().post(kViewModeChangeNotification);
}

void SortViewSettingController::onIconViewEventHandle(QEvent *event)
{
    if (isLeftPress(event))
        setDisplayMode(QWViewSizeManager::kDisplayModeIcon);
}

void SortViewSettingController::onListViewEventHandle(QEvent *event)
{
    if (isLeftPress(event))
        setDisplayMode(QWViewSizeManager::kDisplayModeList);
}

void SortViewSettingController::onSectionSortEventHandle(QEvent *event)
{
    if (!isLeftPress(event))
        return;
    // The main window turns the order round; the button shows it next time.
    platform::NotificationCenter::defaultCenter().post(kSectionSortChangeNotification);
    btnSectionSort_->update();
}

void SortViewSettingController::onFileAEventHandle(QEvent *event)
{
    QWDataSourceSortManager &sort = QWDataSourceSortManager::shareDataSourceSortManager();
    // Pressing the direction already in use does nothing. A change repaints both buttons, since
    // their highlights swap.
    if (!isLeftPress(event) || sort.fileAscending())
        return;
    sort.setFileAscending(true);
    platform::NotificationCenter::defaultCenter().post(kFileSortChangeNotification);
    btnFileAscending_->update();
    btnFileDescending_->update();
}

void SortViewSettingController::onFileDEventHandle(QEvent *event)
{
    QWDataSourceSortManager &sort = QWDataSourceSortManager::shareDataSourceSortManager();
    // Mirror of onFileAEventHandle: it acts only while the sort is ascending.
    if (!isLeftPress(event) || !sort.fileAscending())
        return;
    sort.setFileAscending(false);
    platform::NotificationCenter::defaultCenter().post(kFileSortChangeNotification);
    btnFileAscending_->update();
    btnFileDescending_->update();
}

ThemeImage SortViewSettingController::buttonImage(const QWCoustomDrawBGView *view) const
{
    const bool iconMode = QWViewSizeManager::viewSizeManager().displayMode() == QWViewSizeManager::kDisplayModeIcon;
    const QWDataSourceSortManager &sort = QWDataSourceSortManager::shareDataSourceSortManager();
    const QWThemeObject *object = nullptr;
    bool highlighted = false;
    // The section button is never highlighted; groupAscending chooses which of its two theme
    // objects is drawn. A view that matches no button keeps a null object, so nothing is drawn.
    if (view == btnIconView_) {
        object = themeIconView_;
        highlighted = iconMode;
    } else if (view == btnListView_) {
        object = themeListView_;
        highlighted = !iconMode;
    } else if (view == btnSectionSort_) {
        object = sort.groupAscending() ? themeSectionAButton_ : themeSectionDButton_;
    } else if (view == btnFileAscending_) {
        object = themeFileAButton_;
        highlighted = sort.fileAscending();
    } else if (view == btnFileDescending_) {
        object = themeFileDButton_;
        highlighted = !sort.fileAscending();
    }
    // A button not yet in its chosen state answers the pointer: the theme's
    // pressed image while held, its pointer-over image under the pointer.
    int state = highlighted ? QWSpriteImage::Highlight : QWSpriteImage::Normal;
    // Pressed wins over hovered. Example: in icon mode, the List View button held under the
    // pointer gets MouseDown, while the Icon View button stays Highlight whatever the pointer
    // does.
    if (!highlighted && pressed_ == view)
        state = QWSpriteImage::MouseDown;
    else if (!highlighted && hovered_ == view)
        state = QWSpriteImage::MouseOver;
    ThemeImage image = spriteImage(object, state);
    // When the theme has no image for the pointer state, the button falls back to its plain or
    // highlighted image.
    return image ? image : spriteImage(object, highlighted ? QWSpriteImage::Highlight : QWSpriteImage::Normal);
}

void SortViewSettingController::onDraw(QWCoustomDrawBGView *view, QPainter &painter)
{
    // The image is drawn at its own size from the button's top-left corner and is not scaled to
    // the button.
    if (const ThemeImage image = buttonImage(view))
        image->draw(painter, QRectF(QPointF(0, 0), image->size()));
}

bool SortViewSettingController::eventFilter(QObject *watched, QEvent *event)
{
    auto *button = qobject_cast<QWCoustomDrawBGView *>(watched);
    if (!button)
        return QWidget::eventFilter(watched, event);
    // The focus ring is drawn by the controller 3 points outside the button, so the controller
    // itself must repaint when focus moves.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    // The press and release are sent straight to the button, so they pass through its own mouse
    // handling: pressed_ is set and then cleared, and the handler sees a left press. Returning
    // true keeps the key from going any further.
    if (event->type() == QEvent::KeyPress && isChooseKey(static_cast<QKeyEvent *>(event))) {
        // The keyboard presses a button as a left click in its middle does.
        const QPointF centre = QRectF(button->rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, centre, button->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
            Qt::NoModifier);
        QCoreApplication::sendEvent(button, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, button->mapToGlobal(centre), Qt::LeftButton,
            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(button, &release);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SortViewSettingController::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.setRenderHint(QPainter::Antialiasing);
    const PopoverColours colours = popoverColours();
    painter.setPen(QPen(colours.grooveDark, 1));
    // The groove is two 1-point lines at widget y h - 230 and h - 229, which is 70 and 71 for a
    // height of 300. The 0.5 centres each line on a pixel row so antialiasing keeps it one pixel
    // wide.
    painter.drawLine(QPointF(0, h - 230 + 0.5), QPointF(w, h - 230 + 0.5));
    painter.setPen(QPen(colours.grooveLight, 1));
    painter.drawLine(QPointF(0, h - 229 + 0.5), QPointF(w, h - 229 + 0.5));
    const TextStyle heading = embossedStyle(colours.heading, Qt::AlignCenter);
    // upward turns y h - 24 into widget y 4, so "View as" fills y 4 to 24. By the same sum, "Sort
    // by" fills y 76 to 96.
    drawStyledText(
        painter, upward(QRect(0, h - 24, w, 20), h), platform::localized(QStringLiteral("View as")), heading);
    drawStyledText(
        painter, upward(QRect(0, h - 96, w, 20), h), platform::localized(QStringLiteral("Sort by")), heading);
    // Only the buttons get a ring here. The list draws focus through its row highlight.
    for (QWidget *focused : {static_cast<QWidget *>(btnIconView_), static_cast<QWidget *>(btnListView_),
             static_cast<QWidget *>(btnSectionSort_), static_cast<QWidget *>(btnFileAscending_),
             static_cast<QWidget *>(btnFileDescending_)})
        if (focused->hasFocus())
            drawFocusRing(painter, QRectF(focused->geometry()).adjusted(-3, -3, 3, 3), palette());
}
