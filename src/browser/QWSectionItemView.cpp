#include "browser/QWSectionItemView.h"

#include "browser/ItemGeometry.h"
#include "browser/QWCollectionView.h"
#include "browser/QWThumbnailLoader.h"
#include "browser/QWViewSizeManager.h"
#include "browser/ThemeBound.h"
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

using namespace itemgeometry;

namespace {

constexpr int kFrameCacheLimit = 32;

// The theme look-ups and drawn images all item views share; made on first
// use and dropped when the theme changes, so a switch shows.
struct ItemLook {
    QWThemeClass *viewItem = QWThemeClass::themeClassWithName(QStringLiteral("QWViewItem"));
    QWThemeClass *frame = QWThemeClass::themeClassWithName(QStringLiteral("QWCollectionViewItemFrame"));
    QWThemeClass *flags = QWThemeClass::themeClassWithName(QStringLiteral("QWSectionItemViewFlag"));
    QWThemeClass *listItem = QWThemeClass::themeClassWithName(QStringLiteral("QWListViewItem"));
    QWThemeClass *topLayer = QWThemeClass::themeClassWithName(QStringLiteral("QWViewItemTopLayerView"));
    QImage unsetStar;
    QImage setStar;
    QHash<QString, QPixmap> frames;
    QStringList frameOrder;

    ItemLook()
    {
        const QImage stars = CGImageFromBundle(QStringLiteral("rating.png"));
        unsetStar = stars.copy(0, 0, 14, 14);
        setStar = stars.copy(0, 14, 14, 14);
    }

