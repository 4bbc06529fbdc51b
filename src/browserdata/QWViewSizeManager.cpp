/*
 * Keeps the process-wide view state of the centre pane and turns it into pixel sizes for items and
 * thumbnails. The state is loaded from BrowserSettings when the shared object is first made. The
 * setters for scale and display mode write to the settings only when the value actually changes. A
 * display mode change also posts kDisplayModeChangeNotification, and an item view type change
 * calls the installed menu updater. itemSize and itemImageSize read the current scale, mode,
 * content kind and detail flags on every call, so callers query them again after any setter.
 */
#include "browserdata/QWViewSizeManager.h"

#include "browserdata/BrowserSettings.h"
#include "browserdata/SharedInstance.h"

#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <cmath>

const QString QWViewSizeManager::kDisplayModeChangeNotification = QStringLiteral("DisplayModeChange");

namespace {

// Fixed sizes of the tiles, the same in both display modes.
QSizeF tileSize(ItemViewType itemViewType)
{
    // Kinds not listed return an empty size, which itemSize takes as the cue to derive the size
    // from the icon scale instead.
    switch (itemViewType) {
    case ItemViewType::DocumentDateTiles:
        return {120, 140};
    case ItemViewType::FlagTiles:
        return {120, 132};
    case ItemViewType::FileTypeTiles:
        return {140, 160};
    case ItemViewType::AuthorTiles:
        return {166, 210};
    default:
        return {};
    }
}

} // namespace

QWViewSizeManager &QWViewSizeManager::viewSizeManager()
{
    return SharedInstance<QWViewSizeManager>::instance();
}

void QWViewSizeManager::resetForTesting()
{
    SharedInstance<QWViewSizeManager>::reset();
}

QWViewSizeManager::QWViewSizeManager()
{
    // Scale and mode are read only here; reloadViewSetting refreshes just the four detail flags.
    itemScale_ = BrowserSettings::viewItemScale();
    displayMode_ = BrowserSettings::displayMode();
    reloadViewSetting();
}

double QWViewSizeManager::scaleFromSetting(const QVariant &stored)
{
    // A value that does not convert, an infinity, NaN or anything under the minimum reads as
    // kMinimumScale: 10 gives 25, while 250 stays 250.
    bool isNumber = false;
    const double scale = stored.toDouble(&isNumber);
    if (!isNumber || !std::isfinite(scale) || scale < kMinimumScale)
        return kMinimumScale;
    return scale;
}

void QWViewSizeManager::reloadViewSetting()
{
    isShowTitle_ = BrowserSettings::isShowTitle();
    isShowRating_ = BrowserSettings::isShowRating();
    isShowTags_ = BrowserSettings::isShowTags();
    isShowExtension_ = BrowserSettings::isShowExtension();
}

void QWViewSizeManager::saveSettingToDisk()
{
    BrowserSettings::setDisplayMode(displayMode_);
    BrowserSettings::setViewItemScale(itemScale_);
}

void QWViewSizeManager::setItemScale(double scale)
{
    // NaN is mapped first because std::clamp passes NaN through unchanged, as every comparison
    // with it is false. Otherwise 150 clamps to 100 and 10 to 25.
    if (std::isnan(scale))
        scale = kMinimumScale;
    const double clamped = std::clamp(scale, kMinimumScale, kMaximumScale);
    // Comparing after clamping means a repeated out-of-range value, such as 150 when the scale is
    // already 100, writes nothing.
    if (clamped == itemScale_)
        return;
    itemScale_ = clamped;
    BrowserSettings::setViewItemScale(itemScale_);
}

void QWViewSizeManager::setDisplayMode(int mode)
{
    if (mode == displayMode_)
        return;
    displayMode_ = mode;
    BrowserSettings::setDisplayMode(displayMode_);
    // Posted after the settings write, so observers that read the settings see the new mode.
    platform::NotificationCenter::defaultCenter().post(kDisplayModeChangeNotification);
}

void QWViewSizeManager::setItemViewType(ItemViewType type)
{
    if (type == itemViewType_)
        return;
    itemViewType_ = type;
    // The updater is optional; with none installed, only the stored type changes.
    if (documentMenuUpdater_)
        documentMenuUpdater_(type);
}

bool QWViewSizeManager::documentMenuItemVisible(ItemViewType itemViewType, int tag)
{
    if (itemViewType != ItemViewType::SafeBoxFiles)
        return true;
    return tag >= 1 && tag <= 6;
}

double QWViewSizeManager::iconSide() const
{
    // The scale is a percentage of a 512-point icon, rounded to whole points: the default 40 gives
    // 204.8, which rounds to 205.
    return std::round(itemScale_ / 100.0 * 512.0);
}

QSizeF QWViewSizeManager::itemSize() const
{
    // Tile kinds keep their fixed sizes whatever the scale or display mode.
    const QSizeF tile = tileSize(itemViewType_);
    if (!tile.isEmpty())
        return tile;
    const double side = iconSide();
    const bool list = isListMode();
    if (itemViewType_ == ItemViewType::SafeBoxFiles)
        return list ? QSizeF(50, 50) : QSizeF(side + 22, side + 17);
    if (list)
        return {40, 50};
    // Each shown detail adds a row below the icon: title 17, rating 16, tags 16, with 2 taken off
    // when rating shows without tags. At side 205 with title and rating only, the height is 205 +
    // 17 + 16 - 2 = 236.
    double height = side;
    if (isShowTitle_)
        height += 17;
    if (isShowRating_)
        height += 16;
    if (isShowTags_)
        height += 16;
    if (isShowRating_ && !isShowTags_)
        height -= 2;
    return {side + 22, height};
}

QSizeF QWViewSizeManager::itemImageSize() const
{
    // List thumbnails are a fixed 40 by 40; grid thumbnails share the item's width, icon side plus
    // 22.
    if (isListMode())
        return {40, 40};
    const double side = iconSide();
    return {side + 22, side};
}

double QWViewSizeManager::marginMaxY() const
{
    return itemViewType_ == ItemViewType::FlagTiles ? 25 : 10;
}
