/*
 * A token search field. QWSearchTextView, a QWTokenTextView, holds words and token chips, draws a
 * themed blinking caret, and turns pastes into tokens. QWSearchTextEditor wraps it with a themed
 * background, a clear button and a magnifier, and talks to a delegate. Every text change reaches
 * onTextChanged. Edits the editor makes itself raise ownEdits_ so they are not reported; all
 * others go through reportChange, which offers the word at the caret for completion and tells the
 * delegate. Enter turns the first word into a chip through tokenize, and Escape removes words or,
 * in an empty field, exits.
 */
#include "search/QWSearchTextEditor.h"

#include "controls/QWThemeImageButton.h"
#include "controls/QWTokenPasteboard.h"
#include "controls/ThemePalette.h"
#include "platform/foundation/Bundle.h"
#include "theme/QWThemeClass.h"
#include "theme/TextStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QDragMoveEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextObjectInterface>

#include <cmath>

namespace {

constexpr int kTextLeft = 30;
// More tokens than anyone searches by; the rest of a longer paste is left out.
constexpr int kMaximumPastedTokens = 100;
// Room at the right for the clear button, which sits 20 points from the right edge.
constexpr int kTextRightMargin = 24;
// The placeholder keeps this far from the background's left cap.
constexpr int kPlaceholderInset = 6;
const QString kFieldThemeClass = QStringLiteral("SearchTextField");
const QString kClearButtonThemeClass = QStringLiteral("SearchTextFieldClearButton");

// Maps a token's first character to its kind; any other character, letters included, means plain
// text.
int cellTypeOfPrefix(QChar prefix)
{
    switch (prefix.unicode()) {
    case u'#':
        return SearchValue::Tag;
    case u'.':
        return SearchValue::FileType;
    case u'@':
        return SearchValue::Author;
    default:
        return SearchValue::Text;
    }
}

} // namespace

// ---- Text view ----------------------------------------------------------------

// Lays the search tokens out at their own chip sizes (the kinds with a
// prefix are wider than a word) and draws them through their cells.
class SearchTokenObjectHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit SearchTokenObjectHandler(QWSearchTextView *view)
        : view_(view)
    {
    }
    // The document layout calls this for each token object. Search chips size themselves by their
    // text, other cells use cellSize, and a format with no cell takes no space.
    QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &format) override
    {
        const QWTokenAttachmentCell *cell = view_->cellOf(format);
        if (const auto *chip = dynamic_cast<const QWSTAttachmentCell *>(cell))
            return chip->chipSize();
        return cell ? cell->cellSize() : QSizeF();
    }
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int, const QTextFormat &format) override
    {
        if (const QWTokenAttachmentCell *cell = view_->cellOf(format))
            cell->drawWithFrame(*painter, rect);
    }

private:
    QWSearchTextView *view_;
};

QWSearchTextView::QWSearchTextView(QWidget *parent)
    : QWTokenTextView(parent)
    , handler_(std::make_unique<SearchTokenObjectHandler>(this))
{
    // Tab is one of the field's commands (it does nothing), never a move of
    // the keyboard to the next control.
    setTabChangesFocus(false);
    // From here on, the layout asks handler_ for the size and painting of every token object.
    document()->documentLayout()->registerHandler(kTokenObjectType, handler_.get());
    blink_ = new QTimer(this);
    // Each tick flips the caret between shown and hidden and repaints.
    connect(blink_, &QTimer::timeout, this, [this] {
        caretShown_ = !caretShown_;
        updateCaret();
    });
    // Any caret move shows the caret at once and restarts the blink.
    connect(this, &QTextEdit::cursorPositionChanged, this, &QWSearchTextView::restartBlink);
}

// The view's own caret inverts what lies under it whatever the theme says;
// a themed caret is drawn here instead, blinking as the system's does.
void QWSearchTextView::setInsertionPointColor(const QColor &colour)
{
    insertionPointColor_ = colour;
    // A valid colour hides the built-in caret (width 0), and paintEvent draws a 1-point one
    // instead. An invalid colour brings the built-in caret back.
    setCursorWidth(colour.isValid() ? 0 : 1);
    updateCaret();
}

