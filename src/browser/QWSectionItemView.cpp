#include "browser/QWSectionItemView.h"

#include "browser/BundleImage.h"
#include "browser/ItemGeometry.h"
#include "browser/QWThumbnailLoader.h"
#include "browser/ThemeBound.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/ImageUtilities.h"
#include "support/Utilities.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeManager.h"
#include "theme/TextStyle.h"
#include "theme/ThemeImage.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <array>

using namespace itemgeometry;

namespace {

constexpr int kFrameCacheLimit = 32;

// The theme look-ups and drawn images all item views share; made on first
// use and dropped when the theme changes, so a switch shows. Everything a
// paint reads is looked up here once, not on every paint.
struct ItemLook {
    QWThemeClass *viewItem = QWThemeClass::themeClassWithName(QStringLiteral("QWViewItem"));
    QWThemeClass *frame = QWThemeClass::themeClassWithName(QStringLiteral("QWCollectionViewItemFrame"));
    QWThemeClass *flags = QWThemeClass::themeClassWithName(QStringLiteral("QWSectionItemViewFlag"));
    QWThemeClass *listItem = QWThemeClass::themeClassWithName(QStringLiteral("QWListViewItem"));
    QWThemeClass *topLayer = QWThemeClass::themeClassWithName(QStringLiteral("QWViewItemTopLayerView"));
    ThemeImage unsetStar;
    ThemeImage setStar;
    QHash<QString, QPixmap> frames;
    QStringList frameOrder;
    QColor imageShadow = color(viewItem, QStringLiteral("ImageShadowColor"));
    QColor imageEdge = edgeOn(color(listItem, QStringLiteral("SingleLineColor")));
    QColor selectionStroke = color(viewItem, QStringLiteral("FrameColor"));
    TextStyle iconText = style(viewItem, QStringLiteral("TextAttribute"));
    TextStyle iconTagText = style(viewItem, QStringLiteral("TagTextAttribute"));
    // A list title too long for its row is cut in the middle: its end tells
    // a document from its like ("Report" from "Report (merge)").
    TextStyle listText = cutInTheMiddle(style(listItem, QStringLiteral("TextAttribute")));
    TextStyle listTextSelected = cutInTheMiddle(style(listItem, QStringLiteral("TextAttribute_Selected")));
    TextStyle listTagText = style(listItem, QStringLiteral("TagTextAttribute"));
    TextStyle listTagTextSelected = style(listItem, QStringLiteral("TagTextAttribute_Selected"));
    std::array<ThemeImage, 8> flagImages;
    // The side bar's mark of a watched folder that is gone, on a document
    // whose file is.
    ThemeImage missingMark = themeSpriteNormal(QStringLiteral("FolderNotFoundIcon"));
    // Tells the measures an item view keeps from those of an earlier look.
    const quint64 stamp = nextStamp();

    ItemLook()
    {
        // The stars at twice the pixels too, so that high-density screens
        // show them sharp.
        if (const ThemeImage stars = bundleImageWithDoubleResolution(QStringLiteral("rating"))) {
            unsetStar = stars->cut(QRectF(0, 0, kStarSide, kStarSide));
            setStar = stars->cut(QRectF(0, kStarSide, kStarSide, kStarSide));
        }
        for (int label = 0; label < int(flagImages.size()); ++label)
            flagImages[size_t(label)] = image(flags, QString::number(label));
    }

    static quint64 nextStamp()
    {
        static quint64 made = 0;
        return ++made;
    }
    // The line around a picture: dark on a light theme's ground, light on a
    // dark one's, faint enough to leave a picture its own look while a page
    // of the ground's colour (white on the light rows) keeps its edge. The
    // light theme's shadow is white and shows no edge there.
    static QColor edgeOn(const QColor &ground)
    {
        return ground.isValid() && ground.lightness() < 128 ? QColor(255, 255, 255, 56) : QColor(0, 0, 0, 56);
    }
    static TextStyle style(QWThemeClass *themeClass, const QString &key)
    {
        return (themeClass ? themeClass->textStyle(key) : std::nullopt).value_or(TextStyle {});
    }
    static TextStyle cutInTheMiddle(TextStyle style)
    {
        style.elideMode = Qt::ElideMiddle;
        return style;
    }
    static QColor color(QWThemeClass *themeClass, const QString &key)
    {
        return themeClass ? themeClass->color(key) : QColor();
    }
    static ThemeImage image(QWThemeClass *themeClass, const QString &key)
    {
        return themeClass ? themeClass->image(key) : ThemeImage();
    }

