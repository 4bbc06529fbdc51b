#pragma once

#include "controls/ControlSupport.h"
#include "theme/ThemeImage.h"

#include <QWidget>

// A small horizontal slider drawn from slices of one sprite, with a knob
// that is dragged, clicked to or stepped with the arrow keys; it reports a
// changed value through sliderChange(), never the same value twice in a row.
class QWSlider : public QWidget, public controls::AccessibleControl {
    Q_OBJECT
public:
    static constexpr double kTrackInset = 19;
    static constexpr int kSliceHeight = 14;

    // The track's length is fixed by the frame's width now; `style` 1 takes
    // the sprite's second row, any other the first.
    QWSlider(const QRect &frame, int style, QWidget *parent = nullptr);

    double minValue() const { return minValue_; }
    double maxValue() const { return maxValue_; }
    double currentValue() const { return currentValue_; }
    // Each keeps the value within the range and moves the knob, without a
    // report. A value that is not a number is ignored.
    void setMinValue(double value);
    void setMaxValue(double value);
    void setCurrentValue(double value);

    // The track's length in points (none for a frame under 39 points) and
    // the value one point stands for.
    int countPixel() const { return countPixel_; }
    double pixelValue() const { return pixelValue_; }
    // The knob's centre.
    double sliderButtonX() const { return sliderButtonX_; }
    bool isMouseDown() const { return isMouseDown_; }

    QAccessible::Role accessibleRole() const override { return QAccessible::Slider; }
    QString accessibleTitle() const override;

signals:
    void sliderChange(double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void cutSlices(int style);
    void updateGeometryOfValue();
    void valueFromPosition(double x);
    void report();

    ThemeImage leftBtnImage_;
    ThemeImage fillImage_;
    ThemeImage fillLeftImage_;
    ThemeImage fillRightImage_;
    ThemeImage rightBtnImage_;
    ThemeImage sliderButton_;
    ThemeImage sliderPushButton_;
    double minValue_ = 0;
    double maxValue_ = 100;
    double currentValue_ = 0;
    double lastValue_ = 0;
    int countPixel_ = 0;
    double pixelValue_ = 0;
    double sliderButtonX_ = kTrackInset;
    bool isMouseDown_ = false;
};
