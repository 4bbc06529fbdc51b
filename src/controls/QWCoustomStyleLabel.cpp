/*
 * Draws a one-line title over a background the delegate paints, and swaps the title for a
 * borderless QLineEdit to edit it in place. setBoolSupportEdit creates that editor once and turns
 * on hover tracking. A left click or click key then calls startEditing, which asks the delegate,
 * hides the title and places the field over textRect. The field's editingFinished ends the edit in
 * controlTextDidEndEditing, which passes a changed text to the delegate and leaves the title as it
 * was.
 */
#include "controls/QWCoustomStyleLabel.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include <cmath>

void QWCoustomStyleLabelDelegate::onCoustomStyleLableDrawRectBG(QWCoustomStyleLabel *, QPainter &)
{
}

void QWCoustomStyleLabelDelegate::onCoustomStyleLableMouseInDrawRectBG(QWCoustomStyleLabel *, QPainter &)
{
}

// Refusing by default keeps a label read-only, even with editing supported, unless its delegate
// overrides this.
bool QWCoustomStyleLabelDelegate::onCoustomStyleShouldEdit(QWCoustomStyleLabel *)
{
    return false;
}

void QWCoustomStyleLabelDelegate::onCoustomStyleLableValueChange(QWCoustomStyleLabel *, const QString &)
{
}

QWCoustomStyleLabel::QWCoustomStyleLabel(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    controls::installAccessibility();
    setGeometry(frame);
    setFocusPolicy(Qt::NoFocus);
}

void QWCoustomStyleLabel::setTitle(const QString &title)
{
    title_ = title;
    update();
}

void QWCoustomStyleLabel::setTextStyle(const TextStyle &style)
{
    textStyle_ = style;
    update();
}

void QWCoustomStyleLabel::setTextOff(const QPointF &offset)
{
    textOff_ = offset;
    update();
}

void QWCoustomStyleLabel::setBoolSupportEdit(bool supportsEdit)
{
    boolSupportEdit_ = supportsEdit;
    // Tab focus lets the keyboard reach an editable label, so a click key can start an edit.
    setFocusPolicy(supportsEdit ? Qt::TabFocus : Qt::NoFocus);
    // The editor is made only once; turning edit support off later keeps it and leaves hover
    // tracking on.
    if (!supportsEdit || editTextField_)
        return;
    editTextField_ = new QLineEdit(this);
    editTextField_->setFrame(false);
    editTextField_->setAttribute(Qt::WA_MacShowFocusRect, false);
    editTextField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    editTextField_->hide();
    connect(editTextField_, &QLineEdit::editingFinished, this, &QWCoustomStyleLabel::controlTextDidEndEditing);
    // Return ends the edit; every other key is the field's own.
    connect(editTextField_, &QLineEdit::returnPressed, editTextField_, [this] { editTextField_->clearFocus(); });
    // Hover is tracked only once an editor exists, so a label that never allowed editing keeps its
    // resting background under the pointer.
    tracksHover_ = true;
}

bool QWCoustomStyleLabel::shouldEdit()
{
    QWCoustomStyleLabelDelegate *d = delegate_.get();
    // With no delegate, an edit is refused.
    return d && d->onCoustomStyleShouldEdit(this);
}

QRectF QWCoustomStyleLabel::textRect(qreal width)
{
    const qreal h = titleText_.lineHeight(textStyle_.font);
    // Centres one line of the style's font in y-up coordinates, then flips it to widget
    // coordinates; e.g. height 22 and line height 16 give y = round(3) = 3, plus textOff.y.
    const qreal y = std::round((height() - h) * 0.5) + textOff_.y(); // y up
    return controls::flipped(QRectF(textOff_.x(), y, width, h), height());
}

void QWCoustomStyleLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (QWCoustomStyleLabelDelegate *d = delegate_.get()) {
        painter.save();
        // The painter is saved and restored so the delegate's changes don't affect how the title
        // is drawn.
        if (isEditing_ || (boolSupportEdit_ && isMouseIn_))
            d->onCoustomStyleLableMouseInDrawRectBG(this, painter);
        else
            d->onCoustomStyleLableDrawRectBG(this, painter);
        painter.restore();
    }
    // The title is hidden while editing so it doesn't show through the transparent field.
    if (title_.isEmpty() || isEditing_)
        return;
    titleText_.draw(painter, textRect(width()), title_, textStyle_);
}

bool QWCoustomStyleLabel::startEditing(const QPointF &at)
{
    if (!boolSupportEdit_ || !editTextField_ || !shouldEdit())
        return false;
    isEditing_ = true;
    update();
    // The field is 4 points narrower than the label, and never of negative width.
    editTextField_->setGeometry(textRect(std::max(0.0, width() - 4.0)).toAlignedRect());
    editTextField_->setFont(textStyle_.font);
    editTextField_->setText(title_);
    editTextField_->show();
    editTextField_->setFocus(Qt::MouseFocusReason);
    // The same click places the caret.
    editTextField_->setCursorPosition(editTextField_->cursorPositionAt(editTextField_->mapFrom(this, at.toPoint())));
    return true;
}

void QWCoustomStyleLabel::controlTextDidEndEditing()
{
    if (!isEditing_)
        return;
    // The flag is cleared before hiding the field: hiding a focused field can emit editingFinished
    // again, and the guard above then ignores it.
    isEditing_ = false;
    editTextField_->hide();
    const QString text = editTextField_->text();
    if (text != title_)
        if (QWCoustomStyleLabelDelegate *d = delegate_.get())
            d->onCoustomStyleLableValueChange(this, text);
    // Clearing hover restores the resting background until the pointer enters again.
    isMouseIn_ = false;
    update();
}

void QWCoustomStyleLabel::mousePressEvent(QMouseEvent *event)
{
    // Only a left click that actually starts an edit is consumed; every other press goes on to
    // QWidget.
    if (event->button() == Qt::LeftButton && startEditing(event->position()))
        return;
    QWidget::mousePressEvent(event);
}

void QWCoustomStyleLabel::keyPressEvent(QKeyEvent *event)
{
    // A click key starts the edit as if clicked at the right end, at mid-height; end(false) then
    // puts the caret after the text with nothing selected.
    if (controls::isClickKey(event) && startEditing(QPointF(width(), height() / 2.0))) {
        editTextField_->end(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

void QWCoustomStyleLabel::enterEvent(QEnterEvent *)
{
    if (!tracksHover_)
        return;
    isMouseIn_ = true;
    // The I-beam shows only when the delegate allows editing at that moment.
    if (shouldEdit())
        setCursor(Qt::IBeamCursor);
    update();
}

void QWCoustomStyleLabel::leaveEvent(QEvent *)
{
    if (!tracksHover_)
        return;
    isMouseIn_ = false;
    setCursor(Qt::ArrowCursor);
    update();
}

QAccessible::Role QWCoustomStyleLabel::accessibleRole() const
{
    return boolSupportEdit_ ? QAccessible::EditableText : QAccessible::StaticText;
}