    // The nine-part frame of one size, drawn once.
    const QPixmap &framePixmap(QSizeF size)
    {
        const QString key = QString::asprintf("%f-%f", size.width(), size.height());
        if (const auto found = frames.constFind(key); found != frames.cend())
            return *found;
        if (frameOrder.size() >= kFrameCacheLimit)
            frames.remove(frameOrder.takeFirst());
        frameOrder.append(key);
        return frames[key] = drawFrame(size);
    }

    QPixmap drawFrame(QSizeF size) const
    {
        QPixmap pixmap(size.toSize());
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        const double w = size.width();
        const double h = size.height();
        // Widget coordinates: the top row first.
        const QRectF pieces[9]
            = {{0, 0, 8, 8}, {8, 0, w - 16, 8}, {w - 8, 0, 8, 8}, {0, 8, 8, h - 16}, {8, 8, w - 16, h - 16},
                {w - 8, 8, 8, h - 16}, {0, h - 8, 8, 8}, {8, h - 8, w - 16, 8}, {w - 8, h - 8, 8, 8}};
        for (int key = 0; key < 9; ++key) {
            if (const ThemeImage piece = image(frame, QString::number(key)))
                piece->draw(painter, pieces[key]);
        }
        return pixmap;
    }
};

ItemLook &look()
{
    return ThemeBound<ItemLook>::get();
}

// Whether `rect` falls on whole device pixels, so that fills and images
// drawn into it cover each pixel wholly or not at all.
bool onWholePixels(const QPainter &painter, const QRectF &rect)
{
    const QTransform &transform = painter.deviceTransform();
    const QRectF pixels = transform.mapRect(rect);
    return transform.type() <= QTransform::TxScale && pixels == QRectF(pixels.toRect());
}

// Whether drawing `image` hides every pixel under it.
bool hidesWhatIsUnder(const QPainter &painter, const QImage &image)
{
    return !image.hasAlphaChannel() && painter.opacity() >= 1.0
        && painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

// Fills a whole-pixel rectangle in bands of rows: the raster engine hands a
// translucent fill of many rows to a thread pool, and the hand-off costs far
// more than blending a shadow's few pixels here. Bands whose edges would
// split pixels would blend those twice; then the rectangle goes at once.
void fillInBands(QPainter &painter, const QRect &rect, const QColor &color)
{
    constexpr int kBandRows = 64;
    if (!onWholePixels(painter, QRectF(rect.left(), rect.top(), rect.width(), kBandRows))) {
        painter.fillRect(rect, color);
        return;
    }
    for (int top = rect.top(); top <= rect.bottom(); top += kBandRows)
        painter.fillRect(QRect(rect.left(), top, rect.width(), std::min(kBandRows, rect.bottom() + 1 - top)), color);
}

// A line of one point just outside the picture, in four strips that meet
// without overlapping, so that a translucent colour blends once everywhere.
// A deliberate departure from the thumbnail's drawing as first laid down,
// a shadow alone: the light theme's shadow is white and the dark theme's
// black, so a white page on the light rows and a black one on the dark
// rows would have no edge at all.
void drawEdge(QPainter &painter, const QRectF &rect, const QColor &edge)
{
    const QRectF outer = rect.adjusted(-1, -1, 1, 1);
    painter.fillRect(QRectF(outer.left(), outer.top(), outer.width(), 1), edge);
    painter.fillRect(QRectF(outer.left(), rect.bottom(), outer.width(), 1), edge);
    painter.fillRect(QRectF(outer.left(), rect.top(), 1, rect.height()), edge);
    painter.fillRect(QRectF(rect.right(), rect.top(), 1, rect.height()), edge);
}

// A blur of 3 points drawn as fading rings under the image, and a line
// around it. Under an image that hides what it covers only the rings' edges
// show, so only they are filled: the same pixels for a sliver of the
// blending.
void drawShadowed(QPainter &painter, const QRectF &rect, const QImage &image, const QColor &shadow, const QColor &edge)
{
    // A picture with see-through pixels (a kind's icon) has no edge to cast
    // a shadow from: the rings would show through it as a dark square.
    if (image.hasAlphaChannel()) {
        painter.drawImage(rect, image);
        return;
    }
    QColor color = shadow.isValid() ? shadow : QColor(0, 0, 0, 85);
    const bool hides = onWholePixels(painter, rect) && hidesWhatIsUnder(painter, image);
    const QRegion hidden = hides ? QRegion(rect.toRect()) : QRegion();
    for (int ring = 3; ring >= 1; --ring) {
        color.setAlphaF(std::min(1.0, (shadow.isValid() ? shadow.alphaF() : 0.33) / (ring + 1)));
        const QRectF ringRect = rect.adjusted(-ring, -ring + 1, ring, ring + 1);
        if (!onWholePixels(painter, ringRect)) {
            painter.fillRect(ringRect, color);
            continue;
        }
        for (const QRect &part : QRegion(ringRect.toRect()).subtracted(hidden))
            fillInBands(painter, part, color);
    }
    painter.drawImage(rect, image);
    drawEdge(painter, rect, edge);
}

} // namespace

QWSectionItemView::QWSectionItemView(QWidget *parent)
    : QWCollectionItemView(parent)
    , viewSizeManager_(QWViewSizeManager::viewSizeManager())
{
    setAcceptDrops(true);
    singleClickTimer_.setSingleShot(true);
    singleClickTimer_.setInterval(kSingleClickMilliseconds);
    connect(&singleClickTimer_, &QTimer::timeout, this, &QWSectionItemView::onSingleClick);
    platform::NotificationCenter::defaultCenter().addObserver(
        this, QWThumbnailLoader::kDidLoadNotification, [this](const platform::Notification &notice) {
            if (itemData_ && notice.object.value<QWItemDataPtr>() == itemData_)
                updateThumbnailArea();
        });
}

QWSectionItemView::~QWSectionItemView()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void QWSectionItemView::clearImageQueue()
{
    QWThumbnailLoader::shared().clearImageQueue();
}

int QWSectionItemView::cachedFrameCount()
{
    return int(look().frames.size());
}

void QWSectionItemView::setItemData(const QWItemDataPtr &record)
{
    if (itemData_ && itemData_ != record && itemData_->bLoadingResource())
        QWThumbnailLoader::shared().removeResourceFromQueue(itemData_);
    const bool replaced = itemData_ != record;
    if (replaced) {
        // A recycled view drops what it was doing for its old document.
        singleClickTimer_.stop();
        removeEditTextField();
        hideHoverBar(false);
        isMouseIn_ = false;
    }
    itemData_ = record;
    setAccessibleName(record ? record->title() : QString());
    update();
    if (replaced)
        emit itemDataReplaced();
}

void QWSectionItemView::loadContent()
{
    if (!itemData_)
        return;
    itemData_->loadDataContent();
    pickBadge();
    addResourceToQueue();
}

void QWSectionItemView::addResourceToQueue()
{
    QWThumbnailLoader::shared().addResourceToQueue(
        itemData_, viewSizeManager_.itemSize(), viewSizeManager_.itemImageSize(), viewSizeManager_.isListMode());
}

void QWSectionItemView::pickBadge()
{
    fileTypeStr_.clear();
    fileTypeColor_ = QColor();
    const QWThemeClass *topLayer = look().topLayer;
    const QVariantMap colours = topLayer && topLayer->themeClassObject()
        ? topLayer->themeClassObject()->value(QStringLiteral("FileTypeIconColor")).toMap()
        : QVariantMap();
    if (colours.isEmpty())
        return;
    QString extension = QFileInfo(itemData_->filePath()).suffix().toLower();
    if (extension.isEmpty())
        extension = QStringLiteral("unknown");
    for (auto it = colours.constBegin(); it != colours.constEnd(); ++it) {
        if (it.key().toLower() == extension) {
            fileTypeColor_ = it.value().value<QColor>();
            fileTypeStr_ = it.key().toUpper();
            return;
        }
    }
    fileTypeStr_ = extension;
    fileTypeColor_ = colours.value(QStringLiteral("Unknown")).value<QColor>();
}

void QWSectionItemView::setSelected(bool selected)
{
    if (selected == this->selected())
        return;
    QWCollectionItemView::setSelected(selected);
    if (hoverBar_) {
        hoverBar_->isSelected = selected;
        hoverBar_->update();
    }
    update();
}

void QWSectionItemView::setDragDropping(bool dropping)
{
    isDragDroping_ = dropping;
    update();
}

QRectF QWSectionItemView::frameRect() const
{
    return itemgeometry::frameRect(QRectF(QPointF(), frame().size()), viewSizeManager_.itemImageSize());
}

bool QWSectionItemView::willSelectByPoint(const QPointF &point) const
{
    if (viewSizeManager_.isListMode())
        return true;
    return frameRect().contains(point) || actualTextRect_.contains(point) || actualTagRect_.contains(point)
        || actualRateRect_.contains(point);
}

bool QWSectionItemView::willSelectByRect(const QRectF &rect) const
{
    return rect.intersects(frameRect());
}

bool QWSectionItemView::trackMouseEnterWithEvent(QMouseEvent *event)
{
    if (viewSizeManager_.isListMode())
        return true;
    // The event is the collection view's, placed in its coordinates.
    const QPointF point = itemPoint(mapFromGlobal(event->globalPosition()));
    const QRectF frame = frameRect();
    return flagTabRect(frame).contains(point) || frame.contains(point) || actualTagRect_.contains(point);
}

void QWSectionItemView::mouseEntered(QMouseEvent *)
{
    isMouseIn_ = true;
    showHoverBar();
    update();
}

void QWSectionItemView::mouseExited(QMouseEvent *)
{
    isMouseIn_ = false;
    hideHoverBar(true);
    update();
}

QRectF QWSectionItemView::toWidget(const QRectF &rect) const
{
    return {rect.x(), height() - rect.y() - rect.height(), rect.width(), rect.height()};
}

QString QWSectionItemView::titleText() const
{
    const QString extension = QFileInfo(itemData_->filePath()).suffix();
    // A SafeBox file's title is its whole file name already.
    if (viewSizeManager_.isShowExtension() && !extension.isEmpty() && !isSafeBoxItem())
        return QStringLiteral("%1.%2").arg(itemData_->title(), extension);
    return itemData_->title();
}

QString QWSectionItemView::tagText() const
{
    if (!itemData_->tagString().isEmpty())
        return itemData_->tagString();
    return isMouseIn_ ? tr("add tags") : QString();
}

// A thumbnail coming in changes only its own rectangle and the shadow
// around it, where it was drawn before and where it goes now; the frame and
// the texts stay as they were painted.
void QWSectionItemView::updateThumbnailArea()
{
    const QSize image = itemData_->previewImage().size();
    const QRectF now = viewSizeManager_.displayMode() == QWViewSizeManager::kDisplayModeIcon
        ? iconImageRect(frameRect(), image)
        : listImageRect(image);
    QRegion area = shadowedArea(now);
    if (!actualImageRect_.isNull())
        area += shadowedArea(actualImageRect_);
    update(area);
}

QRect QWSectionItemView::shadowedArea(const QRectF &imageRect) const
{
    constexpr double kShadowReach = 5;
    return toWidget(imageRect).adjusted(-kShadowReach, -kShadowReach, kShadowReach, kShadowReach).toAlignedRect();
}

void QWSectionItemView::paintEvent(QPaintEvent *event)
{
    if (!superview())
        return;
    QPainter painter(this);
    painter.setOpacity(alphaValue());
    repainted_ = event->region();
    drawContent(painter);
    repainted_ = QRegion();
}

void QWSectionItemView::drawContent(QPainter &painter)
{
    if (!itemData_)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    if (viewSizeManager_.displayMode() == QWViewSizeManager::kDisplayModeIcon)
        drawIconMode(painter, isSafeBoxItem());
    else
        drawListViewMode(painter);
    if (itemData_->bLoadedResource())
        QWThumbnailLoader::shared().noteDrawn(*itemData_);
}

void QWSectionItemView::drawIconMode(QPainter &painter, bool safeBox)
{
    ItemLook &theme = look();
    const QRectF bounds(QPointF(), size());
    const QSizeF imageArea = viewSizeManager_.itemImageSize();
    const QRectF frame = frameRect();
    drawFrame(painter, frame);
    if (!safeBox)
        drawFlag(painter, flagImageRect(frame), flagClipRect(frame));
    if (selected() || isDragDroping_) {
        const QColor &stroke = theme.selectionStroke;
        painter.setPen(QPen(stroke.isValid() ? stroke : QColor(Qt::yellow), 4));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(toWidget(frame), 4, 4);
    }
    if (selected())
        drawVeil(painter, frame);
    actualImageRect_ = QRectF();
    if (itemData_->bLoadedResource()) {
        actualImageRect_ = iconImageRect(frame, itemData_->previewImage().size());
        drawThumbnail(painter, actualImageRect_);
    }
    const TextStyle &textStyle = theme.iconText;
    const TextStyle &tagStyle = theme.iconTagText;
    actualTextRect_ = actualRateRect_ = actualTagRect_ = QRectF();
    if (viewSizeManager_.isShowTitle()) {
        const QString title = titleText();
        actualTextRect_ = titleRect(frame, bounds, imageArea, titleWidth_.of(title, textStyle, theme.stamp));
        drawText(painter, actualTextRect_, title, textStyle);
    }
    if (!safeBox && viewSizeManager_.isShowRating()) {
        actualRateRect_ = rateRect(frame, bounds, imageArea, viewSizeManager_.isShowTitle());
        drawRating(painter, actualRateRect_, true);
    }
    if (!safeBox && viewSizeManager_.isShowTags()) {
        const QString tags = tagText();
        actualTagRect_ = tagRect(frame, bounds, tagWidth_.of(tags, tagStyle, theme.stamp), !tags.isEmpty());
        drawText(painter, actualTagRect_, tags, tagStyle);
    }
    drawMissingMark(painter, frame, false);
    if (selected())
        drawBadge(painter);
}

void QWSectionItemView::drawListViewMode(QPainter &painter)
{
    ItemLook &theme = look();
    const bool highlighted = selected() || isDragDroping_;
    const QString background = highlighted ? QStringLiteral("ItemSelectedBackground")
        : itemIndex_ % 2 == 0              ? QStringLiteral("DoubleLineColor")
                                           : QStringLiteral("SingleLineColor");
    painter.fillRect(rect(), ItemLook::color(theme.listItem, background));
    actualImageRect_ = QRectF();
    if (itemData_->bLoadedResource()) {
        actualImageRect_ = listImageRect(itemData_->previewImage().size());
        drawThumbnail(painter, actualImageRect_);
    }
    const TextStyle &textStyle = highlighted ? theme.listTextSelected : theme.listText;
    const TextStyle &tagStyle = selected() ? theme.listTagTextSelected : theme.listTagText;
    const ListColumns columns = listColumns(width());
    // A row narrower than the columns need shows those that still have room.
    const ListRightColumns right = listRightColumns(columns, width());
    const QString title = titleText();
    // A SafeBox file has no record to keep a rating, tags or a label in.
    const bool safeBox = isSafeBoxItem();
    const QString ownTags = safeBox ? QString() : itemData_->tagString();
    const double titleWidth = titleWidth_.of(title, textStyle, theme.stamp);
    const bool rated = !safeBox && itemData_->rate() > 0;
    ListTexts texts = listTexts(columns, right, width(), titleWidth,
        ownTags.isEmpty() ? 0 : tagWidth_.of(ownTags, tagStyle, theme.stamp), rated);
    // What the pointer offers (the empty stars, "add tags") shows only where
    // the title leaves room for it: a row under the pointer, as a row just
    // clicked is, keeps its title as long as the others.
    QString tags = ownTags;
    bool offers = false;
    if (isMouseIn_ && !safeBox) {
        const QString offered = tagText();
        const ListTexts withOffers = listTexts(columns, right, width(), titleWidth,
            tagWidth_.of(offered, tagStyle, theme.stamp), rated || theme.unsetStar);
        offers = withOffers.title == texts.title;
        if (offers) {
            texts = withOffers;
            tags = offered;
        }
    }
    actualTextRect_ = texts.title;
    drawText(painter, actualTextRect_, title, textStyle);
    actualTagRect_ = actualRateRect_ = QRectF();
    if (!safeBox) {
        actualTagRect_ = texts.tags.isEmpty() ? listTagRect(columns, 0) : texts.tags;
        drawText(painter, actualTagRect_, tags, tagStyle);
        // The stars' place takes no click meant for a title over it.
        if (const QRectF strip = listRateRect(columns, width()); !strip.intersects(texts.title))
            actualRateRect_ = strip;
        drawRating(painter, actualRateRect_, offers);
    }
    const QString extension = QFileInfo(itemData_->filePath()).suffix();
    drawText(painter, right.kind, (extension.isEmpty() ? QStringLiteral("unknown") : extension).toUpper(), tagStyle);
    // Measured once per text and look, as the title and tags are: the
    // shorter forms are worked out only for a date that does not fit.
    const QString date = itemData_->dateModifiedString();
    const bool dateFits = dateWidth_.of(date, tagStyle, theme.stamp) <= right.date.width();
    drawText(painter, right.date, dateFits ? date : listDateText(date, right.date.width(), tagStyle.font), tagStyle);
    const QString size = sizeText(itemData_->fileSize().value_or(0));
    TextStyle sizeStyle = tagStyle;
    sizeStyle.alignment = Qt::AlignRight | Qt::AlignVCenter;
    sizeStyle.elideMode = Qt::ElideRight;
    drawText(painter, right.size, size.isEmpty() ? tr("Unknown") : size, sizeStyle);
    // A row shows only a label it has: the "none" tab an icon offers under
    // the pointer beside its frame reads as a stray half-circle at a row's
    // edge.
    if (!safeBox && itemData_->label() != 0)
        drawFlag(painter, QRectF(-16, 14, 32, 20), QRectF(0, 14, 16, 20));
    drawMissingMark(painter, QRectF(), true);
}

void QWSectionItemView::drawMissingMark(QPainter &painter, const QRectF &frame, bool isListView)
{
    const ThemeImage &mark = look().missingMark;
    if (!mark || !itemData_->isFileMissing())
        return;
    // The theme's mark is drawn for a side-bar row; on a white page it needs
    // a ground of its own and a size a glance finds.
    constexpr double kBadgeSide = 22;
    constexpr double kMarkSide = 16;
    const QRectF badge = toWidget(missingMarkRect(frame, QSizeF(kBadgeSide, kBadgeSide), isListView));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 170));
    painter.drawRoundedRect(badge, 5, 5);
    painter.restore();
    const double inset = (kBadgeSide - kMarkSide) / 2;
    mark->draw(painter, badge.adjusted(inset, inset, -inset, -inset));
}