void QWSearchTextView::restartBlink()
{
    caretShown_ = true;
    // Each phase is half the system flash time, e.g. 1000 ms toggles every 500 ms. Without focus,
    // or with a period of zero or less, the timer stops and the caret stays shown.
    const int period = QGuiApplication::styleHints()->cursorFlashTime() / 2;
    if (hasFocus() && period > 0)
        blink_->start(period);
    else
        blink_->stop();
    updateCaret();
}

void QWSearchTextView::updateCaret()
{
    viewport()->update();
}

void QWSearchTextView::paintEvent(QPaintEvent *event)
{
    QWTokenTextView::paintEvent(event);
    // The themed caret is drawn only with a theme colour, in its shown phase, with focus, and when
    // the view is editable.
    if (!insertionPointColor_.isValid() || !caretShown_ || !hasFocus() || isReadOnly())
        return;
    const QRect caret = cursorRect();
    QPainter painter(viewport());
    // Drawn after the base paint so it sits over the text and chips.
    painter.fillRect(QRect(caret.left(), caret.top(), 1, caret.height()), insertionPointColor_);
}

void QWSearchTextView::keyPressEvent(QKeyEvent *event)
{
    QWTokenTextViewDelegate *owner = delegate();
    // Tab goes to the delegate as "insertTab:". If the delegate takes it, the key is consumed;
    // otherwise the base view handles it.
    if (event->key() == Qt::Key_Tab && owner
        && owner->textViewDoCommandBySelector(this, QStringLiteral("insertTab:"))) {
        event->accept();
        return;
    }
    QWTokenTextView::keyPressEvent(event);
}

QWSearchTextView::~QWSearchTextView() = default;

QString QWSearchTextView::accessibleText() const
{
    QString text;
    // Each search chip becomes its prefix, value and a blank, e.g. a tag "red" reads "#red ".
    // Other tokens are left out, and plain runs are read as they are.
    for (const Run &run : runs()) {
        if (const auto *cell = dynamic_cast<const QWSTAttachmentCell *>(run.cell))
            text += QWSearchTextEditor::prefixOf(cell->cellType()) + cell->stringValue() + u' ';
        else if (!run.isToken())
            text += run.text;
    }
    return text.trimmed();
}

void QWSearchTextView::focusInEvent(QFocusEvent *event)
{
    // The editor turns this signal into WillStart or WillEnd for its delegate.
    emit firstResponderChange(true);
    QWTokenTextView::focusInEvent(event);
    restartBlink();
}

void QWSearchTextView::focusOutEvent(QFocusEvent *event)
{
    emit firstResponderChange(false);
    QWTokenTextView::focusOutEvent(event);
    restartBlink();
}

void QWSearchTextView::dragMoveEvent(QDragMoveEvent *event)
{
    QWTokenTextView::dragMoveEvent(event);
    // A drag of the field's own selected words moves that selection, which
    // a caret moved now would drop.
    const bool ownWords
        = (event->source() == this || event->source() == viewport()) && !event->mimeData()->hasFormat(kTokenMoveType);
    // Rejected drags and drags of the view's own words leave the caret where it is.
    if (!event->isAccepted() || ownWords)
        return;
    QTextCursor caret = textCursor();
    caret.setPosition(dragCaretIndexAt(event->position()));
    setTextCursor(caret);
}

int QWSearchTextView::dragCaretIndexAt(const QPointF &point) const
{
    const int nearest = cursorForPosition(point.toPoint()).position();
    const int end = document()->characterCount() - 1;
    // The glyphs before and at the nearest position are checked. If the point lies within one, the
    // nearer half wins: a glyph from x 10 to 20 with the point at 16 gives glyph+1.
    for (const int glyph : {nearest - 1, nearest}) {
        // Positions from end onward have no glyph after them, so they are skipped, as are negative
        // ones.
        if (glyph < 0 || glyph >= end)
            continue;
        const qreal left = caretX(glyph);
        const qreal right = caretX(glyph + 1);
        if (point.x() >= left && point.x() < right)
            return point.x() >= (left + right) / 2 ? glyph + 1 : glyph;
    }
    // A point outside both glyphs keeps Qt's own answer.
    return nearest;
}

qreal QWSearchTextView::caretX(int position) const
{
    QTextCursor at(document());
    at.setPosition(position);
    // The caret's rectangle is widened alike on both sides.
    return cursorRect(at).center().x();
}

