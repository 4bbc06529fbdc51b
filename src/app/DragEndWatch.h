#pragma once

#include <QObject>

#include <functional>

// Tells a view that a drag it heard of is over for it, however the drag
// ends. Qt tells a leave only to the innermost widget the drag is over, so a
// view whose items lay under the pointer hears nothing when the drag moves
// on to another widget, is dropped there or is cancelled; this watch sees
// every leave and drop of the program while the drag lasts, and reports the
// end once the view has not heard the drag again in the same turn of the
// event loop. Main thread only.
class DragEndWatch : public QObject {
public:
    explicit DragEndWatch(std::function<void()> ended, QObject *parent = nullptr);
    ~DragEndWatch() override;

    // The drag entered or moved over the view: watch until it is over.
    void noteOver();
    // The view heard the drag leave or drop itself: nothing more to tell.
    void stop();
    bool isWatching() const { return watching_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void checkLater();

    std::function<void()> ended_;
    bool watching_ = false;
    quint64 heard_ = 0;
};