void QWSectionItemView::drawFrame(QPainter &painter, const QRectF &frame)
{
    const QPixmap &pixmap = look().framePixmap(frame.size());
    painter.drawPixmap(toWidget(frame).topLeft(), pixmap);
    actualFrameRect_ = frame;
}

void QWSectionItemView::drawFlag(QPainter &painter, const QRectF &imageRect, const QRectF &clip)
{
    const int label = itemData_->label();
    if (label < 0 || label > 7 || (label == 0 && !isMouseIn_))
        return;
    const ThemeImage &image = look().flagImages[size_t(label)];
    if (!image)
        return;
    painter.save();
    painter.setClipRect(toWidget(clip));
    image->draw(painter, toWidget(imageRect));
    painter.restore();
}

void QWSectionItemView::drawThumbnail(QPainter &painter, const QRectF &rect)
{
    drawShadowed(painter, toWidget(rect), itemData_->previewImage(), look().imageShadow, look().imageEdge);
}

void QWSectionItemView::drawRating(QPainter &painter, const QRectF &strip, bool offerUnset)
{
    const ItemLook &theme = look();
    if (strip.isEmpty())
        return;
    if (isMouseIn_ && offerUnset && theme.unsetStar) {
        for (int star = 0; star < 5; ++star)
            theme.unsetStar->draw(painter, toWidget(starRect(strip, star)));
    }
    if (!theme.setStar)
        return;
    for (int star = 0; star < std::clamp(itemData_->rate(), 0, 5); ++star)
        theme.setStar->draw(painter, toWidget(starRect(strip, star)));
}

