#pragma once

#include "controls/ControlSupport.h"
#include "controls/StyledText.h"
#include "theme/TextStyle.h"

#include <QPointF>
#include <QWidget>

class QLineEdit;
class QWCoustomStyleLabel;

// What the owner of a label draws and decides; every answer is optional.
class QWCoustomStyleLabelDelegate {
public:
    virtual ~QWCoustomStyleLabelDelegate() = default;
    // Draws the resting background into the label.
    virtual void onCoustomStyleLableDrawRectBG(QWCoustomStyleLabel *label, QPainter &painter);
    // Draws the background while editing, or while the pointer is over an
    // editable label.
    virtual void onCoustomStyleLableMouseInDrawRectBG(QWCoustomStyleLabel *label, QPainter &painter);
    // Whether the label may be edited now; not answering means no.
    virtual bool onCoustomStyleShouldEdit(QWCoustomStyleLabel *label);
    // An edit ended with a text other than the title. The label keeps its
    // title: the owner sets the new one if it takes it.
    virtual void onCoustomStyleLableValueChange(QWCoustomStyleLabel *label, const QString &newValue);
};

// A one-line label in a text style its owner gives, over a background its
// delegate draws, that can be edited in place: a click (or Space) on an
// editable label turns it into a borderless field at the same place, and
// Return or leaving the field hands the new text to the delegate.
class QWCoustomStyleLabel : public QWidget, public controls::AccessibleControl {
    Q_OBJECT
public:
    explicit QWCoustomStyleLabel(const QRect &frame = {}, QWidget *parent = nullptr);

    QString title() const { return title_; }
    void setTitle(const QString &title);
    QString placeholderTitle() const { return placeholderTitle_; }
    void setPlaceholderTitle(const QString &placeholder) { placeholderTitle_ = placeholder; }
    const TextStyle &textStyle() const { return textStyle_; }
    void setTextStyle(const TextStyle &style);
    // Offset of the text: x from the left edge, y added to the centring (y up).
    QPointF textOff() const { return textOff_; }
    void setTextOff(const QPointF &offset);
    bool boolSupportEdit() const { return boolSupportEdit_; }
    void setBoolSupportEdit(bool supportsEdit);
    template<class Owner> void setDelegate(Owner *owner) { delegate_.reset(owner); }
    QWCoustomStyleLabelDelegate *delegate() const { return delegate_.get(); }

    bool isEditing() const { return isEditing_; }
    bool isMouseIn() const { return isMouseIn_; }
    // The in-place editor; null until editing was first allowed.
    QLineEdit *editTextField() const { return editTextField_; }
    // Where the title (and the editor) stands, in widget coordinates.
    QRectF textRect(qreal width);

    QAccessible::Role accessibleRole() const override;
    QString accessibleTitle() const override { return title_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool startEditing(const QPointF &at);
    void controlTextDidEndEditing();
    bool shouldEdit();

    QString title_;
    QString placeholderTitle_;
    TextStyle textStyle_;
    StyledText titleText_;
    QPointF textOff_;
    bool boolSupportEdit_ = false;
    QLineEdit *editTextField_ = nullptr;
    bool tracksHover_ = false;
    bool isMouseIn_ = false;
    bool isEditing_ = false;
    controls::DelegatePointer<QWCoustomStyleLabelDelegate> delegate_;
};
