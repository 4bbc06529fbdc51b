#pragma once

#include "controls/ControlSupport.h"
#include "controls/QWHorizontalStretchButton.h"
#include "theme/QWThemeManager.h"

#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <vector>

class QMenu;

// A row of stretchable buttons built from data, one selected at a time,
// that reports a click with the clicked entry. An entry
// (`ButtonGroupsData`) holds "Title" (text) and "Tag" (integer).
class QWButtonGroups : public QWidget, public QWThemeBaseObjectProtocol, public controls::AccessibleControl {
    Q_OBJECT
public:
    using ClickAction = std::function<void(const QVariantMap &entry)>;

    static constexpr qreal kButtonHeight = 22.0;
    static constexpr qreal kTitlePadding = 24.0;
    static constexpr qreal kGap = 8.0;

    explicit QWButtonGroups(const QRect &frame = {}, QWidget *parent = nullptr);
    ~QWButtonGroups() override;

    QWThemeClass *themeClass() const { return themeClass_; }
    void setThemeClass(QWThemeClass *themeClass) { themeClass_ = themeClass; }
    // Builds the buttons again, one per entry, centred in a row.
    void setupDatas(const QVariantList &datas);
    void setupButtonGroupsClickAction(ClickAction action) { action_ = std::move(action); }
    // Selects the first entry with `tag` without reporting it; with a tag no
    // entry has, none is selected.
    void selectByTag(qint64 tag);
    qint64 currentTag() const { return currentTag_; }
    void setCurrentTag(qint64 tag) { currentTag_ = tag; }
    // The buttons take the current theme's class, and their widths its font.
    void themeUpdate() override;

    const QVariantList &datas() const { return datas_; }
    const std::vector<QWHorizontalStretchButton *> &buttons() const { return buttons_; }

    // Where there is no room for the row, the group shows one button
    // instead, titled with the selected entry, whose menu offers them all.
    void setCompact(bool compact);
    bool isCompact() const { return compact_; }
    QWHorizontalStretchButton *compactButton() const { return compactButton_; }
    // The widths the row and the compact button take.
    int rowWidth() const;
    int compactWidth() const;

    QAccessible::Role accessibleRole() const override { return QAccessible::Grouping; }
    QString accessibleTitle() const override { return {}; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onBtnClick(QWHorizontalStretchButton *button);
    // Gives the buttons the group's class, sizes them to their titles and
    // centres the row.
    void layoutButtons();
    // Shows the row or the compact button, centred.
    void placeButtons();
    QString compactTitle() const;
    QMenu *compactMenu();

    QVariantList datas_;
    std::vector<QWHorizontalStretchButton *> buttons_;
    ClickAction action_;
    QWHorizontalStretchButton *lastClickObj_ = nullptr;
    QWThemeClass *themeClass_ = nullptr;
    qint64 currentTag_ = 0;
    bool compact_ = false;
    QWHorizontalStretchButton *compactButton_ = nullptr;
    QMenu *compactMenu_ = nullptr;
};

// The colour-flag filter: an "All" button and seven flag buttons whose icons
// are the squares of "flag_images.png"; a click reports the button's index
// (0 for "All", 1 to 7 for the flags).
class QWFlaggButtonGroups : public QWidget, public controls::AccessibleControl {
    Q_OBJECT
public:
    using ClickAction = std::function<void(int index)>;

    explicit QWFlaggButtonGroups(const QRect &frame = {}, QWidget *parent = nullptr);

    void setupButtonGroupsClickAction(ClickAction action) { action_ = std::move(action); }
    // Selects without reporting; an index out of range is ignored.
    void selectByIndex(qint64 index);
    const std::vector<QWHorizontalStretchButton *> &buttons() const { return buttons_; }

    QAccessible::Role accessibleRole() const override { return QAccessible::Grouping; }
    QString accessibleTitle() const override { return {}; }

private:
    void initData();
    void onBtnClick(QWHorizontalStretchButton *button);

    std::vector<QWHorizontalStretchButton *> buttons_;
    ClickAction action_;
    QWHorizontalStretchButton *lastClickObj_ = nullptr;
};
