/*
 * Each cross-fade builds one parallel group of opacity animations, one for each control that
 * actually changes. It keeps the touched controls and their effects until the group finishes or is
 * stopped. Either way the effects are removed, but only a finish hides the leaving controls.
 */
#include "app/ToolBarFade.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QWidget>

ToolBarFade::ToolBarFade(QObject *parent)
    : QObject(parent)
{
}

void ToolBarFade::crossFade(const QList<QWidget *> &leaving, const QList<QWidget *> &arriving)
{
    stop();
    auto *group = new QParallelAnimationGroup(this);
    for (QWidget *widget : leaving) {
        // Only visible controls fade out, and only hidden ones fade in.
        if (widget && !widget->isHidden()) {
            fade(widget, 1, 0, group);
            leaving_.append(widget);
        }
    }
    for (QWidget *widget : arriving) {
        if (widget && widget->isHidden()) {
            fade(widget, 0, 1, group);
            // Shown after its effect starts at opacity 0, so it does not flash at full opacity.
            widget->show();
        }
    }
    connect(group, &QAbstractAnimation::finished, this, &ToolBarFade::finish);
    animation_ = group;
    // The group deletes itself when stopped, so animation_ goes null and isRunning() turns false.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToolBarFade::fade(QWidget *widget, qreal from, qreal to, QParallelAnimationGroup *group)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(from);
    widget->setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity", group);
    animation->setDuration(kMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(from);
    animation->setEndValue(to);
    faded_.append({widget, effect});
}

void ToolBarFade::finish()
{
    for (const QPointer<QWidget> &widget : std::as_const(leaving_)) {
        if (widget)
            widget->hide();
    }
    leaving_.clear();
    dropEffects();
}

void ToolBarFade::stop()
{
    if (animation_) {
        // Disconnected first, since stopping also emits finished, which would hide the leaving
        // controls.
        animation_->disconnect(this);
        animation_->stop();
    }
    leaving_.clear();
    dropEffects();
}

// The controls paint themselves again, not through an effect.
void ToolBarFade::dropEffects()
{
    for (const Faded &faded : std::as_const(faded_)) {
        // An effect set on the control since the fade began is left in place.
        if (faded.widget && faded.effect && faded.widget->graphicsEffect() == faded.effect)
            faded.widget->setGraphicsEffect(nullptr);
    }
    faded_.clear();
}
