#pragma once

#include <QTimer>
#include <QWidget>

class QPropertyAnimation;

// The overlay that shows the text typed to find a title in the document
// view: held while that text filters the view, or fading out a short while
// after the last key.
class SearchTitleOverlay : public QWidget {
    Q_OBJECT
public:
    // Its width where the view has room; in a narrower view it keeps this
    // far from either side.
    static constexpr int kWidth = 400;
    static constexpr int kSideMargin = 10;
    static constexpr int kHeight = 70;
    // Its distance from the bottom of the view, clear of the first rows.
    static constexpr int kBottomMargin = 40;
    static constexpr int kHideMilliseconds = 800;

    explicit SearchTitleOverlay(QWidget *parent);

    // Shows `text` at full opacity and restarts the hide timer.
    void showText(const QString &text);
    // Shows `text` at full opacity until the fade is asked for.
    void holdText(const QString &text);
    QString text() const { return text_; }
    // Fades out now, as the timer does.
    void onSearchTitleContentViewHideTimer();
    bool isHideTimerActive() const { return hideTimer_.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void present(const QString &text);
    qreal alpha() const;

    QString text_;
    QTimer hideTimer_;
    QPropertyAnimation *fade_ = nullptr;
};
