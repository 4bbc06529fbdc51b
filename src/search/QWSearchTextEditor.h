#pragma once

#include "controls/QWTokenTextView.h"
#include "search/QWSTAttachmentCell.h"
#include "search/SearchQuery.h"
#include "theme/QWThemeManager.h"

#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QWSearchTextEditor;
class QWThemeImageButton;
class SearchTokenObjectHandler;

// What the search field tells its owner; every member has an empty default.
// Answers of QString() mean "none".
class QWSearchTextEditorDelegate {
public:
    virtual ~QWSearchTextEditorDelegate() = default;
    virtual void onSearchTextEditorSearchClick(QWSearchTextEditor *) { }
    // A word is being typed; the answer completes it.
    virtual QString onSearchTextEditorPartValueChange(const QString &) { return {}; }
    // Up (0xF700) or Down (0xF701); the answer is the suggestion now chosen.
    virtual QString onSearchTextEditorKeyUpAndDown(int) { return {}; }
    // "#", "." or "@": the kind a word without prefix becomes.
    virtual QString onSearchTextEditorConfirmDataType() { return {}; }
    virtual void onSearchTextEditorDidChange(QWSearchTextEditor *) { }
    virtual void onSearchTextEditorDone() { }
    virtual void onSearchTextEditorWillStart() { }
    virtual void onSearchTextEditorWillEnd() { }
    virtual void onSearchTextEditorExit() { }
};

// The one-line text of the search field: typed words and token chips. A
// paste of copied tokens takes their tags and authors; plain text comes in
// on one line.
class QWSearchTextView : public QWTokenTextView {
    Q_OBJECT
public:
    explicit QWSearchTextView(QWidget *parent = nullptr);
    ~QWSearchTextView() override;

    // The text as read aloud: tokens by their prefix and value.
    QString accessibleText() const;
    // Where the caret goes while something is dragged over a viewport
    // point: before the glyph under it, after it from its middle on.
    int dragCaretIndexAt(const QPointF &point) const;
    // The caret's colour; an invalid colour leaves the caret to the view.
    void setInsertionPointColor(const QColor &colour);
    QColor insertionPointColor() const { return insertionPointColor_; }

signals:
    void firstResponderChange(bool become);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void dragMoveEvent(QDragMoveEvent *event) override;

private:
    // The caret's x in the viewport when it stands at `position`.
    qreal caretX(int position) const;
    void pasteTokens(const QList<tokenpasteboard::Entry> &entries);
    // Shows the caret now and blinks it from here on.
    void restartBlink();
    void updateCaret();

    std::unique_ptr<SearchTokenObjectHandler> handler_;
    QColor insertionPointColor_;
    QTimer *blink_ = nullptr;
    bool caretShown_ = true;
};

// The search field of the main window's title bar: a magnifier, the text
// with its tokens and a clear button, skinned by the theme class
// "SearchTextField". Enter turns the word typed into a token ("#" tag, "."
// file type, "@" author, else words); every change is reported to the owner,
// which searches.
class QWSearchTextEditor : public QWidget, public QWTokenTextViewDelegate, public QWThemeBaseObjectProtocol {
    Q_OBJECT
public:
    static constexpr int kHeight = 23;

    explicit QWSearchTextEditor(const QRect &frame = {}, QWidget *parent = nullptr);
    ~QWSearchTextEditor() override;

    void setDelegate(QWSearchTextEditorDelegate *delegate) { delegate_ = delegate; }
    QWSearchTextEditorDelegate *delegate() const { return delegate_; }

    // The finished tokens, in text order.
    QList<SearchValue> searchValues() const;
    // Empties the field without reporting it.
    void clear();
    // The clear button: empties the field and reports the change.
    void onCleanClick();
    QWSearchTextView *textView() const { return textView_; }
    // Puts a chosen suggestion into the field as a token.
    void setCurrentPartValue(const QString &value);
    void setGeometry(const QRect &frame);

    // The token prefix of a kind: "", "#", "." or "@".
    static QString prefixOf(int cellType);

    // The field's theme class in the current theme; null when it has none.
    QWThemeClass *themeClass() const { return themeClass_; }
    // QWThemeBaseObjectProtocol
    void themeUpdate() override;

    // QWTokenTextViewDelegate
    bool textViewKeyDown(QWTokenTextView *view, int key) override;
    void textViewWillDelete(QWTokenTextView *view) override;
    void textViewRemoveAttachmentCell(QWTokenTextView *view, QWTokenAttachmentCell *cell) override;
    bool textViewDoCommandBySelector(QWTokenTextView *view, const QString &command) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QColor themeColour(const QString &key) const;
    // Gives the typing format and the words already typed the text colour.
    void applyTextColour(const QColor &colour);
    // The three background images of the state shown; answers the left
    // cap's width, 0 without a theme.
    qreal drawBackground(QPainter &painter) const;
    void drawPlaceholder(QPainter &painter, qreal leftCapWidth) const;
    void onTextChanged();
    void reportChange();
    void tokenize();
    void cancelOperation();
    // A suggestion into the word at the caret, its added part selected.
    void putValue(const QString &value);
    const QWTokenTextView::Run *wordAtCaret(const QList<QWTokenTextView::Run> &runs) const;
    bool hasText() const;
    void replaceRange(int start, int length, const QString &text);
    void layoutParts();
    QRect magnifierRect() const { return QRect(0, 0, 36, 25); }

    QPointer<QWSearchTextView> textView_;
    QWThemeImageButton *btnClean_ = nullptr;
    QWThemeClass *themeClass_ = nullptr;
    QWSearchTextEditorDelegate *delegate_ = nullptr;
    QFont textFont_;
    bool boolMouseDownBtnSearch_ = false;
    bool pressInMagnifier_ = false;
    bool lastEditDeleted_ = false;
    int ownEdits_ = 0;
};