    std::optional<TextStyle> style(QWThemeClass *themeClass, const QString &key) const
    {
        return themeClass ? themeClass->textStyle(key) : std::nullopt;
    }
    QColor color(QWThemeClass *themeClass, const QString &key) const
    {
        return themeClass ? themeClass->color(key) : QColor();
    }
    ThemeImage image(QWThemeClass *themeClass, const QString &key) const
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

void drawShadowed(QPainter &painter, const QRectF &rect, const QImage &image, const QColor &shadow)
{
    QColor color = shadow.isValid() ? shadow : QColor(0, 0, 0, 85);
    // A blur of 3 points drawn as fading rings under the image.
    for (int ring = 3; ring >= 1; --ring) {
        color.setAlphaF(std::min(1.0, (shadow.isValid() ? shadow.alphaF() : 0.33) / (ring + 1)));
        painter.fillRect(rect.adjusted(-ring, -ring + 1, ring, ring + 1), color);
    }
    painter.drawImage(rect, image);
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
                update();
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
    if (itemData_ != record) {
        // A recycled view drops what it was doing for its old document.
        singleClickTimer_.stop();
        removeEditTextField();
        hideHoverBar(false);
        isMouseIn_ = false;
    }
    itemData_ = record;
    setAccessibleName(record ? record->title() : QString());
    update();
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
    const QPointF point = itemPoint(event->position());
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

void QWSectionItemView::paintEvent(QPaintEvent *)
{
    if (!superview())
        return;
    QPainter painter(this);
    painter.setOpacity(alphaValue());
    drawContent(painter);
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
        const QColor stroke = theme.color(theme.viewItem, QStringLiteral("FrameColor"));
        painter.setPen(QPen(stroke.isValid() ? stroke : QColor(Qt::yellow), 4));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(toWidget(frame), 4, 4);
    }
    actualImageRect_ = QRectF();
    if (itemData_->bLoadedResource()) {
        actualImageRect_ = iconImageRect(frame, itemData_->previewImage().size());
        drawThumbnail(painter, actualImageRect_);
    }
    const auto textStyle = theme.style(theme.viewItem, QStringLiteral("TextAttribute")).value_or(TextStyle {});
    const auto tagStyle = theme.style(theme.viewItem, QStringLiteral("TagTextAttribute")).value_or(TextStyle {});
    actualTextRect_ = actualRateRect_ = actualTagRect_ = QRectF();
    if (viewSizeManager_.isShowTitle()) {
        const QString title = titleText();
        actualTextRect_ = titleRect(frame, bounds, imageArea, QFontMetricsF(textStyle.font).horizontalAdvance(title));
        drawText(painter, actualTextRect_, title, textStyle);
    }
    if (!safeBox && viewSizeManager_.isShowRating()) {
        actualRateRect_ = rateRect(frame, bounds, imageArea, viewSizeManager_.isShowTitle());
        drawRating(painter, actualRateRect_);
    }
    if (!safeBox && viewSizeManager_.isShowTags()) {
        const QString tags = tagText();
        actualTagRect_ = tagRect(frame, bounds, QFontMetricsF(tagStyle.font).horizontalAdvance(tags), !tags.isEmpty());
        drawText(painter, actualTagRect_, tags, tagStyle);
    }
    if (selected())
        drawBadge(painter, frame);
}

void QWSectionItemView::drawListViewMode(QPainter &painter)
{
    ItemLook &theme = look();
    const bool highlighted = selected() || isDragDroping_;
    const QString background = highlighted ? QStringLiteral("ItemSelectedBackground")
        : itemIndex_ % 2 == 0              ? QStringLiteral("DoubleLineColor")
                                           : QStringLiteral("SingleLineColor");
    painter.fillRect(rect(), theme.color(theme.listItem, background));
    actualImageRect_ = QRectF();
    if (itemData_->bLoadedResource()) {
        actualImageRect_ = listImageRect(itemData_->previewImage().size());
        drawThumbnail(painter, actualImageRect_);
    }
    const auto textStyle
        = theme
              .style(theme.listItem,
                  highlighted ? QStringLiteral("TextAttribute_Selected") : QStringLiteral("TextAttribute"))
              .value_or(TextStyle {});
    const auto tagStyle
        = theme
              .style(theme.listItem,
                  selected() ? QStringLiteral("TagTextAttribute_Selected") : QStringLiteral("TagTextAttribute"))
              .value_or(TextStyle {});
    const ListColumns columns = listColumns(width());
    const QString title = titleText();
    actualTextRect_ = listTitleRect(columns, QFontMetricsF(textStyle.font).horizontalAdvance(title));
    drawText(painter, actualTextRect_, title, textStyle);
    const QString tags = tagText();
    actualTagRect_ = listTagRect(columns, QFontMetricsF(tagStyle.font).horizontalAdvance(tags));
    drawText(painter, actualTagRect_, tags, tagStyle);
    actualRateRect_ = listRateRect(columns);
    drawRating(painter, actualRateRect_);
    const QString extension = QFileInfo(itemData_->filePath()).suffix();
    drawText(painter, listKindRect(columns), (extension.isEmpty() ? QStringLiteral("unknown") : extension).toUpper(),
        tagStyle);
    drawText(painter, listDateRect(columns), itemData_->dateModifiedString(), tagStyle);
    const QString size = sizeText(itemData_->fileSize().value_or(0));
    TextStyle sizeStyle = tagStyle;
    sizeStyle.alignment = Qt::AlignRight | Qt::AlignVCenter;
    sizeStyle.elideMode = Qt::ElideRight;
    drawText(painter, listSizeRect(columns), size.isEmpty() ? tr("Unknown") : size, sizeStyle);
    drawFlag(painter, QRectF(-16, 14, 32, 20), QRectF(0, 14, 16, 20));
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
    ItemLook &theme = look();
    const ThemeImage image = theme.image(theme.flags, QString::number(label));
    if (!image)
        return;
    painter.save();
    painter.setClipRect(toWidget(clip));
    image->draw(painter, toWidget(imageRect));
    painter.restore();
}

void QWSectionItemView::drawThumbnail(QPainter &painter, const QRectF &rect)
{
    ItemLook &theme = look();
    drawShadowed(painter, toWidget(rect), itemData_->previewImage(),
        theme.color(theme.viewItem, QStringLiteral("ImageShadowColor")));
}

void QWSectionItemView::drawRating(QPainter &painter, const QRectF &strip)
{
    const ItemLook &theme = look();
    if (isMouseIn_) {
        for (int star = 0; star < 5; ++star)
            painter.drawImage(toWidget(starRect(strip, star)), theme.unsetStar);
    }
    for (int star = 0; star < std::clamp(itemData_->rate(), 0, 5); ++star)
        painter.drawImage(toWidget(starRect(strip, star)), theme.setStar);
}

void QWSectionItemView::drawBadge(QPainter &painter, const QRectF &frame)
{
    if (fileTypeStr_.isEmpty() || !fileTypeColor_.isValid())
        return;
    ItemLook &theme = look();
    const QWThemeClass *topLayer = theme.topLayer;
    QColor overlay = theme.color(theme.topLayer, QStringLiteral("BGColor"));
    if (overlay.isValid() && topLayer->themeClassObject()) {
        overlay.setAlphaF(topLayer->themeClassObject()->value(QStringLiteral("BGAlpha")).toDouble());
        QPainterPath path;
        path.addRoundedRect(toWidget(frame.adjusted(2, 2, -2, -2)), 4, 4);
        painter.fillPath(path, overlay);
    }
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
    if (!text.isEmpty())
        drawStyledText(painter, toWidget(rect), text, style);
}
