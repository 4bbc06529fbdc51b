#pragma once

#include "controls/ControlSupport.h"
#include "controls/StyledText.h"
#include "theme/TextStyle.h"

#include <QTextEdit>
#include <QWidget>

class QWTextEditorView;

// What a text editor tells its owner.
class QWTextEditorViewDelegate {
public:
    virtual ~QWTextEditorViewDelegate() = default;
    // The text changed (also at each new line): the owner may resize.
    virtual void onTextEditorViewTextDidChange(QTextEdit *) { }
    // Editing ended: the focus left the editor.
    virtual void onTextEditorViewTextDidDone(QTextEdit *) { }
};

// A multi-line plain-text editor with a placeholder, whose height its owner
// follows. Escape neither inserts anything nor ends the editing.
class QWTextEditorView : public QWidget, public controls::AccessibleControl {
    Q_OBJECT
public:
    explicit QWTextEditorView(const QRect &frame = QRect(), QWidget *parent = nullptr);

    QTextEdit *textView() const { return textView_; }
    QString stringValue() const;
    void setStringValue(const QString &text);
    QFont textFont() const { return textFont_; }
    void setTextFont(const QFont &font);
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor &colour);
    QString placeHolderString() const { return placeHolder_; }
    void setPlaceHolderString(const QString &text);
    void setPlaceHolderStyle(const TextStyle &style, const QPointF &textOff);
    PlaceHolderTextAttrible placeHolderTextAttrible() const { return {placeHolderStyle_, placeHolderTextOff_}; }
    void setPlaceHolderTextAttrible(const PlaceHolderTextAttrible &attributes);
    template<class Owner> void setDelegate(Owner *owner) { delegate_.reset(owner); }
    // The laid-out text's size: the editor's own for no text, else its
    // width by the lines times the tallest line.
    QSizeF textSize() const;

    QAccessible::Role accessibleRole() const override { return QAccessible::EditableText; }
    QString accessibleTitle() const override { return placeHolder_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void textDidChange();
    void paintPlaceholder();

    QTextEdit *textView_ = nullptr;
    QFont textFont_;
    QColor textColor_;
    QString placeHolder_;
    TextStyle placeHolderStyle_;
    QPointF placeHolderTextOff_;
    controls::DelegatePointer<QWTextEditorViewDelegate> delegate_;
};