// One change for the whole paste: a search per token would run as many
// searches as were copied.
void QWSearchTextView::pasteTokens(const QList<tokenpasteboard::Entry> &entries)
{
    {
        // Blocking signals keeps each inserted token from emitting textChanged; the single emit
        // after this scope reports the whole paste.
        const QSignalBlocker quiet(this);
        QTextCursor cursor = textCursor();
        cursor.removeSelectedText();
        int pasted = 0;
        for (const tokenpasteboard::Entry &entry : entries) {
            // At most 100 tokens are inserted, and the rest are dropped.
            if (pasted == kMaximumPastedTokens)
                break;
            int type = -1;
            if (entry.type == QLatin1String("QWTokenTagAttachmentCell"))
                type = SearchValue::Tag;
            else if (entry.type == QLatin1String("QWTokenAuthorAttachmentCell"))
                type = SearchValue::Author;
            // Only tag and author entries become tokens. Other types and blank data are skipped
            // and do not count toward the limit.
            if (type < 0 || entry.data.trimmed().isEmpty())
                continue;
            insertToken(cursor, std::make_unique<QWSTAttachmentCell>(entry.data, type));
            ++pasted;
        }
        setTextCursor(cursor);
    }
    // Emitted after the blocker's scope ends, because while the blocker lives the signal would be
    // swallowed.
    emit textChanged();
}

// Copied tags and authors become tokens in their order; copied words are
// left out. Plain text comes in on one line, its line ends made blanks.
void QWSearchTextView::insertFromMimeData(const QMimeData *source)
{
    // Token entries win over any plain text in the same data.
    if (const auto entries = tokenpasteboard::readEntries(source)) {
        pasteTokens(*entries);
        return;
    }
    if (!source->hasText())
        return;
    // Text is cut to the pasteboard limit before its line ends are replaced.
    QString text = source->text().left(tokenpasteboard::kMaximumPastedLength);
    for (QChar &character : text) {
        if (character == u'\n' || character == u'\r' || character == QChar::LineSeparator
            || character == QChar::ParagraphSeparator)
            character = u' ';
    }
    QTextCursor cursor = textCursor();
    // Inserted with the typing format so pasted words take the field's font and colour.
    cursor.insertText(text, typingFormat());
    setTextCursor(cursor);
}

// ---- Editor -------------------------------------------------------------------

QWSearchTextEditor::QWSearchTextEditor(const QRect &frame, QWidget *parent)
    : QWidget(parent)
    , textFont_(FontRegistry::font(QString(), 12, 12))
{
    setAccessibleName(platform::localized(QStringLiteral("Search")));
    textView_ = new QWSearchTextView(this);
    textView_->setDelegate(this);
    textView_->setAccessibleName(platform::localized(QStringLiteral("Search")));
    textView_->setLineWrapMode(QTextEdit::NoWrap);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->viewport()->setAutoFillBackground(false);
    textView_->setAutoFillBackground(false);
    textView_->setStyleSheet(QStringLiteral("background: transparent;"));
    textView_->document()->setDocumentMargin(1);
    QTextCharFormat typing;
    typing.setFont(textFont_);
    textView_->setTypingFormat(typing);
    // Every text change, typed or made by the editor, goes through onTextChanged.
    connect(textView_, &QTextEdit::textChanged, this, &QWSearchTextEditor::onTextChanged);
    // The text view's focus decides editing: gaining it starts a search edit, and losing it may
    // end one.
    connect(textView_, &QWSearchTextView::firstResponderChange, this, [this](bool become) {
        if (!delegate_)
            return;
        if (become)
            delegate_->onSearchTextEditorWillStart();
        else
            delegate_->onSearchTextEditorWillEnd();
    });

    btnClean_ = new QWThemeImageButton(QRect(), this);
    btnClean_->setAccessibleName(platform::localized(QStringLiteral("Clear Search")));
    // A click on it leaves the keyboard in the text.
    btnClean_->setFocusPolicy(Qt::NoFocus);
    btnClean_->hide();
    btnClean_->setupAction([this](QWThemeImageButton *) { onCleanClick(); });
    setGeometry(frame);
    themeUpdate();
    // Registered so the theme manager calls themeUpdate; the destructor removes it.
    QWThemeManager::themeManager().addThemeObject(this);
}

