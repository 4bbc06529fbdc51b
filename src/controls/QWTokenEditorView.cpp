/*
 * Hosts a QWTokenTextView covering the whole widget and turns typed text into token cells,
 * reporting token changes to a delegate. The document's contentsChange signal records whether the
 * last user edit inserted text. Its contentsChanged signal, outside the view's own edits, runs
 * textDidChange. That splits loose runs at commas, offers the run under the caret for completion,
 * and reports token changes the owner has not yet heard of. Edits made here run inside a
 * QWTokenTextView::SelfEdit scope so they do not re-enter that path. reportedTokens_ holds the
 * last sorted token list reported, and Return, Escape, key-down completion, paste, delete and
 * double-click arrive as calls from the text view.
 */
#include "controls/QWTokenEditorView.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>

namespace {

// Only leading whitespace goes. Example: "  ab " becomes "ab ".
QString withoutLeadingBlanks(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    return text.mid(start);
}

} // namespace

QWTokenEditorView::QWTokenEditorView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
    , textView_(new QWTokenTextView(this))
    , textFont_(FontRegistry::font(QString(), 12, 12))
    , textColor_(palette().color(QPalette::Text))
{
    setGeometry(frame);
    // Focusing the editor focuses the text view.
    setFocusProxy(textView_);
    textView_->setDelegate(this);
    textView_->setGeometry(rect());
    // Applies textFont_ and textColor_ to the typing format so typed text matches.
    setTextFont(textFont_);
    setWraps(true);
    connect(textView_->document(), &QTextDocument::contentsChange, this, &QWTokenEditorView::onContentsChange);
    // The view's own edits are skipped so that the changes made inside textDidChange do not call
    // it again.
    connect(textView_->document(), &QTextDocument::contentsChanged, this, [this] {
        if (!textView_->isSelfEditing())
            textDidChange();
    });
}

QWTokenEditorView::~QWTokenEditorView()
{
    // The child text view is destroyed after this body. Disconnecting keeps its document's signals
    // from calling back into an editor being torn down.
    textView_->document()->disconnect(this);
}

// ---- Appearance -------------------------------------------------------------

void QWTokenEditorView::setWraps(bool wraps)
{
    wraps_ = wraps;
    // With wrapping, a vertical scroll bar appears as needed. Without it there are no scroll bars
    // at all, because the horizontal one is always off.
    textView_->setLineWrapMode(wraps ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    textView_->setVerticalScrollBarPolicy(wraps ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setGeometry(rect());
}

void QWTokenEditorView::setTextFont(const QFont &font)
{
    textFont_ = font;
    // Starting from the current typing format keeps its other attributes. Only the font and
    // foreground change.
    QTextCharFormat format = textView_->typingFormat();
    format.setFont(font);
    format.setForeground(textColor_);
    textView_->setFont(font);
    textView_->setTypingFormat(format);
}

void QWTokenEditorView::setTextColor(const QColor &colour)
{
    // An invalid colour is ignored and the old one kept.
    if (!colour.isValid())
        return;
    textColor_ = colour;
    setTextFont(textFont_);
}

void QWTokenEditorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Nothing but the delegate paints the background. Without a delegate the widget stays blank
    // behind the text view.
    if (delegate())
        delegate()->onTokenEditorViewDrawBackgroud(this, painter);
}

void QWTokenEditorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    textView_->setGeometry(rect());
}

// ---- Tokens -------------------------------------------------------------------

std::unique_ptr<QWTokenAttachmentCell> QWTokenEditorView::cellForString(const QString &string)
{
    // The delegate's cell is preferred. If there is no delegate or it returns null, a plain base
    // cell with the string is used.
    std::unique_ptr<QWTokenAttachmentCell> cell;
    if (delegate())
        cell = delegate()->onTokenEditorViewCellForString(this, string);
    if (!cell)
        cell = std::make_unique<QWTokenAttachmentCell>(string);
    return cell;
}

void QWTokenEditorView::setTokenValues(const QStringList &values)
{
    textView_->clearTokens();
    // The SelfEdit lasts until the end of this method, so the inserted tokens do not trigger
    // textDidChange.
    QWTokenTextView::SelfEdit edit(textView_);
    QTextCursor cursor(textView_->document());
    cursor.movePosition(QTextCursor::End);
    for (const QString &value : values)
        textView_->insertToken(cursor, cellForString(value));
    // Clearing the stacks means undo cannot take back the loaded tokens.
    textView_->document()->clearUndoRedoStacks();
    textView_->setTextCursor(cursor);
    // Setting the baseline here keeps the loaded tokens from being reported later as a user
    // change.
    reportedTokens_ = tokenValues();
}

