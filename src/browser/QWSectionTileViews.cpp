/*
 * Draws and drives the section tiles. The base tile tracks the pointer, turns a left press or
 * Space, Return or Enter into a posted click notification, and gives helpers for the count line
 * and for rectangles measured up from the bottom. The dictionary tiles draw from a map given to
 * setItemData, and the author tile from a DBAuthor. Theme classes and kind icons live in one
 * shared TileLook. A left press also arms a single application-wide event filter that eats the
 * second click of a double-click, since the first press has already opened the group.
 */
#include "browser/QWSectionTileViews.h"

#include "browser/BundleImage.h"
#include "browser/ThemeBound.h"
#include "collectionview/QWCollectionView.h"
#include "database/DBRecords.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/FlagConfig.h"
#include "theme/QWThemeClass.h"
#include "theme/TextStyle.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSequentialIterable>
#include <QStyleHints>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

namespace {

// Key of the list whose length the date and flag tiles show as their count.
const QString kItems = QStringLiteral("Items");
const QString kPortraitFont = QStringLiteral("Comic Sans MS");

// The theme classes the tiles draw with, looked up once per theme, and the
// kind icons, loaded once per name.
struct TileLook {
    // Any of these may be null when the theme lacks the class; imageOf and styleOf treat a null
    // class as having no image or style.
    QWThemeClass *date = QWThemeClass::themeClassWithName(QStringLiteral("QWDateViewItem"));
    QWThemeClass *flag = QWThemeClass::themeClassWithName(QStringLiteral("QWSectionFlagItemView"));
    QWThemeClass *author = QWThemeClass::themeClassWithName(QStringLiteral("QWSectionItemViewAuthor"));
    // Keyed by the full icon file name ("<ID>.png"); filled by
    // QWSectionFileTypeItemView::iconForFileName.
    QHash<QString, ThemeImage> kindIcons;
};

TileLook &look()
{
    // Returns a reference, so icons inserted into kindIcons are kept across calls.
    return ThemeBound<TileLook>::get();
}

ThemeImage imageOf(const QWThemeClass *themeClass, const QString &key)
{
    return themeClass ? themeClass->image(key) : nullptr;
}

std::optional<TextStyle> styleOf(const QWThemeClass *themeClass, const QString &key)
{
    return themeClass ? themeClass->textStyle(key) : std::nullopt;
}

// A missing style falls back to a default TextStyle centred in the rectangle, so the text still
// draws when the theme lacks the key.
void drawText(QPainter &painter, const QRectF &rect, const QString &text, const std::optional<TextStyle> &style)
{
    TextStyle fallback;
    fallback.alignment = Qt::AlignCenter;
    drawStyledText(painter, rect, text, style.value_or(fallback));
}

// A press on a tile opens its group at once, so the second press of a
// double-click lands on whatever the group put under the pointer (one of
// its documents, which a double-click opens). That press, its double-click
// and its release belong to the tile's click and go nowhere; any other
// press ends the watch. One watch at a time, for the last tile pressed.
class SecondClickCatcher : public QObject {
public:
    // The filter is installed on the application only once; each later tile press just overwrites
    // the reference press and clears swallowing_, so the watch follows the last tile pressed.
    static void watchAfter(const QMouseEvent &press)
    {
        if (!current_) {
            current_ = new SecondClickCatcher(qApp);
            qApp->installEventFilter(current_);
        }
        current_->button_ = press.button();
        current_->position_ = press.globalPosition();
        current_->timestamp_ = press.timestamp();
        current_->swallowing_ = false;
    }

protected:
    // Sees every event of the application. Before swallowing starts, a press that is not a second
    // click ends the watch and passes on, and a matching press starts swallowing. Double-clicks
    // are eaten whenever the watch is on, moves only while swallowing, and the release that
    // follows is eaten and ends the watch. Other events pass.
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (!swallowing_ && !isSecondClick(*static_cast<QMouseEvent *>(event))) {
                end();
                return false;
            }
            swallowing_ = true;
            return true;
        case QEvent::MouseButtonDblClick:
            swallowing_ = true;
            return true;
        case QEvent::MouseMove:
            return swallowing_;
        // The release of the tile's own press arrives before swallowing starts, so it passes and
        // the watch stays armed for the second press.
        case QEvent::MouseButtonRelease:
            if (!swallowing_)
                return false;
            end();
            return true;
        default:
            return false;
        }
    }

