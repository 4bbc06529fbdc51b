#pragma once

#include "controls/ControlSupport.h"
#include "controls/QWTokenTextView.h"

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QTextDocumentFragment>
#include <QWidget>

#include <memory>
#include <optional>

class QWTokenEditorView;

// What a token editor tells and asks its owner; every answer has a default
// that leaves the editor to itself.
class QWTokenEditorViewDelegate {
public:
    virtual ~QWTokenEditorViewDelegate() = default;
    // The cell of a token made from typed or given text; null draws the base cell.
    virtual std::unique_ptr<QWTokenAttachmentCell> onTokenEditorViewCellForString(QWTokenEditorView *, const QString &)
    {
        return nullptr;
    }
    // The cell of a pasted token of that type; null pastes its text instead.
    virtual std::unique_ptr<QWTokenAttachmentCell> onTokenEditorViewAttachmentType(QWTokenEditorView *, const QString &)
    {
        return nullptr;
    }
    virtual void onTokenEditorViewDrawBackgroud(QWTokenEditorView *, QPainter &) { }
    // The token list may have changed.
    virtual void onTokenEditorViewTextDidChange(QWTokenEditorView *) { }
    // Return or Escape found no loose text: the owner closes its editing surface.
    virtual void onTokenEditorViewEnterDone() { }
    // The loose text under the caret (none when there is none); the answer
    // is its completion.
    virtual std::optional<QString> onTokenEditorPartValueChangeValue(
        QWTokenEditorView *, const std::optional<QString> &)
    {
        return std::nullopt;
    }
    // An arrow (0xF700 up, 0xF701 down); a non-empty answer replaces the loose text.
    virtual std::optional<QString> onTokenEditorPartKeyDownKeyCode(QWTokenEditorView *, int) { return std::nullopt; }
    // Return turned loose text into tokens: the owner closes its completion list.
    virtual void onTokenEditorAutoCompletedDone(QWTokenEditorView *) { }
};

// The field in which a short list of names (tags, authors, the words of a
// content rule) is edited as tokens: typed text becomes a token at "," or
// Return, Escape drops it, the owner completes it, and tokens are removed
// by their button, edited by a double click and reordered by dragging.
class QWTokenEditorView : public QWidget, public QWTokenTextViewDelegate, public controls::AccessibleControl {
    Q_OBJECT
public:
    explicit QWTokenEditorView(const QRect &frame = {}, QWidget *parent = nullptr);
    ~QWTokenEditorView() override;

    template<class Owner> void setDelegate(Owner *owner) { delegate_.reset(owner); }
    QWTokenEditorViewDelegate *delegate() const { return delegate_.get(); }
    QWTokenTextView *textView() const { return textView_; }

    bool wraps() const { return wraps_; }
    void setWraps(bool wraps);
    QFont textFont() const { return textFont_; }
    void setTextFont(const QFont &font);
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor &colour);
    QString placeHolderString() const { return textView_->placeholder(); }
    void setPlaceHolderString(const QString &placeholder) { textView_->setPlaceholder(placeholder); }
    std::optional<PlaceHolderTextAttrible> placeHolderTextAttrible() const
    {
        return textView_->placeHolderTextAttrible();
    }
    void setPlaceHolderTextAttrible(const std::optional<PlaceHolderTextAttrible> &attributes)
    {
        textView_->setPlaceHolderTextAttrible(attributes);
    }
    // Set by an Escape that found no loose text, which is a cancel.
    bool bESCDown() const { return bESCDown_; }
    void setBESCDown(bool down) { bESCDown_ = down; }

    // Replaces the content by one token per value, in order, without a call
    // to the owner.
    void setTokenValues(const QStringList &values);
    // Each value once, sorted.
    QStringList tokenValues() const;
    // tokenValues joined by ",".
    QString tokenString() const;
    // Splits at every ","; an empty string changes nothing.
    void setTokenString(const QString &string);
    QSizeF textSize() const;
    // Where a completion list for the loose text under the caret goes, in
    // this editor's coordinates; the origin when no loose text holds the caret.
    QPointF selectRangeLocation() const;
    // Puts a picked completion in place of the loose text under the caret
    // and turns the loose text into tokens.
    void updateCurrentPartValue(const QString &value);
    // The string in the text view's typing format, ready to insert.
    QTextDocumentFragment attributedStringFromMyStyle(const QString &string) const;

    QAccessible::Role accessibleRole() const override { return QAccessible::EditableText; }
    QString accessibleTitle() const override { return placeHolderString(); }

    // Text view delegate.
    bool textViewKeyDown(QWTokenTextView *view, int character) override;
    void textViewWillDelete(QWTokenTextView *view) override;
    std::unique_ptr<QWTokenAttachmentCell> textViewCreateAttachmentCellFromType(
        QWTokenTextView *view, const QString &type) override;
    void onTokenEditorViewTextPasteboardChange(QWTokenTextView *view) override;
    void textViewRemoveAttachmentCell(QWTokenTextView *view, QWTokenAttachmentCell *cell) override;
    bool textViewDoCommandBySelector(QWTokenTextView *view, const QString &command) override;
    void textViewDoubleClickedOnCellAtIndex(QWTokenTextView *view, QWTokenAttachmentCell *cell, int index) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    using Run = QWTokenTextView::Run;

    void onContentsChange(int position, int removed, int added);
    void textDidChange();
    void reportUnseenTokenChange();
    bool visitLooseRuns();
    bool completeRun(const Run &run);
    void insertNewline();
    void cancelOperation();
    void replaceRunWithToken(const Run &run, const QString &value);
    void splitRunAtCommas(const Run &run);
    // A cursor whose selection is the run.
    QTextCursor cursorOver(const Run &run) const;
    void replaceRun(const Run &run, const QString &text);
    void deleteRun(const Run &run);
    std::unique_ptr<QWTokenAttachmentCell> cellForString(const QString &string);
    QList<Run> looseRuns() const;
    // The loose run whose range, both ends included, holds the caret.
    std::optional<Run> runUnderCaret() const;
    int caret() const;
    void select(int from, int to);
    void sendTextDidChange();
    bool isEmpty() const;

    QWTokenTextView *textView_;
    controls::DelegatePointer<QWTokenEditorViewDelegate> delegate_;
    QFont textFont_;
    QColor textColor_;
    bool wraps_ = true;
    bool bESCDown_ = false;
    // Whether the last change of the text inserted something (false for a deletion).
    bool lastChangeInserted_ = true;
    QString typingStr_;
    std::optional<QString> beforeDeleteString_;
    // The tokens the owner last heard of, and whether the change being
    // handled has told it already.
    QStringList reportedTokens_;
    bool reportedThisChange_ = false;
};