QStringList QWTokenEditorView::tokenValues() const
{
    QStringList values;
    // Only tokens count; loose typed text is left out.
    for (const Run &run : textView_->runs())
        if (run.isToken())
            values.append(run.cell->stringValue());
    // The result is sorted and free of duplicates. Example: tokens "b", "a", "b" give ["a", "b"].
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

QString QWTokenEditorView::tokenString() const
{
    return tokenValues().join(QLatin1Char(','));
}

void QWTokenEditorView::setTokenString(const QString &string)
{
    // An empty string leaves the current tokens unchanged. Splitting keeps blanks: "a, b" gives
    // "a" and " b".
    if (string.isEmpty())
        return;
    setTokenValues(string.split(QLatin1Char(',')));
}

QSizeF QWTokenEditorView::textSize() const
{
    // An empty editor reports the widget's own size. Otherwise the width is the widget's and the
    // height the document's.
    if (isEmpty())
        return size();
    return QSizeF(width(), textView_->document()->size().height());
}

QPointF QWTokenEditorView::selectRangeLocation() const
{
    const std::optional<Run> run = runUnderCaret();
    // Returns the origin when the document is empty or no loose run holds the caret.
    if (!run || isEmpty())
        return {};
    QTextCursor cursor(textView_->document());
    cursor.setPosition(run->start);
    const QRect caretRect = textView_->cursorRect(cursor);
    // The point one pixel below the caret placed at the run's start, mapped from the viewport into
    // this widget's coordinates.
    return textView_->viewport()->mapTo(this, caretRect.bottomLeft() + QPoint(0, 1));
}

// ---- Runs and edits -------------------------------------------------------------

bool QWTokenEditorView::isEmpty() const
{
    return textView_->document()->isEmpty();
}

int QWTokenEditorView::caret() const
{
    // With a selection, the caret counts as its start.
    return textView_->textCursor().selectionStart();
}

QList<QWTokenEditorView::Run> QWTokenEditorView::looseRuns() const
{
    QList<Run> loose;
    for (const Run &run : textView_->runs())
        if (!run.isToken())
            loose.append(run);
    return loose;
}

std::optional<QWTokenEditorView::Run> QWTokenEditorView::runUnderCaret() const
{
    const int location = caret();
    // The end is inclusive, so a caret just after the run's last character still counts. Example:
    // start 4 and length 3 match positions 4 to 7.
    for (const Run &run : looseRuns())
        if (location >= run.start && location <= run.end())
            return run;
    return std::nullopt;
}

void QWTokenEditorView::select(int from, int to)
{
    QTextCursor cursor = textView_->textCursor();
    // The anchor goes at `from` and the moving end at `to`.
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    textView_->setTextCursor(cursor);
}

QTextCursor QWTokenEditorView::cursorOver(const Run &run) const
{
    QTextCursor cursor(textView_->document());
    cursor.setPosition(run.start);
    cursor.setPosition(run.end(), QTextCursor::KeepAnchor);
    return cursor;
}

void QWTokenEditorView::replaceRun(const Run &run, const QString &text)
{
    QWTokenTextView::SelfEdit edit(textView_);
    QTextCursor cursor = cursorOver(run);
    // The text gets the typing format so it looks typed. The caret then ends after it.
    cursor.insertFragment(attributedStringFromMyStyle(text));
    textView_->setTextCursor(cursor);
}

QTextDocumentFragment QWTokenEditorView::attributedStringFromMyStyle(const QString &string) const
{
    // A scratch document carries the formatted text into a fragment.
    QTextDocument styled;
    QTextCursor(&styled).insertText(string, textView_->typingFormat());
    return QTextDocumentFragment(&styled);
}

void QWTokenEditorView::replaceRunWithToken(const Run &run, const QString &value)
{
    // The delegate is asked for the cell before the self-edit begins.
    std::unique_ptr<QWTokenAttachmentCell> cell = cellForString(value);
    QWTokenTextView::SelfEdit edit(textView_);
    QTextCursor cursor = cursorOver(run);
    // The removal and the token insertion undo as one step.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    textView_->insertToken(cursor, std::move(cell));
    cursor.endEditBlock();
}

// Each name before a "," becomes a token, as if typed one by one (blanks
// before a name go, those before its comma stay; empty names go); what
// follows the last "," stays loose text under the caret.
void QWTokenEditorView::splitRunAtCommas(const Run &run)
{
    // Example: "ab, cd,ef" gives names "ab" and " cd" with rest "ef". That yields tokens "ab" and
    // "cd" followed by the loose text "ef".
    QStringList names = run.text.split(QLatin1Char(','));
    const QString rest = names.takeLast();
    // Checked before editing, because the edit moves the run's positions.
    const bool heldCaret = caret() >= run.start && caret() <= run.end();
    int made = 0;
    {
        QWTokenTextView::SelfEdit edit(textView_);
        QTextCursor cursor = cursorOver(run);
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        for (const QString &name : std::as_const(names)) {
            const QString token = withoutLeadingBlanks(name);
            if (token.isEmpty())
                continue;
            textView_->insertToken(cursor, cellForString(token));
            ++made;
        }
        cursor.insertText(rest, textView_->typingFormat());
        cursor.endEditBlock();
        if (heldCaret)
            textView_->setTextCursor(cursor);
    }
    // Only a made token is reported. Example: ",x" makes none.
    if (made > 0)
        sendTextDidChange();
}

void QWTokenEditorView::deleteRun(const Run &run)
{
    QWTokenTextView::SelfEdit edit(textView_);
    QTextCursor cursor = cursorOver(run);
    cursor.removeSelectedText();
}

void QWTokenEditorView::sendTextDidChange()
{
    // Updating the baseline and flag keeps reportUnseenTokenChange from reporting this change a
    // second time.
    reportedTokens_ = tokenValues();
    reportedThisChange_ = true;
    if (delegate())
        delegate()->onTokenEditorViewTextDidChange(this);
}

// ---- Typing -------------------------------------------------------------------

void QWTokenEditorView::onContentsChange(int, int removed, int added)
{
    // A pure deletion (nothing added, something removed) marks the change as not inserting, so
    // completeRun will not complete after a backspace. The view's own edits leave the flag as it
    // was.
    if (!textView_->isSelfEditing())
        lastChangeInserted_ = !(added == 0 && removed > 0);
}

void QWTokenEditorView::textDidChange()
{
    // The flag is cleared for each new change.
    reportedThisChange_ = false;
    // When no loose run is under edit, the delegate hears a null value.
    const bool partUnderEdit = !isEmpty() && visitLooseRuns();
    if (!partUnderEdit && delegate())
        delegate()->onTokenEditorPartValueChangeValue(this, std::nullopt);
    // textViewWillDelete sets this value. Only its presence matters here, making each delete
    // report once.
    if (beforeDeleteString_) {
        beforeDeleteString_.reset();
        sendTextDidChange();
    }
    reportUnseenTokenChange();
}

// Cuts, typing over a selection and undo change the tokens without a key
// of their own; the owner saves only what it hears of. A paste reports
// once, when it is complete.
void QWTokenEditorView::reportUnseenTokenChange()
{
    if (reportedThisChange_ || textView_->isPasting())
        return;
    // The lists are sorted, so moving a token without changing the set is not reported.
    if (tokenValues() != reportedTokens_)
        sendTextDidChange();
}

// Turns a loose run ending in "," into a token, or offers the run under the
// caret for completion; true when a run was under edit.
bool QWTokenEditorView::visitLooseRuns()
{
    // Runs holding only blanks are skipped. At most one run is split per call, because the split
    // moves later runs and leaves the list stale.
    const int location = caret();
    for (const Run &run : looseRuns()) {
        const QString trimmed = run.text.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (trimmed.contains(QLatin1Char(','))) {
            splitRunAtCommas(run);
            return false;
        }
        if (location >= run.start && location <= run.end())
            return completeRun(run);
    }
    return false;
}

bool QWTokenEditorView::completeRun(const Run &run)
{
    // Without a delegate the run still counts as under edit.
    if (!delegate())
        return true;
    // Kept so that textViewKeyDown can select just past what was typed.
    typingStr_ = run.text;
    const std::optional<QString> answer = delegate()->onTokenEditorPartValueChangeValue(this, run.text);
    // The typed text stays as it is when there is no answer or the last change was a deletion.
    if (!answer || !lastChangeInserted_)
        return true;
    // The typed characters stay and the rest of the answer is appended. Example: typed "ap" and
    // answer "Apple" give "apple".
    const QString completed = run.text + answer->mid(run.text.size());
    replaceRun(run, completed);
    // Only the appended part ("ple" in the example) is selected, so further typing replaces it.
    if (answer->size() > run.text.size())
        select(run.start + int(run.text.size()), run.start + int(completed.size()));
    return true;
}

// ---- Commands -------------------------------------------------------------------

bool QWTokenEditorView::textViewDoCommandBySelector(QWTokenTextView *view, const QString &command)
{
    // Commands for another view, or commands not handled here, return false and fall through to
    // the text view's own handling.
    if (view != textView_)
        return false;
    if (command == QLatin1String("insertNewline:")) {
        insertNewline();
        return true;
    }
    if (command == QLatin1String("cancelOperation:")) {
        cancelOperation();
        return true;
    }
    return false;
}

void QWTokenEditorView::insertNewline()
{
    bool noLooseText = true;
    if (!isEmpty()) {
        int shift = 0;
        // Each loose run is processed, even a blank one, and each run reports. Only runs with
        // non-blank text become tokens.
        for (Run run : looseRuns()) {
            run.start += shift;
            noLooseText = false;
            const QString trimmed = run.text.trimmed();
            if (!trimmed.isEmpty()) {
                replaceRunWithToken(run, trimmed);
                // A run of length L shrinks to one token character, so later runs move by 1 − L.
                // Example: a 5-character run gives a shift of −4.
                shift += 1 - run.length;
            }
            if (delegate())
                delegate()->onTokenEditorAutoCompletedDone(this);
            sendTextDidChange();
        }
    }
    // Return with no loose text at all is passed to the delegate as done.
    if (noLooseText && delegate())
        delegate()->onTokenEditorViewEnterDone();
}

void QWTokenEditorView::cancelOperation()
{
    bool noLooseText = true;
    if (!isEmpty()) {
        QList<Run> loose = looseRuns();
        // Deleting from the end backwards keeps the earlier runs' positions valid.
        std::reverse(loose.begin(), loose.end());
        for (const Run &run : loose) {
            deleteRun(run);
            noLooseText = false;
        }
    }
    // An Escape that only dropped typed text is no cancel: a later Return
    // must still be able to accept.
    if (!noLooseText)
        return;
    // Set only on an Escape that found no loose text.
    bESCDown_ = true;
    if (delegate())
        delegate()->onTokenEditorViewEnterDone();
}

bool QWTokenEditorView::textViewKeyDown(QWTokenTextView *view, int character)
{
    // Returns false when the key goes unanswered, so it is handled as normal typing.
    if (view != textView_ || !delegate())
        return false;
    const std::optional<QString> answer = delegate()->onTokenEditorPartKeyDownKeyCode(this, character);
    if (!answer || answer->isEmpty())
        return false;
    const QList<Run> loose = looseRuns();
    // With no loose text, the answer is inserted at the selection's end (or 0 when empty) and
    // selected whole.
    if (isEmpty() || loose.isEmpty()) {
        const int at = isEmpty() ? 0 : textView_->textCursor().selectionEnd();
        replaceRun(Run {at, 0, nullptr, {}}, *answer);
        select(at, at + int(answer->size()));
        return true;
    }
    if (const std::optional<Run> run = runUnderCaret()) {
        // Example: typed "ap" and answer "apple" select the last three characters. Without a
        // remembered prefix nothing is selected.
        replaceRun(*run, *answer);
        if (!typingStr_.isEmpty())
            select(run->start + int(std::min(typingStr_.size(), answer->size())), run->start + int(answer->size()));
    }
    // The key is consumed even when no loose run holds the caret.
    return true;
}

void QWTokenEditorView::updateCurrentPartValue(const QString &value)
{
    // The value is placed just as in textViewKeyDown, then insertNewline turns it into a token. An
    // empty value does nothing.
    if (value.isEmpty())
        return;
    if (isEmpty() || looseRuns().isEmpty()) {
        const int at = isEmpty() ? 0 : textView_->textCursor().selectionEnd();
        replaceRun(Run {at, 0, nullptr, {}}, value);
    } else if (const std::optional<Run> run = runUnderCaret()) {
        replaceRun(*run, value);
    }
    insertNewline();
}

// ---- Calls from the text view ------------------------------------------------------

void QWTokenEditorView::textViewWillDelete(QWTokenTextView *)
{
    // Marks that a delete is under way, so the next textDidChange reports.
    beforeDeleteString_ = tokenString();
}

std::unique_ptr<QWTokenAttachmentCell> QWTokenEditorView::textViewCreateAttachmentCellFromType(
    QWTokenTextView *view, const QString &type)
{
    // Without a delegate no cell can be made for a pasted type, and null is returned.
    if (view != textView_ || !delegate())
        return nullptr;
    return delegate()->onTokenEditorViewAttachmentType(this, type);
}

void QWTokenEditorView::onTokenEditorViewTextPasteboardChange(QWTokenTextView *view)
{
    // A finished paste reports once here, since reportUnseenTokenChange skips changes while
    // pasting.
    if (view == textView_)
        sendTextDidChange();
}

void QWTokenEditorView::textViewRemoveAttachmentCell(QWTokenTextView *, QWTokenAttachmentCell *cell)
{
    // Only the first run holding this cell is deleted and reported. An unknown cell changes
    // nothing.
    for (const Run &run : textView_->runs())
        if (run.cell == cell) {
            deleteRun(run);
            sendTextDidChange();
            return;
        }
}

void QWTokenEditorView::textViewDoubleClickedOnCellAtIndex(QWTokenTextView *, QWTokenAttachmentCell *cell, int index)
{
    if (!cell)
        return;
    const QString value = cell->stringValue();
    // A token takes one position. Replacing it with its string turns it back into loose text,
    // selected for editing.
    replaceRun(Run {index, 1, nullptr, {}}, value);
    select(index, index + int(value.size()));
}