private:
    using QObject::QObject;

    // As the toolkit tells a double-click: the same button again, soon
    // enough and near enough.
    bool isSecondClick(const QMouseEvent &press) const
    {
        const QStyleHints *hints = QGuiApplication::styleHints();
        // Timestamps are unsigned, so an earlier timestamp wraps to a huge difference and fails.
        // With a 400 ms interval and a distance of 5, a press 250 ms later, 3 px right and 2 px
        // down, has a Manhattan length of 5 and counts.
        return press.button() == button_ && press.timestamp() - timestamp_ < quint64(hints->mouseDoubleClickInterval())
            && (press.globalPosition() - position_).manhattanLength() <= hints->mouseDoubleClickDistance();
    }

    // Runs inside this object's own eventFilter, hence deleteLater and not delete; current_ is
    // cleared first so the next watchAfter builds a fresh catcher.
    void end()
    {
        qApp->removeEventFilter(this);
        current_ = nullptr;
        deleteLater();
    }

    // A QPointer, so current_ reads null once the catcher has been deleted.
    static inline QPointer<SecondClickCatcher> current_;

    // The reference press: its button, its global position and its timestamp.
    Qt::MouseButton button_ = Qt::NoButton;
    QPointF position_;
    quint64 timestamp_ = 0;
    bool swallowing_ = false;
};

} // namespace

// ---------------------------------------------------------------------------

QWSectionTileView::QWSectionTileView(QWidget *parent)
    : QWCollectionItemView(parent)
{
    // Tab focus only, so a click does not move focus to a tile; keyboard activation goes through
    // keyPressEvent.
    setFocusPolicy(Qt::TabFocus);
    // Makes the toolkit send hover events and repaint the tile on enter and leave.
    setAttribute(Qt::WA_Hover);
}

QString QWSectionTileView::countText(qint64 count)
{
    // The localized format keeps the %ld placeholder, which is replaced literally: for count 3,
    // "%ld files" becomes "3 files"; 0 takes the plural.
    const QString format = platform::localized(count == 1 ? QStringLiteral("%ld file") : QStringLiteral("%ld files"));
    return QString(format).replace(QStringLiteral("%ld"), QString::number(count));
}

qint64 QWSectionTileView::itemCountOf(const QVariant &items)
{
    // Invalid values and non-lists give 0; a string is excluded explicitly so it is never counted
    // as a list.
    if (!items.isValid() || items.typeId() == QMetaType::QString || !items.canView<QSequentialIterable>())
        return 0;
    return items.value<QSequentialIterable>().size();
}

bool QWSectionTileView::trackMouseEnterWithEvent(QMouseEvent *)
{
    return true;
}

// The collection view's enter and exit reports and the toolkit's enterEvent and leaveEvent all go
// through setMouseIn.
void QWSectionTileView::mouseEntered(QMouseEvent *)
{
    setMouseIn(true);
}

void QWSectionTileView::mouseExited(QMouseEvent *)
{
    setMouseIn(false);
}

void QWSectionTileView::enterEvent(QEnterEvent *)
{
    setMouseIn(true);
}

void QWSectionTileView::leaveEvent(QEvent *)
{
    setMouseIn(false);
}

void QWSectionTileView::setMouseIn(bool in)
{
    // Ignores repeats, so an enter reported by both routes repaints once.
    if (isMouseIn_ == in)
        return;
    isMouseIn_ = in;
    update();
}

QRectF QWSectionTileView::upward(const QRectF &rect) const
{
    // With a tile height of 140, a rectangle at y 1 and 18 high lands at widget y 140 − 1 − 18 =
    // 121, 1 px above the bottom edge.
    return QRectF(rect.x(), height() - rect.y() - rect.height(), rect.width(), rect.height());
}

