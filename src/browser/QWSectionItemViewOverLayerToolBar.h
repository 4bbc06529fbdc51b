#pragma once

#include "browserdata/QWItemData.h"

#include <QWidget>

#include <array>

class QWThemeImageButton;

// The hover bar: a translucent strip with the info, Quick Look and reveal
// buttons that an item view lays along the bottom of its picture frame
// while the pointer is over it. A button click is announced to the main
// window with the item and the button's index.
class QWSectionItemViewOverLayerToolBar : public QWidget {
    Q_OBJECT

public:
    static const QString kButtonClickNotification;
    enum ButtonIndex { Info = 0, QuickLook = 1, ShowInFinder = 2 };
    static constexpr int kHeight = 28;
    static constexpr int kButtonSide = 26;
    static constexpr int kButtonStep = 38;

    explicit QWSectionItemViewOverLayerToolBar(const QRect &frame, QWidget *parent = nullptr);
    ~QWSectionItemViewOverLayerToolBar() override;

    // Written by the owning item view each time it shows the bar.
    QWItemDataPtr itemData;
    bool isSelected = false;

    QWThemeImageButton *button(ButtonIndex index) const { return buttons_[index]; }
    void layoutButtons();
    // Forgets the item, then leaves the item view; the bar is deleted once
    // control returns to the event loop, as the item view held the only
    // reference to it.
    void removeFromSuperview();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Swallows presses between the buttons so they do not reach the item.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void onButtonAction(QWThemeImageButton *sender);

    std::array<QWThemeImageButton *, 3> buttons_ {};
};
