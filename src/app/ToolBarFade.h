#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QAbstractAnimation;
class QParallelAnimationGroup;
class QGraphicsOpacityEffect;
class QWidget;

// Cross-fades tool-bar controls without holding the interface thread: those
// leaving fade out and are then hidden, those arriving are shown clear and
// fade in. A control already where the fade would take it is left alone.
class ToolBarFade : public QObject {
public:
    static constexpr int kMilliseconds = 300;

    explicit ToolBarFade(QObject *parent);

    // Stops a fade under way first.
    void crossFade(const QList<QWidget *> &leaving, const QList<QWidget *> &arriving);
    // Stops a fade under way where it is: every control it touched is drawn
    // whole again and none is hidden by it, so that the bar's next state
    // holds.
    void stop();
    bool isRunning() const { return !animation_.isNull(); }

private:
    struct Faded {
        QPointer<QWidget> widget;
        QPointer<QGraphicsOpacityEffect> effect;
    };
    void fade(QWidget *widget, qreal from, qreal to, QParallelAnimationGroup *group);
    void finish();
    void dropEffects();

    QPointer<QAbstractAnimation> animation_;
    QList<QPointer<QWidget>> leaving_;
    QList<Faded> faded_;
};