void QWSectionTileView::drawFocus(QPainter &painter) const
{
    if (!hasFocus())
        return;
    // Inset by one pixel on every side of the widget.
    drawFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), palette(), 5);
}

void QWSectionTileView::dataChanged()
{
    // Run after every data change, by setItemData and by setAuthor.
    setAccessibleName(accessibleText());
    update();
}

void QWSectionTileView::mousePressEvent(QMouseEvent *event)
{
    // Other buttons are ignored and go on to the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // Armed before the click is posted, so the watch already holds this press when the group
    // opens.
    SecondClickCatcher::watchAfter(*event);
    postClick();
}

void QWSectionTileView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        postClick();
        return;
    }
    // Any other key goes to the base item view.
    QWCollectionItemView::keyPressEvent(event);
}

void QWSectionTileView::postClick()
{
    // The name comes from each tile kind; the object is the dictionary for map tiles and the
    // author for the author tile.
    platform::NotificationCenter::defaultCenter().post(clickNotificationName(), clickObject());
}

// ---------------------------------------------------------------------------

void QWSectionDictionaryTileView::setItemData(const QVariantMap &info)
{
    // The subclass derives its state from the map before the repaint, because paintEvent reads
    // what itemDataDidChange set, such as the file-type tile's icon name.
    itemData_ = info;
    itemDataDidChange();
    dataChanged();
}

// ---------------------------------------------------------------------------

QString QWSectionDateItemView::monthName(qint64 month)
{
    static const char *const names[]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Clamping month − 1 into 0 to 11 keeps the index inside the table: month 0 gives "Jan" and
    // month 13 gives "Dec".
    return QString::fromLatin1(names[std::clamp<qint64>(month - 1, 0, 11)]);
}

QString QWSectionDateItemView::clickNotificationName() const
{
    return QStringLiteral("SectionDateItemViewClick");
}

QString QWSectionDateItemView::accessibleText() const
{
    if (itemData_.isEmpty())
        return {};
    // Month 3 with five items reads "Mar <Year>, 5 files"; the year is shown as stored.
    return QStringLiteral("%1 %2, %3")
        .arg(monthName(itemData_.value(QStringLiteral("Month")).toLongLong()),
            itemData_.value(QStringLiteral("Year")).toString(), countText(itemCountOf(itemData_.value(kItems))));
}

void QWSectionDateItemView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(alphaValue());
    const QWThemeClass *theme = look().date;
    const qreal w = width();
    const qreal h = height();
    // The 120-square background sits at the top of the tile: upward turns y = h − 120 into widget
    // y 0.
    if (const ThemeImage background = imageOf(theme, QStringLiteral("BGImage")))
        background->draw(painter, upward(QRectF(0, h - 120, 120, 120)), pictureOpacity());
    if (!itemData_.isEmpty()) {
        const std::optional<TextStyle> monthStyle = styleOf(theme, QStringLiteral("MonthAttribute"));
        const qreal th = QFontMetricsF(monthStyle ? monthStyle->font : font()).height();
        // Centres the month line in the 40 px band at the top of the tile. With h 140 and a font
        // height of 16, y = round(100 + 12) = 112, which upward turns into widget y 12.
        const qreal y = std::round(h - 40 + (40 - th) * 0.5);
        drawText(painter, upward(QRectF(0, y, w - 6, th)),
            monthName(itemData_.value(QStringLiteral("Month")).toLongLong()), monthStyle);
        // The count sits 1 px above the bottom edge; the width of w − 6 shifts its centre 3 px
        // left.
        drawText(painter, upward(QRectF(0, 1, w - 6, 18)), countText(itemCountOf(itemData_.value(kItems))),
            styleOf(theme, QStringLiteral("NumberAttribute")));
    }
    drawFocus(painter);
}

// ---------------------------------------------------------------------------

QString QWSectionFlagItemView::clickNotificationName() const
{
    return QStringLiteral("SectionFlagViewClick");
}