QWSearchTextEditor::~QWSearchTextEditor()
{
    QWThemeManager::themeManager().removeThemeObject(this);
}

// The text view holds a palette of its own, so the application's palette
// following a switch does not reach it: it is given the new one here. The
// words carry the theme's font colour.
void QWSearchTextEditor::themeUpdate()
{
    themeClass_ = QWThemeClass::themeClassWithName(kFieldThemeClass);
    btnClean_->setThemeClass(QWThemeClass::themeClassWithName(kClearButtonThemeClass));
    const QPalette colours = themepalette::paletteOfCurrentTheme();
    textView_->setPalette(colours);
    textView_->setInsertionPointColor(themeColour(QStringLiteral("InsertionPointColor")));
    const QColor fontColour = themeColour(QStringLiteral("FontColor"));
    // Falls back to the palette's text colour when the theme gives no FontColor.
    applyTextColour(fontColour.isValid() ? fontColour : colours.color(QPalette::Text));
    update();
}

QColor QWSearchTextEditor::themeColour(const QString &key) const
{
    return themeClass_ ? themeClass_->color(key) : QColor();
}

void QWSearchTextEditor::applyTextColour(const QColor &colour)
{
    // Counted so the format changes below do not reach reportChange. The scope guard lowers the
    // count on every way out.
    ++ownEdits_;
    const auto done = qScopeGuard([this] { --ownEdits_; });
    QTextCharFormat typing = textView_->typingFormat();
    typing.setForeground(colour);
    textView_->setTypingFormat(typing);
    QTextCharFormat coloured;
    coloured.setForeground(colour);
    // Only plain runs are recoloured, since chips draw their own white text.
    for (const QWTokenTextView::Run &run : textView_->runs()) {
        if (run.isToken())
            continue;
        QTextCursor words(textView_->document());
        words.setPosition(run.start);
        words.setPosition(run.end(), QTextCursor::KeepAnchor);
        words.mergeCharFormat(coloured);
    }
}

void QWSearchTextEditor::setGeometry(const QRect &frame)
{
    // The height is always kHeight, whatever height the frame asks for.
    QWidget::setGeometry(QRect(frame.topLeft(), QSize(frame.width(), kHeight)));
}

QString QWSearchTextEditor::prefixOf(int cellType)
{
    switch (cellType) {
    case SearchValue::Tag:
        return QStringLiteral("#");
    case SearchValue::FileType:
        return QStringLiteral(".");
    case SearchValue::Author:
        return QStringLiteral("@");
    default:
        return {};
    }
}

QList<SearchValue> QWSearchTextEditor::searchValues() const
{
    QList<SearchValue> values;
    // Only search chips count; words not yet made into chips are not search values.
    for (const QWTokenTextView::Run &run : textView_->runs()) {
        if (const auto *cell = dynamic_cast<const QWSTAttachmentCell *>(run.cell))
            values.append({cell->cellType(), cell->stringValue()});
    }
    return values;
}

void QWSearchTextEditor::onCleanClick()
{
    clear();
    // clear() itself reports nothing, so the click tells the delegate here.
    if (delegate_)
        delegate_->onSearchTextEditorDidChange(this);
}

void QWSearchTextEditor::clear()
{
    // Clearing is an own edit and reports no change; callers that must tell the delegate do so
    // themselves.
    ++ownEdits_;
    textView_->clearTokens();
    --ownEdits_;
    btnClean_->hide();
    update();
}

bool QWSearchTextEditor::hasText() const
{
    // True even when the field holds only chips, since each chip is a character of the document.
    return !textView_->document()->isEmpty();
}

void QWSearchTextEditor::replaceRange(int start, int length, const QString &text)
{
    QTextCursor cursor(textView_->document());
    cursor.setPosition(start);
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    // Replaced text takes the typing format, so completions look like typed words.
    cursor.insertText(text, textView_->typingFormat());
}

const QWTokenTextView::Run *QWSearchTextEditor::wordAtCaret(const QList<QWTokenTextView::Run> &runs) const
{
    const int caret = textView_->textCursor().position();
    for (const QWTokenTextView::Run &run : runs) {
        // The caret counts as in a word when it sits at either end of it, e.g. right after its
        // last letter.
        if (!run.isToken() && run.start <= caret && caret <= run.end())
            return &run;
    }
    return nullptr;
}

