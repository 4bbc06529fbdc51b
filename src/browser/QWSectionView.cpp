/*
 * Draws and handles a collection-view section header. loadContent creates the header widget once
 * and routes its painting and mouse events back to onDrawBG and onMouseEvent. setFrame keeps the
 * header sized to the section width and the layout manager's header height, and setSectionData
 * swaps the data it shows. Painting is laid out bottom-up through flipped, over a tiled background
 * cached by size and pixel ratio in the shared SectionLook. A left press on the triangle toggles
 * expansion and relays out; any other left press or double-click posts the header notification
 * with the section data.
 */
#include "browser/QWSectionView.h"

#include "browser/BundleImage.h"
#include "browser/ThemeBound.h"
#include "browserdata/QWSectionData.h"
#include "collectionview/QWCollectionView.h"
#include "collectionview/QWSectionContentLayoutManager.h"
#include "controls/QWCoustomDrawBGView.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeObject.h"
#include "theme/TextStyle.h"

#include <QFontMetricsF>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

const QString QWSectionView::kHeaderDoubleClickNotification = QStringLiteral("SectionHeaderViewDoubleClick");

namespace {

// The background image repeats every 50 px across the header; the last repeat may run past the
// right edge and is clipped by the pixmap.
constexpr double kBackgroundTileWidth = 50;
// At most 16 sized backgrounds are kept.
constexpr int kBackgroundCacheLimit = 16;

QFont numberFont()
{
    return FontRegistry::font(QStringLiteral("LucidaGrande"), 10, 10);
}

// What every header shares: the theme's look and the tiled backgrounds.
struct SectionLook {
    QWThemeClass *themeClass = QWThemeClass::themeClassWithName(QStringLiteral("QWSectionView"));
    ThemeImage expandTriangle = themeSpriteNormal(QStringLiteral("SectionViewTriangleExpand"));
    ThemeImage collapseTriangle = themeSpriteNormal(QStringLiteral("SectionViewTriangleCollapse"));
    QHash<QString, QPixmap> backgrounds;
    QStringList backgroundOrder;

    QColor color(const QString &key, const QColor &fallback) const
    {
        // A missing class or an invalid colour gives the fallback.
        const QColor found = themeClass ? themeClass->color(key) : QColor();
        return found.isValid() ? found : fallback;
    }