QString QWSectionFlagItemView::accessibleText() const
{
    if (itemData_.isEmpty())
        return {};
    const QString count = countText(itemCountOf(itemData_.value(kItems)));
    const QVariant label = itemData_.value(QStringLiteral("Label"));
    // Without a Label, only the count is read.
    return label.isValid() ? QStringLiteral("%1, %2").arg(FlagNameForFlag(label.toLongLong()), count) : count;
}

void QWSectionFlagItemView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(alphaValue());
    const QWThemeClass *theme = look().flag;
    const QRectF bounds = rect();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // White when the class or the key is missing.
    const QColor fill = theme && theme->color(QStringLiteral("BGColor")).isValid()
        ? theme->color(QStringLiteral("BGColor"))
        : QColor(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(bounds.adjusted(2, 2, -2, -2), 4, 4);
    const QColor frame = theme && theme->color(QStringLiteral("FrameColor")).isValid()
        ? theme->color(QStringLiteral("FrameColor"))
        : palette().color(QPalette::Button);
    // The fill is inset 2 px. The outline is inset 1 px, shrunk by one more pixel and shifted half
    // a pixel so the 1 px pen falls on whole pixels.
    QRectF outline = bounds.adjusted(1, 1, -1, -1);
    outline.setSize(outline.size() - QSizeF(1, 1));
    painter.setPen(QPen(frame, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(upward(outline.translated(0.5, 0.5)), 4, 4);
    painter.restore();
    if (!itemData_.isEmpty()) {
        const qreal w = width();
        // The count is 5 px above the bottom, and the flag name is 22 px above it, over the count.
        drawText(painter, upward(QRectF(0, 5, w, 20)), countText(itemCountOf(itemData_.value(kItems))),
            styleOf(theme, QStringLiteral("NumberAttribute")));
        const QVariant label = itemData_.value(QStringLiteral("Label"));
        if (label.isValid()) {
            drawText(painter, upward(QRectF(0, 22, w, 20)), FlagNameForFlag(label.toLongLong()),
                styleOf(theme, QStringLiteral("TextAttribute")));
            // The theme keys the flag picture by the label number as text, so label 3 uses the
            // image "3".
            if (const ThemeImage image = imageOf(theme, QString::number(label.toLongLong()))) {
                const QSizeF size = image->size();
                const QRectF place(
                    std::round((w - size.width()) * 0.5), height() - 12 - size.height(), size.width(), size.height());
                image->draw(painter, upward(place), pictureOpacity());
            }
        }
    }
    drawFocus(painter);
}

// ---------------------------------------------------------------------------

void QWSectionFileTypeItemView::itemDataDidChange()
{
    // Only a map with an ID renames the icon; the name stays empty, and no icon draws, until some
    // map has one.
    const QVariant kind = itemData_.value(QStringLiteral("ID"));
    if (kind.isValid())
        iconFileName_ = kind.toString() + QStringLiteral(".png");
}

ThemeImage QWSectionFileTypeItemView::iconForFileName(const QString &iconFileName)
{
    QHash<QString, ThemeImage> &icons = look().kindIcons;
    const auto found = icons.constFind(iconFileName);
    if (found != icons.cend())
        return *found;
    const QString folder = QStringLiteral("fileicon");
    QString base = iconFileName;
    if (base.endsWith(QStringLiteral(".png")))
        base.chop(4);
    ThemeImage icon = base.isEmpty() ? nullptr : bundleImageWithDoubleResolution(base, folder);
    if (!icon)
        icon = bundleImageWithDoubleResolution(QStringLiteral("-1"), folder);
    if (icon)
        icons.insert(iconFileName, icon);
    return icon;
}

QString QWSectionFileTypeItemView::clickNotificationName() const
{
    return QStringLiteral("SectionFileTypeViewClick");
}

QString QWSectionFileTypeItemView::accessibleText() const
{
    if (itemData_.isEmpty())
        return {};
    // Takes the count from ItemCount, not from the length of a list.
    return QStringLiteral("%1, %2").arg(itemData_.value(QStringLiteral("ID")).toString(),
        countText(itemData_.value(QStringLiteral("ItemCount")).toLongLong()));
}

void QWSectionFileTypeItemView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(alphaValue());
    // Nothing but the focus ring draws until there is both a map and an icon name.
    if (!itemData_.isEmpty() && !iconFileName_.isEmpty()) {
        if (const ThemeImage icon = iconForFileName(iconFileName_))
            icon->draw(painter, QRectF(QPointF(0, 0), icon->size()), pictureOpacity());
        // The count borrows the flag tile's number style, looked up by name on each paint rather
        // than taken from TileLook.
        const QWThemeClass *flagTheme = QWThemeClass::themeClassWithName(QStringLiteral("QWSectionFlagItemView"));
        drawText(painter, upward(QRectF(0, 1, width() - 6, 18)),
            countText(itemData_.value(QStringLiteral("ItemCount")).toLongLong()),
            styleOf(flagTheme, QStringLiteral("NumberAttribute")));
    }
    drawFocus(painter);
}

// ---------------------------------------------------------------------------

void QWSectionAuthorItemView::setAuthor(const DBAuthorPtr &author)
{
    // author_ is weak, so the tile does not keep the author alive. The name and count are copied
    // now, and clickObject yields a null author once the author is gone.
    author_ = author;
    if (author) {
        authorName_ = author->name();
        const std::vector<DBFileInfo *> files = author->fileInfos();
        // Trash is excluded: four files with one in the trash show "3 files". Later changes to the
        // author's files are not followed.
        itemCount_ = std::count_if(files.begin(), files.end(), [](const DBFileInfo *file) { return !file->isTrash(); });
    }
    dataChanged();
}

QString QWSectionAuthorItemView::clickNotificationName() const
{
    return QStringLiteral("SectionAuthorViewClick");
}

QVariant QWSectionAuthorItemView::clickObject() const
{
    return QVariant::fromValue(author());
}

QString QWSectionAuthorItemView::accessibleText() const
{
    return authorName_.isEmpty() ? QString() : QStringLiteral("%1, %2").arg(authorName_, countText(itemCount_));
}

void QWSectionAuthorItemView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(alphaValue());
    const QWThemeClass *theme = look().author;
    // The background is drawn at its own size, 10 px above the bottom, and is not dimmed under the
    // pointer.
    if (const ThemeImage background = imageOf(theme, QStringLiteral("AuthorBG")))
        background->draw(painter, upward(QRectF(QPointF(0, 10), background->size())));
    if (!authorName_.isEmpty()) {
        const std::optional<TextStyle> numberStyle = styleOf(theme, QStringLiteral("NumberAttribute"));
        TextStyle nameStyle;
        nameStyle.font = FontRegistry::font(kPortraitFont, 16, 16);
        // The tile's one text colour, so the name reads on either theme.
        nameStyle.color = numberStyle ? numberStyle->color : QColor(Qt::black);
        nameStyle.alignment = Qt::AlignCenter;
        nameStyle.elideMode = Qt::ElideRight;
        const QRectF bounds = rect();
        // The name line has a 20 px margin on each side and is 30 px high, elided at the right.
        // Its widget y is h − (h − 176) − 30 = 146 whatever the height.
        drawStyledText(
            painter, upward(QRectF(20, bounds.height() - 176, bounds.width() - 40, 30)), authorName_, nameStyle);
        // The portrait is a 128 square at x 19, 62 px above the bottom, dimmed under the pointer.
        if (const ThemeImage portrait = imageOf(theme, QStringLiteral("DefaultIcon")))
            portrait->draw(painter, upward(QRectF(19, 62, 128, 128)), pictureOpacity());
        // Inside the frame, under the name: the frame's foot leaves no line's
        // room below it.
        drawText(painter, upward(QRectF(0, 12, width(), 20)), countText(itemCount_), numberStyle);
    }
    drawFocus(painter);
}