// Screen readers hear the tokens by their prefix and value, never as the
// object characters that stand for them in the text.
void QWSearchTextEditor::onTextChanged()
{
    // Updated for every change, own edits included, before the early return.
    textView_->setAccessibleDescription(textView_->accessibleText());
    if (ownEdits_ > 0)
        return;
    reportChange();
}

// The word at the caret is offered for completion, unless the edit was a
// deletion: Backspace over a completion must not bring it back.
void QWSearchTextEditor::reportChange()
{
    // The flag is read and reset in one step, so it affects only this change.
    const bool deleted = std::exchange(lastEditDeleted_, false);
    update();
    if (!hasText()) {
        btnClean_->hide();
        // An empty field ends the suggestions.
        if (delegate_)
            delegate_->onSearchTextEditorDone();
    } else {
        btnClean_->show();
        const QList<QWTokenTextView::Run> runs = textView_->runs();
        const QWTokenTextView::Run *word = wordAtCaret(runs);
        const bool anyWord = std::any_of(runs.begin(), runs.end(), [](const auto &run) { return !run.isToken(); });
        if (word && delegate_) {
            const QString typed = word->text;
            const QString completion = delegate_->onSearchTextEditorPartValueChange(typed);
            // Only a longer completion is applied, and never right after a deletion. Typed "pa"
            // with completion "paper" adds "per" after "pa" and selects it, so further typing
            // replaces it.
            if (!completion.isEmpty() && !deleted && completion.size() > typed.size()) {
                // The replacement and the new selection are own edits, so they do not come back
                // here.
                ++ownEdits_;
                replaceRange(word->start, word->length, typed + completion.mid(typed.size()));
                QTextCursor cursor = textView_->textCursor();
                cursor.setPosition(int(word->start + typed.size()));
                cursor.setPosition(int(word->start + completion.size()), QTextCursor::KeepAnchor);
                textView_->setTextCursor(cursor);
                --ownEdits_;
            }
        } else if (!anyWord && delegate_) {
            delegate_->onSearchTextEditorDone();
        }
    }
    // Every reported change ends by telling the delegate, an empty field included.
    if (delegate_)
        delegate_->onSearchTextEditorDidChange(this);
}

void QWSearchTextEditor::tokenize()
{
    const QList<QWTokenTextView::Run> runs = textView_->runs();
    for (const QWTokenTextView::Run &run : runs) {
        if (run.isToken())
            continue;
        const QString trimmed = run.text.trimmed();
        if (trimmed.isEmpty())
            continue;
        // The first character after trimming sets the kind and is dropped for a prefixed word,
        // e.g. "#red" becomes the tag "red".
        int type = cellTypeOfPrefix(trimmed.front());
        QString value = type == SearchValue::Text ? trimmed : trimmed.mid(1);
        // A plain word takes the kind of the suggestion selected in the pop-over, by that
        // suggestion's prefix.
        if (type == SearchValue::Text && delegate_) {
            const QString asked = delegate_->onSearchTextEditorConfirmDataType();
            if (!asked.isEmpty())
                type = cellTypeOfPrefix(asked.front());
        }
        ++ownEdits_;
        QTextCursor cursor(textView_->document());
        cursor.setPosition(run.start);
        cursor.setPosition(run.end(), QTextCursor::KeepAnchor);
        // The word is removed and, unless only a prefix was typed, a chip takes its place.
        cursor.removeSelectedText();
        if (!value.trimmed().isEmpty())
            textView_->insertToken(cursor, std::make_unique<QWSTAttachmentCell>(value.trimmed(), type));
        cursor.clearSelection();
        textView_->setTextCursor(cursor);
        --ownEdits_;
        // Each call turns only the first word into a chip, then reports the change.
        reportChange();
        return;
    }
    // With no word to turn, the suggestions are ended.
    if (delegate_)
        delegate_->onSearchTextEditorDone();
}