// The veil tints the frame's ground under the picture, so a selected
// document's picture keeps its own colours; an icon's see-through pixels show
// the tint as the frame does.
void QWSectionItemView::drawVeil(QPainter &painter, const QRectF &frame)
{
    if (!hasBadge())
        return;
    QWThemeClass *topLayer = look().topLayer;
    QColor overlay = ItemLook::color(topLayer, QStringLiteral("BGColor"));
    if (!overlay.isValid() || !topLayer->themeClassObject())
        return;
    overlay.setAlphaF(topLayer->themeClassObject()->value(QStringLiteral("BGAlpha")).toDouble());
    QPainterPath path;
    path.addRoundedRect(toWidget(frame.adjusted(2, 2, -2, -2)), 4, 4);
    painter.fillPath(path, overlay);
}

void QWSectionItemView::drawBadge(QPainter &painter)
{
    if (!hasBadge())
        return;
    TextStyle style;
    style.font = FontRegistry::font(QStringLiteral("OpenSans"), 14, 14);
    style.color = Qt::white;
    style.alignment = Qt::AlignCenter;
    style.shadowColor = ColorFromHexString(QStringLiteral("6d6d6d"));
    style.shadowOffset = {0, 1};
    const double textWidth = QFontMetricsF(style.font).horizontalAdvance(fileTypeStr_);
    const QRectF badge(16, height() - 36, textWidth + 20, 20);
    QPainterPath path;
    path.addRoundedRect(toWidget(badge), 3, 3);
    painter.fillPath(path, fileTypeColor_);
    drawText(painter, QRectF(badge.x(), badge.y() + 2, badge.width(), 22), fileTypeStr_, style);
}

void QWSectionItemView::drawText(QPainter &painter, const QRectF &rect, const QString &text, const TextStyle &style)
{
    if (!text.isEmpty() && !rect.isEmpty() && mayShow(toWidget(rect)))
        drawStyledText(painter, toWidget(rect), text, style);
}

// Laying text out costs more than anything else an item draws, and a paint
// for a thumbnail alone would clip all of it away: text whose rectangle,
// with a line's height around it for glyphs that reach out, misses what is
// repainted is left out.
bool QWSectionItemView::mayShow(const QRectF &widgetRect) const
{
    if (repainted_.isEmpty())
        return true;
    const double reach = widgetRect.height() + 4;
    return repainted_.intersects(widgetRect.adjusted(-reach, -reach, reach, reach).toAlignedRect());
}

double QWSectionItemView::MeasuredText::of(const QString &shown, const TextStyle &style, quint64 lookStamp)
{
    if (lookStamp != this->lookStamp || &style != this->style || shown != text) {
        text = shown;
        this->style = &style;
        this->lookStamp = lookStamp;
        width = QFontMetricsF(style.font).horizontalAdvance(shown);
    }
    return width;
}