    // The background of one header size, tiled once and shared.
    const QPixmap *background(QSize size, qreal ratio)
    {
        const ThemeImage tile = themeClass ? themeClass->image(QStringLiteral("BGImage")) : ThemeImage();
        if (!tile || size.isEmpty())
            return nullptr;
        // A 600 × 24 header at ratio 2 gives the key "600-24@2" and a pixmap of 1200 × 48 device
        // pixels, drawn in 600 × 24 logical units.
        const QString key = QString::asprintf("%d-%d@%g", size.width(), size.height(), ratio);
        if (const auto found = backgrounds.constFind(key); found != backgrounds.cend())
            return &*found;
        // Eviction follows insertion order, not use: a hit does not move its key, so the first one
        // stored is dropped first.
        if (backgroundOrder.size() >= kBackgroundCacheLimit)
            backgrounds.remove(backgroundOrder.takeFirst());
        QPixmap pixmap(size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        for (double x = 0; x < size.width(); x += kBackgroundTileWidth)
            tile->draw(painter, QRectF(x, 0, kBackgroundTileWidth, size.height()));
        painter.end();
        backgroundOrder.append(key);
        // Returns a pointer into the hash, which stays valid only until a later call inserts or
        // removes, so it is drawn at once.
        return &(backgrounds[key] = pixmap);
    }
};

using Look = ThemeBound<SectionLook>;

// Turns a rectangle measured up from the bottom into top-down widget coordinates for a header of
// the given height.
QRectF flipped(const QRectF &rect, double height)
{
    return {rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height()};
}

} // namespace

QWSectionView::QWSectionView(QObject *parent)
    : QWCollectionSectionView(parent)
{
}

QWSectionView::~QWSectionView() = default;

void QWSectionView::setSectionData(std::shared_ptr<QWSectionData> data)
{
    sectionData_ = std::move(data);
    updateAccessibleName();
    if (headerView())
        headerView()->update();
}

void QWSectionView::loadContent()
{
    // Runs once; a second call builds no second header.
    if (bLoadContent_)
        return;
    // Without a layout manager the header starts 0 high; its width stays 0 until setFrame below.
    const double height = layoutManager() ? layoutManager()->sectionHeaderViewHeight() : 0;
    auto *header = new QWCoustomDrawBGView(QRect(0, 0, 0, int(height)));
    header->setDrawBackgroudWithSelector(
        [this](QWCoustomDrawBGView *view, QPainter &painter, const QRect &) { onDrawBG(view, painter); });
    header->setMouseEventSelector([this](QEvent *event) { onMouseEvent(event); });
    header->setCursor(Qt::ArrowCursor);
    setHeaderView(header);
    bLoadContent_ = true;
    updateAccessibleName();
    // Reapplying the current frame gives the new header its width.
    setFrame(frame());
}

void QWSectionView::setFrame(const QRectF &newFrame)
{
    QWidget *header = headerView();
    if (header) {
        const int width = int(std::lround(newFrame.width()));
        const int height
            = layoutManager() ? int(std::lround(layoutManager()->sectionHeaderViewHeight())) : header->height();
        // Resizes and repaints only on a change; a header of zero width is always resized.
        if (header->width() <= 0 || header->width() != width || header->height() != height) {
            header->resize(width, height);
            header->update();
        }
    }
    QWCollectionSectionView::setFrame(newFrame);
}

QRectF QWSectionView::badgeRect(double width, double height, qsizetype count)
{
    // Zero or fewer items give an empty rectangle. Digits 13 px wide in a 600 × 24 header give x
    // 559, width 29, y 2 up from the bottom, ending 12 px before the right edge.
    if (count <= 0)
        return {};
    const double textWidth = std::round(QFontMetricsF(numberFont()).horizontalAdvance(QString::number(count)));
    return {width - textWidth - 28, height - 22, textWidth + 16, 16};
}

int QWSectionView::cachedBackgroundCount()
{
    return int(Look::get().backgrounds.size());
}

void QWSectionView::onDrawBG(QWCoustomDrawBGView *header, QPainter &painter)
{
    // Ignores any header other than the current one.
    if (header != headerView())
        return;
    SectionLook &look = Look::get();
    const QRectF bounds = header->rect();
    const double h = bounds.height();
    // The background draws before the data check, so a header without data still shows it.
    if (const QPixmap *background = look.background(header->size(), header->devicePixelRatioF()))
        painter.drawPixmap(QPointF(), *background);
    if (!sectionData_)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const auto titleStyle
        = look.themeClass ? look.themeClass->textStyle(QStringLiteral("TextAttribute")) : std::nullopt;
    drawStyledText(painter, flipped(QRectF(bounds.x() + 20, 2, bounds.width() - 16, 20), h), sectionData_->title(),
        titleStyle.value_or(TextStyle {}));
    // The collapse triangle shows while expanded, the expand one while collapsed.
    const ThemeImage triangle = sectionData_->isExpand() ? look.collapseTriangle : look.expandTriangle;
    if (triangle)
        triangle->draw(painter, flipped(kTriangleRect, h));
    const QRectF badge = badgeRect(bounds.width(), h, sectionData_->itemCount());
    // With no items there is no badge.
    if (badge.isEmpty())
        return;
    painter.save();
    QPainterPath path;
    path.addRoundedRect(flipped(badge, h), 3, 3);
    painter.fillPath(path, look.color(QStringLiteral("TextNumberBGColor"), Qt::black));
    painter.restore();
    TextStyle number;
    number.font = numberFont();
    number.color = look.color(QStringLiteral("TextNumberColor"), Qt::white);
    number.alignment = Qt::AlignCenter;
    // Shifted 2 px down on screen within the pill.
    drawStyledText(painter, flipped(badge.translated(0, -2), h), QString::number(sectionData_->itemCount()), number);
}

void QWSectionView::onMouseEvent(QEvent *event)
{
    // Only left presses and double-clicks act, and only while both data and header exist.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton || !sectionData_ || !headerView())
        return;
    // Flipped to bottom-up coordinates to test against kTriangleRect, which is given that way.
    const QPointF point(mouse->position().x(), headerView()->height() - mouse->position().y());
    if (kTriangleRect.contains(point)) {
        sectionData_->setIsExpand(!sectionData_->isExpand());
        headerView()->update();
        if (collectionView())
            collectionView()->updateLayout();
        return;
    }
    // Any left press or double-click outside the triangle posts this notification.
    platform::NotificationCenter::defaultCenter().post(
        kHeaderDoubleClickNotification, QVariant::fromValue(sectionData_));
}

void QWSectionView::updateAccessibleName()
{
    // Does nothing until both header and data exist, which is why loadContent and setSectionData
    // both call it.
    if (!headerView() || !sectionData_)
        return;
    headerView()->setAccessibleName(sectionData_->title());
    // tr turns %n into the item count with the plural form.
    headerView()->setAccessibleDescription(tr("%n document(s)", nullptr, int(sectionData_->itemCount())));
}