void QWSearchTextEditor::cancelOperation()
{
    // Escape in an empty field leaves the field and the search altogether.
    if (!hasText()) {
        clear();
        textView_->clearFocus();
        if (delegate_)
            delegate_->onSearchTextEditorExit();
        return;
    }
    QList<QWTokenTextView::Run> runs = textView_->runs();
    const bool hasWords = std::any_of(runs.begin(), runs.end(), [](const auto &run) { return !run.isToken(); });
    // With chips only, Escape removes them all and reports the change.
    if (!hasWords) {
        clear();
        if (delegate_)
            delegate_->onSearchTextEditorDidChange(this);
        return;
    }
    ++ownEdits_;
    // Words are removed from last to first so the earlier runs' positions stay valid.
    std::reverse(runs.begin(), runs.end());
    for (const QWTokenTextView::Run &run : runs) {
        if (!run.isToken())
            replaceRange(run.start, run.length, QString());
    }
    // Because ownEdits_ is held throughout, removing the words reports nothing to the delegate.
    --ownEdits_;
    update();
}

void QWSearchTextEditor::putValue(const QString &value)
{
    ++ownEdits_;
    const auto done = qScopeGuard([this] { --ownEdits_; });
    QTextCursor cursor = textView_->textCursor();
    // In an empty field the value is typed in and selected whole, with the caret at its start.
    if (!hasText()) {
        cursor.insertText(value, textView_->typingFormat());
        cursor.setPosition(0, QTextCursor::KeepAnchor);
        textView_->setTextCursor(cursor);
        return;
    }
    const QList<QWTokenTextView::Run> runs = textView_->runs();
    // With the caret in a word, the value replaces it and the part after the old selection start
    // is selected, e.g. "pa|" with "paper" selects "per".
    if (const QWTokenTextView::Run *word = wordAtCaret(runs)) {
        const int start = word->start;
        const int end = int(start + value.size());
        const int caret = std::min(cursor.selectionStart(), end);
        replaceRange(start, word->length, value);
        cursor = textView_->textCursor();
        cursor.setPosition(caret);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        textView_->setTextCursor(cursor);
        return;
    }
    // Otherwise the value goes after the selection and is selected whole.
    cursor.setPosition(cursor.selectionEnd());
    const int start = cursor.position();
    cursor.insertText(value, textView_->typingFormat());
    cursor.setPosition(start, QTextCursor::KeepAnchor);
    textView_->setTextCursor(cursor);
}

void QWSearchTextEditor::setCurrentPartValue(const QString &value)
{
    if (value.isEmpty())
        return;
    putValue(value);
    // The value is then made a chip, which also reports the change.
    tokenize();
}

bool QWSearchTextEditor::textViewKeyDown(QWTokenTextView *view, int key)
{
    if (view != textView_)
        return false;
    // The arrow key moves the pop-over's selection, and its value, if any, replaces the word at
    // the caret. The key is always consumed for this view.
    const QString value = delegate_ ? delegate_->onSearchTextEditorKeyUpAndDown(key) : QString();
    if (!value.isEmpty())
        putValue(value);
    return true;
}

void QWSearchTextEditor::textViewWillDelete(QWTokenTextView *)
{
    // Read and cleared by the next reportChange.
    lastEditDeleted_ = true;
}

