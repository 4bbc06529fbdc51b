#pragma once

#include "database/NodeKind.h"

#include <QSizeF>
#include <QString>
#include <QVariant>

#include <functional>

// The one object of the process that says how documents are shown in the
// centre pane (grid or list, scale, kind of content, details under each icon)
// and derives the item and thumbnail sizes from it. Display mode and scale
// are written to the settings as soon as they change.
class QWViewSizeManager {
public:
    static constexpr int kDisplayModeIcon = 1;
    static constexpr int kDisplayModeList = 2;
    static constexpr double kMinimumScale = 25;
    static constexpr double kMaximumScale = 100;

    static const QString kDisplayModeChangeNotification;

    static QWViewSizeManager &viewSizeManager();
    // Drops the shared object so that the next use reads the settings of the
    // current test again. No reference may still be in use.
    static void resetForTesting();

    QWViewSizeManager(const QWViewSizeManager &) = delete;
    QWViewSizeManager &operator=(const QWViewSizeManager &) = delete;

    void reloadViewSetting();
    void saveSettingToDisk();

    double itemScale() const { return itemScale_; }
    void setItemScale(double scale);
    int displayMode() const { return displayMode_; }
    void setDisplayMode(int mode);
    ItemViewType itemViewType() const { return itemViewType_; }
    void setItemViewType(ItemViewType type);

    bool isShowTitle() const { return isShowTitle_; }
    void setIsShowTitle(bool show) { isShowTitle_ = show; }
    bool isShowRating() const { return isShowRating_; }
    void setIsShowRating(bool show) { isShowRating_ = show; }
    bool isShowTags() const { return isShowTags_; }
    void setIsShowTags(bool show) { isShowTags_ = show; }
    bool isShowExtension() const { return isShowExtension_; }
    void setIsShowExtension(bool show) { isShowExtension_ = show; }

    bool isListMode() const { return displayMode_ == kDisplayModeList; }
    QSizeF itemSize() const;
    QSizeF itemImageSize() const;
    double marginMaxY() const;

    // The shell installs what shows and hides the Document menu's items when
    // the kind of content changes; it is called with the new kind.
    using DocumentMenuUpdater = std::function<void(ItemViewType itemViewType)>;
    void setDocumentMenuUpdater(DocumentMenuUpdater updater) { documentMenuUpdater_ = std::move(updater); }

    // Whether the Document menu's item with `tag` is shown for a kind of
    // content: all of them, except that SafeBox files keep only tags 1 to 6.
    static bool documentMenuItemVisible(ItemViewType itemViewType, int tag);
    // A stored scale as it is used: below the minimum or not a number reads as
    // the minimum; larger values stay until the scale is next set.
    static double scaleFromSetting(const QVariant &stored);

private:
    template<class> friend class SharedInstance;
    QWViewSizeManager();
    double iconSide() const;

    double itemScale_ = 40;
    bool isShowTitle_ = true;
    bool isShowRating_ = true;
    bool isShowTags_ = true;
    bool isShowExtension_ = false;
    int displayMode_ = kDisplayModeIcon;
    ItemViewType itemViewType_ = ItemViewType::PlainList;
    DocumentMenuUpdater documentMenuUpdater_;
};
