#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Holds work until a shown widget has been painted again, so the start puts
// the restored selection on screen before the heavy fill of the document
// view that follows it.
class NextPaintGate : public QObject {
public:
    explicit NextPaintGate(QWidget *widget);

    // Holds the work run next until the widget's next paint, if it is shown.
    void holdUntilNextPaint();
    // Runs `work` now unless held; held work runs right after that paint.
    // Later work replaces held work.
    void run(std::function<void()> work);
    bool hasHeldWork() const { return bool(held_); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *widget_ = nullptr;
    bool holding_ = false;
    std::function<void()> held_;
};
