#pragma once

#include "controls/ControlSupport.h"
#include "theme/ThemeImage.h"

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <vector>

// The import progress bar: a track and a fill cut from "progressbar.png",
// or, while busy, a striped band moving to the right. The band moves on a
// 40 ms timer the bar owns, running only while it is busy and shown.
class QWProgressIndicator : public QWidget, public controls::AccessibleControl {
    Q_OBJECT
public:
    static constexpr int kTickMilliseconds = 40;
    static constexpr int kStripePeriod = 13;

    explicit QWProgressIndicator(const QRect &frame = {}, QWidget *parent = nullptr);

    int minValue() const { return minValue_; }
    void setMinValue(int value);
    int maxValue() const { return maxValue_; }
    void setMaxValue(int value);
    int currentValue() const { return currentValue_; }
    // Held to the range, the minimum applied first.
    void setCurrentValue(int value);
    bool doAnimation() const { return doAnimation_; }
    void setDoAnimation(bool animate);

    int translateX() const { return translateX_; }
    bool isTicking() const { return timer_.isActive(); }
    // One tick of the band: one point to the right, a period every 13.
    void updateMainThrad();

    QAccessible::Role accessibleRole() const override { return QAccessible::ProgressBar; }
    QString accessibleTitle() const override { return {}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTimer();
    void buildBand();

    ThemeImage fillBGImageStart_, fillBGImageFill_, fillBGImageEnd_;
    ThemeImage fillPickerStart_, fillPickerFill_, fillPickerEnd_;
    ThemeImage stripe_;
    QPixmap fillAnimationRef_;
    int translateX_ = -kStripePeriod;
    int minValue_ = 0;
    int maxValue_ = 100;
    int currentValue_ = 100;
    bool doAnimation_ = true;
    QTimer timer_;
};

class ProgressIndicatorCellView;

// The one shared heart beat of the main thread that draws the spinning busy
// indicators, one frame a beat, ticking only while one is registered.
class NSUIHeartBeat : public QObject {
    Q_OBJECT
public:
    static constexpr int kBeatMilliseconds = 83;

    static NSUIHeartBeat &sharedHeartBeat();
    void addHeartBeatView(ProgressIndicatorCellView *view);
    void removeHeartBeatView(ProgressIndicatorCellView *view);
    bool isBeating() const { return timer_.isActive(); }
    // Sends one beat to every registered view now.
    void beat();

private:
    NSUIHeartBeat();
    std::vector<QPointer<ProgressIndicatorCellView>> views_;
    QTimer timer_;
};

// The small spinning busy indicator of the side-bar rows. It draws only on
// heart beats while running, indeterminate and in an expanded row, over its
// plain background colour or, without one, letting its row show through.
class ProgressIndicatorCellView : public QWidget, public controls::AccessibleControl {
    Q_OBJECT
public:
    // The ready-made indicator: 16 x 16, shown when stopped, black spokes.
    explicit ProgressIndicatorCellView(QWidget *parent = nullptr);
    // An indicator with every setting zero: black spokes (no colour), not
    // shown when stopped.
    ProgressIndicatorCellView(const QRect &frame, QWidget *parent = nullptr);
    ~ProgressIndicatorCellView() override;

    double doubleValue() const { return doubleValue_; }
    void setDoubleValue(double value);
    double animationDelay() const { return animationDelay_; }
    void setAnimationDelay(double delay) { animationDelay_ = delay; }
    bool isDisplayedWhenStopped() const { return displayedWhenStopped_; }
    void setDisplayedWhenStopped(bool displayed) { displayedWhenStopped_ = displayed; }
    bool isSpinning() const { return spinning_; }
    void setSpinning(bool spinning) { spinning_ = spinning; }
    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool indeterminate) { indeterminate_ = indeterminate; }
    QColor color() const { return color_; }
    void setColor(const QColor &colour);
    // Spinning is the value's truth when it has one, else off.
    void setObjectValue(const QVariant &value);
    void startAnimation();
    void stopAnimation();
    bool isRunning() const { return isRunning_; }
    void setExpand(bool expand) { isExpand_ = expand; }
    bool isExpand() const { return isExpand_; }
    void setBackgroundColor(const QColor &colour) { bgColor_ = colour; }
    bool isOpaque() const { return true; }

    // One frame: the phase moves on a twelfth and the spokes are drawn.
    void heartBeat();
    bool drawsFrames() const;

    QAccessible::Role accessibleRole() const override { return QAccessible::Animation; }
    QString accessibleTitle() const override { return {}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double doubleValue_ = 0;
    double animationDelay_ = 0;
    bool displayedWhenStopped_ = false;
    bool spinning_ = false;
    bool indeterminate_ = true;
    QColor color_;
    qreal red_ = 0, green_ = 0, blue_ = 0;
    bool isRunning_ = false;
    bool isExpand_ = false;
    QColor bgColor_;
};