void QWSearchTextEditor::textViewRemoveAttachmentCell(QWTokenTextView *view, QWTokenAttachmentCell *cell)
{
    if (view != textView_)
        return;
    // Only the clicked cell's run is removed; a cell not found does nothing.
    for (const QWTokenTextView::Run &run : textView_->runs()) {
        if (run.cell != cell)
            continue;
        ++ownEdits_;
        QTextCursor cursor(textView_->document());
        cursor.setPosition(run.start);
        cursor.setPosition(run.end(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        --ownEdits_;
        // The clear button follows whether anything is left.
        btnClean_->setVisible(hasText());
        update();
        if (delegate_)
            delegate_->onSearchTextEditorDidChange(this);
        return;
    }
}

bool QWSearchTextEditor::textViewDoCommandBySelector(QWTokenTextView *view, const QString &command)
{
    if (view != textView_)
        return false;
    if (command == QLatin1String("insertNewline:")) {
        // Enter in an empty field does nothing, but the key is still consumed.
        if (hasText())
            tokenize();
        return true;
    }
    if (command == QLatin1String("cancelOperation:")) {
        cancelOperation();
        return true;
    }
    // Tab is consumed and does nothing; other commands go back to the view.
    return command == QLatin1String("insertTab:");
}

void QWSearchTextEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void QWSearchTextEditor::layoutParts()
{
    // The text view fills the width between the left inset and the right margin, never less than
    // 0.
    textView_->setGeometry(kTextLeft, 1, std::max(0, width() - kTextLeft - kTextRightMargin), 22);
    // The clear button is 16 points square, 4 points from the right edge.
    btnClean_->setGeometry(width() - 20, 4, 16, 16);
}

void QWSearchTextEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const qreal leftCapWidth = drawBackground(painter);
    // The placeholder shows only when the field is empty, just after the left cap.
    if (!hasText())
        drawPlaceholder(painter, leftCapWidth);
}

// While the magnifier is pressed its lit images stand in for the resting ones.
qreal QWSearchTextEditor::drawBackground(QPainter &painter) const
{
    // Without a theme class nothing is drawn, and the placeholder starts at 0.
    if (!themeClass_)
        return 0;
    const QString state = boolMouseDownBtnSearch_ ? QStringLiteral("Highlight_") : QStringLiteral("Normal_");
    const ThemeImage left = themeClass_->image(state + u'1');
    const ThemeImage middle = themeClass_->image(state + u'2');
    const ThemeImage right = themeClass_->image(state + u'3');
    // All three pieces must exist, otherwise no background is drawn.
    if (!left || !middle || !right)
        return 0;
    const QSizeF leftSize = left->size();
    const QSizeF rightSize = right->size();
    controls::drawImage(painter, left, QRectF(QPointF(0, 0), leftSize));
    controls::drawImage(painter, right, QRectF(QPointF(width() - rightSize.width(), 0), rightSize));
    const qreal middleWidth = width() - leftSize.width() - rightSize.width();
    // The middle stretches between the caps at their own sizes. When the field is narrower than
    // both caps, the middle is left out.
    if (middleWidth > 0)
        controls::drawImage(painter, middle, QRectF(leftSize.width(), 0, middleWidth, leftSize.height()));
    return leftSize.width();
}

// Grey when the theme gives no placeholder colour.
void QWSearchTextEditor::drawPlaceholder(QPainter &painter, qreal leftCapWidth) const
{
    TextStyle style;
    style.font = FontRegistry::font(QStringLiteral("Helvetica"), 12, 12);
    style.font.setItalic(true);
    const QColor themed = themeColour(QStringLiteral("PlaceholdFontColor"));
    style.color = themed.isValid() ? themed : QColor(Qt::gray);
    style.alignment = Qt::AlignLeft | Qt::AlignTop;
    const qreal textHeight = QFontMetricsF(style.font).height();
    const qreal left = leftCapWidth + kPlaceholderInset;
    // Centred vertically and rounded to a whole point.
    const QRectF frame(left, std::round((height() - textHeight) / 2), width() - left, textHeight);
    drawStyledText(painter, frame, platform::localized(QStringLiteral("Search")), style);
}

void QWSearchTextEditor::mousePressEvent(QMouseEvent *event)
{
    // Only a left press inside the magnifier starts tracking; any other press clears it.
    pressInMagnifier_ = event->button() == Qt::LeftButton && magnifierRect().contains(event->position().toPoint());
    boolMouseDownBtnSearch_ = pressInMagnifier_;
    update(magnifierRect());
}

void QWSearchTextEditor::mouseMoveEvent(QMouseEvent *event)
{
    if (!pressInMagnifier_)
        return;
    const bool inside = magnifierRect().contains(event->position().toPoint());
    // While the press is held, the lit look follows whether the pointer is inside, repainting only
    // on a change.
    if (inside != boolMouseDownBtnSearch_) {
        boolMouseDownBtnSearch_ = inside;
        update(magnifierRect());
    }
}

void QWSearchTextEditor::mouseReleaseEvent(QMouseEvent *event)
{
    if (!pressInMagnifier_)
        return;
    pressInMagnifier_ = false;
    boolMouseDownBtnSearch_ = false;
    update(magnifierRect());
    // The click counts only when the button is released inside the magnifier.
    if (magnifierRect().contains(event->position().toPoint()) && delegate_)
        delegate_->onSearchTextEditorSearchClick(this);
}

#include "QWSearchTextEditor.moc"
