/*
 * A QTextEdit that holds a list of tokens mixed with loose text, where each token is one object
 * replacement character whose format carries an id into cells_, the map that owns the cells.
 * TokenObjectHandler is registered with the document layout and sizes and draws those characters
 * through the cells, and runs() splits the document into token runs and loose-text runs for the
 * owner and for copying. Return and Escape always go to the delegate as commands, arrows go to it
 * first, and Backspace and Delete are announced to it before the default deletion. Copy writes a
 * token list beside plain text, and paste prefers that list over the first line of plain text. The
 * mouse highlights the hovered token, deletes it through its button, opens it on a double click
 * and moves it by dragging inside this view; hoveredToken_ and pressedToken_ are document
 * positions and are reset whenever the document is rebuilt.
 */
#include "controls/QWTokenTextView.h"

#include "controls/QWTokenPasteboard.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextObjectInterface>

#include <cmath>

// Lays out and draws the tokens' object characters through their cells.
class TokenObjectHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    // Keeps the view only to look cells up by format; the view owns the handler through handler_.
    explicit TokenObjectHandler(QWTokenTextView *view)
        : view_(view)
    {
    }
    // A format whose id is not in cells_ gets an empty size, so the character takes no room in the
    // line.
    QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &format) override
    {
        const QWTokenAttachmentCell *cell = view_->cellOf(format);
        return cell ? cell->cellSize() : QSizeF();
    }
    // A character whose cell cannot be found is left undrawn.
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int, const QTextFormat &format) override
    {
        if (const QWTokenAttachmentCell *cell = view_->cellOf(format))
            cell->drawWithFrame(*painter, rect);
    }

private:
    QWTokenTextView *view_;
};

namespace {

// Minimum line height that applyLineFormat gives the first block, so the line stays this tall even
// when it is empty.
constexpr qreal kLineHeight = 22;

// Both tests are needed: an object replacement character of any other object type counts as loose
// text.
bool isTokenCharacter(QChar character, const QTextCharFormat &format)
{
    return character == QChar::ObjectReplacementCharacter && format.objectType() == QWTokenTextView::kTokenObjectType;
}

// The character an arrow key carries on the other platform, which the owners
// speak in; 0 for any other key.
int arrowCharacter(int key)
{
    if (key == Qt::Key_Up)
        return QWTokenTextView::kUpArrowCharacter;
    if (key == Qt::Key_Down)
        return QWTokenTextView::kDownArrowCharacter;
    return 0;
}

} // namespace

QWTokenTextView::QWTokenTextView(QWidget *parent)
    : QTextEdit(parent)
    , handler_(std::make_unique<TokenObjectHandler>(this))
{
    setAcceptRichText(false);
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    setAutoFillBackground(false);
    document()->setDocumentMargin(2);
    // Without this registration the layout would not ask the cells for the size and drawing of
    // token characters.
    document()->documentLayout()->registerHandler(kTokenObjectType, handler_.get());
    connect(this, &QTextEdit::currentCharFormatChanged, this, &QWTokenTextView::keepTypingFormat);
    applyLineFormat();
}

QWTokenTextView::~QWTokenTextView() = default;

QWTokenAttachmentCell *QWTokenTextView::cellOf(const QTextFormat &format) const
{
    if (format.objectType() != kTokenObjectType)
        return nullptr;
    // The id stored by tokenFormat; an id that is missing from cells_ yields null.
    const auto found = cells_.find(format.property(kTokenCellProperty).toULongLong());
    return found == cells_.end() ? nullptr : found->second.get();
}

void QWTokenTextView::setTypingFormat(const QTextCharFormat &format)
{
    typingFormat_ = format;
    setCurrentCharFormat(format);
}

// Typing right after a token would carry the token's format into the text.
void QWTokenTextView::keepTypingFormat(const QTextCharFormat &format)
{
    // Qt adopts the format of the character before the caret, so placing the caret after a token
    // would hand the token's object type and cell id to the next typed characters; swapping in
    // typingFormat_ prevents that.
    if (format.objectType() == kTokenObjectType)
        setCurrentCharFormat(typingFormat_);
}

void QWTokenTextView::applyLineFormat()
{
    // Only the first block is formatted; Return never inserts a line break, so typing alone keeps
    // the document to one block.
    QTextCursor cursor(document());
    QTextBlockFormat block = cursor.blockFormat();
    block.setLineHeight(kLineHeight, QTextBlockFormat::MinimumHeight);
    SelfEdit edit(this);
    cursor.setBlockFormat(block);
}

// Walks every character of every fragment, so each token becomes a run of length 1 with its cell,
// and the characters between tokens build up into one loose run. For example, "ab", a token and
// then "c" give {0,2,"ab"}, {2,1,token} and {3,1,"c"}.
QList<QWTokenTextView::Run> QWTokenTextView::runs() const
{
    QList<Run> result;
    Run loose;
    auto flushLoose = [&] {
        if (loose.length > 0)
            result.append(loose);
        loose = Run {};
    };
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString text = fragment.text();
            const QTextCharFormat format = fragment.charFormat();
            for (int offset = 0; offset < text.size(); ++offset) {
                const int position = fragment.position() + offset;
                if (isTokenCharacter(text.at(offset), format)) {
                    flushLoose();
                    // The run's text is the replacement character itself; its cell is null when
                    // the id is unknown.
                    result.append(Run {position, 1, cellOf(format), QString(QChar::ObjectReplacementCharacter)});
                    continue;
                }
                if (loose.length == 0)
                    loose.start = position;
                ++loose.length;
                loose.text.append(text.at(offset));
            }
        }
    }
    flushLoose();
    return result;
}

QWTokenAttachmentCell *QWTokenTextView::cellAt(int position) const
{
    // characterCount counts the final paragraph separator, so the last character is at
    // characterCount()-2; -1, which marks no token in the hover and press fields, returns null
    // here.
    if (position < 0 || position >= document()->characterCount() - 1)
        return nullptr;
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    // With a one-character selection, charFormat gives the format of that selected character,
    // because the cursor sits just after it.
    if (cursor.selectedText() != QString(QChar::ObjectReplacementCharacter))
        return nullptr;
    return cellOf(cursor.charFormat());
}

QTextCharFormat QWTokenTextView::tokenFormat(const QWTokenAttachmentCell &cell, quint64 id) const
{
    // Starting from the typing format gives tokens the same font as the text; value and class are
    // also stored as properties, and the id links the character to its cell.
    QTextCharFormat format = typingFormat_;
    format.setObjectType(kTokenObjectType);
    format.setProperty(kTokenValueProperty, cell.stringValue());
    format.setProperty(kTokenClassProperty, cell.className());
    format.setProperty(kTokenCellProperty, id);
    return format;
}

void QWTokenTextView::insertToken(QTextCursor &cursor, std::unique_ptr<QWTokenAttachmentCell> cell)
{
    if (!cell)
        return;
    // nextCellId_ only grows and clearTokens does not reset it, so an id held by an old format
    // never matches a newer cell.
    const quint64 id = nextCellId_++;
    const QTextCharFormat format = tokenFormat(*cell, id);
    cells_.emplace(id, std::move(cell));
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
}

// Empties the document and the cells together, resets the hover and press positions because they
// pointed into the old text, and then restores the line height and the typing format that clear()
// removed.
void QWTokenTextView::clearTokens()
{
    SelfEdit edit(this);
    clear();
    cells_.clear();
    hoveredToken_ = -1;
    pressedToken_ = -1;
    applyLineFormat();
    setCurrentCharFormat(typingFormat_);
}

// Returns the token's rectangle in viewport coordinates, with its bottom on the line's baseline.
// For example, with the block at y 2, the line at 0, an ascent of 15 and a cell 18 high, the top
// is 2+0+15-18 = -1 before the scroll offset is subtracted.
QRectF QWTokenTextView::tokenRect(int position) const
{
    const QWTokenAttachmentCell *cell = cellAt(position);
    const QTextBlock block = document()->findBlock(position);
    if (!cell || !block.isValid() || !block.layout())
        return {};
    const int inBlock = position - block.position();
    const QTextLine line = block.layout()->lineForTextPosition(inBlock);
    if (!line.isValid())
        return {};
    const QPointF origin = block.layout()->position();
    const QSizeF size = cell->cellSize();
    const QPointF documentPoint(
        origin.x() + line.cursorToX(inBlock), origin.y() + line.y() + line.ascent() - size.height());
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    return QRectF(documentPoint - scroll, size);
}

int QWTokenTextView::tokenIndexAt(const QPointF &point) const
{
    // cursorForPosition snaps to the nearest boundary, which may lie on either side of the token,
    // so both neighbours are tried; the point must also fall inside the token's rectangle, so a
    // click in the gap next to a token does not hit it.
    const int position = cursorForPosition(point.toPoint()).position();
    for (int candidate : {position, position - 1})
        if (cellAt(candidate) && tokenRect(candidate).contains(point))
            return candidate;
    return -1;
}

int QWTokenTextView::dropIndexAt(const QPointF &point) const
{
    // A caret position between characters, not a token index.
    return cursorForPosition(point.toPoint()).position();
}

void QWTokenTextView::moveToken(int from, int to)
{
    // A drop just before or just after the token itself changes nothing.
    if (!cellAt(from) || to == from || to == from + 1)
        return;
    QTextCursor cursor(document());
    cursor.setPosition(from);
    cursor.setPosition(from + 1, QTextCursor::KeepAnchor);
    const QTextCharFormat format = cursor.charFormat();
    SelfEdit edit(this);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    // Removing the character shifts every later position left by one. For example, from 1 to 4
    // removes position 1 and inserts at 3, which is the gap that was at 4.
    cursor.setPosition(to > from ? to - 1 : to);
    // Reinserting the same format keeps the same cell id, so the cell is reused and cells_ is not
    // touched.
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    cursor.endEditBlock();
}

// ---- Keys -------------------------------------------------------------------

bool QWTokenTextView::routeKey(QKeyEvent *event)
{
    // A true result means the key is consumed. Arrows are consumed only if the owner handles them,
    // and Backspace and Delete are announced first and then fall through to the default deletion.
    QWTokenTextViewDelegate *owner = delegate();
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        return owner && owner->textViewKeyDown(this, arrowCharacter(event->key()));
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (owner)
            owner->textViewWillDelete(this);
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A token list is one line: Return never inserts a line break.
        if (owner)
            owner->textViewDoCommandBySelector(this, QStringLiteral("insertNewline:"));
        return true;
    case Qt::Key_Escape:
        if (owner)
            owner->textViewDoCommandBySelector(this, QStringLiteral("cancelOperation:"));
        return true;
    default:
        return false;
    }
}

void QWTokenTextView::setPlaceholder(const QString &placeholder)
{
    placeholder_ = placeholder;
    // The placeholder is drawn in paintEvent, so only a repaint is needed.
    viewport()->update();
}

void QWTokenTextView::setPlaceHolderTextAttrible(const std::optional<PlaceHolderTextAttrible> &attributes)
{
    placeHolderTextAttrible_ = attributes;
    viewport()->update();
}

void QWTokenTextView::paintEvent(QPaintEvent *event)
{
    QTextEdit::paintEvent(event);
    // The placeholder is shown only when the document is empty; a single token hides it.
    if (placeholder_.isEmpty() || !document()->isEmpty())
        return;
    QPainter painter(viewport());
    if (placeHolderTextAttrible_) {
        const auto &[style, textOff] = *placeHolderTextAttrible_;
        const qreal height = QFontMetricsF(style.font).height();
        // The styled text is centred vertically by the height of its own font, shifted by textOff,
        // and rounded to whole pixels.
        const qreal top = std::round((viewport()->height() - height) / 2) + textOff.y();
        drawStyledText(painter, QRectF(textOff.x(), top, viewport()->width(), height), placeholder_, style);
        return;
    }
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // Without attributes, the placeholder is aligned with the document margin on both sides and
    // cut off with an ellipsis at the right.
    const int margin = int(document()->documentMargin());
    const QRect area = viewport()->rect().adjusted(margin, 0, -margin, 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(font()).elidedText(placeholder_, Qt::ElideRight, area.width()));
}

void QWTokenTextView::keyPressEvent(QKeyEvent *event)
{
    if (routeKey(event)) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

// ---- Copy and paste ---------------------------------------------------------

QMimeData *QWTokenTextView::createMimeDataFromSelection() const
{
    // Clips each run to the selection. A token is either fully in or fully out, while loose text
    // is cut and trimmed; for example, loose "foo bar" at 0 with the selection 2 to 5 gives "o b",
    // and text that is only spaces is dropped.
    const QTextCursor selection = textCursor();
    const int from = selection.selectionStart();
    const int to = selection.selectionEnd();
    QList<tokenpasteboard::Entry> entries;
    for (const Run &run : runs()) {
        if (run.end() <= from || run.start >= to)
            continue;
        if (run.isToken()) {
            entries.append({run.cell->className(), run.cell->stringValue()});
            continue;
        }
        const int start = std::max(run.start, from);
        const QString text = run.text.mid(start - run.start, std::min(run.end(), to) - start).trimmed();
        if (!text.isEmpty())
            entries.append({tokenpasteboard::kStringType, text});
    }
    return tokenpasteboard::mimeData(entries);
}

bool QWTokenTextView::canInsertFromMimeData(const QMimeData *source) const
{
    // Accepts either form; insertFromMimeData decides which one is used.
    return source->hasFormat(tokenpasteboard::kTokenPboardType) || source->hasText();
}

void QWTokenTextView::insertFromMimeData(const QMimeData *source)
{
    pasting_ = true;
    const auto pasted = qScopeGuard([this] { pasting_ = false; });
    // A readable list wins over the plain text even when every entry in it was rejected; in that
    // case nothing is inserted, but the owner is still notified.
    if (const std::optional<QList<tokenpasteboard::Entry>> entries = tokenpasteboard::readEntries(source))
        pasteTokenEntries(*entries);
    else if (source->hasText())
        pastePlainText(source->text());
}

void QWTokenTextView::insertTypedText(int position, const QString &text)
{
    // Inserts through the view's own cursor so that the caret ends after the text, which
    // pasteTokenEntries reads back as its next position.
    QTextCursor cursor = textCursor();
    cursor.setPosition(position);
    setTextCursor(cursor);
    QTextCursor live = textCursor();
    live.insertText(text, typingFormat_);
    setTextCursor(live);
}

void QWTokenTextView::pasteTokenEntries(const QList<tokenpasteboard::Entry> &entries)
{
    QTextCursor cursor = textCursor();
    {
        SelfEdit edit(this);
        // The selection is replaced by the paste.
        cursor.removeSelectedText();
    }
    int position = cursor.position();
    for (const tokenpasteboard::Entry &entry : entries) {
        std::unique_ptr<QWTokenAttachmentCell> cell;
        if (entry.type != tokenpasteboard::kStringType && delegate())
            cell = delegate()->textViewCreateAttachmentCellFromType(this, entry.type);
        // Clamped to the end of the document, in case the previous insertion left it shorter than
        // the running position assumes.
        position = std::min(position, document()->characterCount() - 1);
        if (cell) {
            // The value must be set before insertion because tokenFormat copies stringValue into
            // the format.
            cell->setStringValue(entry.data);
            SelfEdit edit(this);
            QTextCursor at(document());
            at.setPosition(position);
            insertToken(at, std::move(cell));
            position += 1;
            continue;
        }
        insertTypedText(position, entry.data);
        // Typing rules may have made tokens of it: the caret follows it.
        position = textCursor().position();
    }
    if (delegate())
        delegate()->onTokenEditorViewTextPasteboardChange(this);
}

void QWTokenTextView::pastePlainText(const QString &text)
{
    // Only the first line is inserted; when nothing is left, the paste does nothing and the owner
    // is not told.
    const QString line = tokenpasteboard::pastedLine(text);
    if (line.isEmpty())
        return;
    QTextCursor cursor = textCursor();
    cursor.insertText(line, typingFormat_);
    setTextCursor(cursor);
    if (delegate())
        delegate()->onTokenEditorViewTextPasteboardChange(this);
}

// ---- Mouse --------------------------------------------------------------------

void QWTokenTextView::redisplayToken(int position)
{
    const QRectF rect = tokenRect(position);
    if (!rect.isEmpty())
        viewport()->update(rect.toAlignedRect().adjusted(-1, -1, 1, 1));
}

void QWTokenTextView::updateHover(const QPointF &point)
{
    // When the pointer stays on the same token, or stays off all tokens (both -1), nothing is
    // repainted.
    const int token = tokenIndexAt(point);
    if (token == hoveredToken_)
        return;
    clearHover();
    if (QWTokenAttachmentCell *cell = cellAt(token)) {
        cell->setIsHighlight(true);
        hoveredToken_ = token;
        redisplayToken(token);
    }
}

void QWTokenTextView::clearHover()
{
    if (QWTokenAttachmentCell *cell = cellAt(hoveredToken_)) {
        cell->setIsHighlight(false);
        redisplayToken(hoveredToken_);
    }
    hoveredToken_ = -1;
}

bool QWTokenTextView::trackDeleteButton(const QPointF &point)
{
    // Returns whether the point lies on the pressed token's delete button, and repaints only when
    // that pressed state changes.
    QWTokenAttachmentCell *cell = cellAt(pressedToken_);
    if (!cell)
        return false;
    const bool inside = cell->buttonRectByCellFrame(tokenRect(pressedToken_)).contains(point);
    if (inside != cell->isButtonDeleteDown()) {
        cell->setIsButtonDeleteDown(inside);
        redisplayToken(pressedToken_);
    }
    return inside;
}

void QWTokenTextView::mousePressEvent(QMouseEvent *event)
{
    pressedToken_ = -1;
    // Only a left press on a token is handled here; any other press keeps QTextEdit's default
    // handling.
    const int token = event->button() == Qt::LeftButton ? tokenIndexAt(event->position()) : -1;
    if (token < 0) {
        QTextEdit::mousePressEvent(event);
        return;
    }
    pressedToken_ = token;
    pressPoint_ = event->position();
    const QRectF button = cellAt(token)->buttonRectByCellFrame(tokenRect(token));
    // Fixed at press time: a press that starts on the button only tracks the button until release
    // and never starts a drag.
    pressOnButton_ = button.contains(event->position());
    if (pressOnButton_)
        trackDeleteButton(event->position());
    QTextCursor cursor = textCursor();
    // The caret moves to just before the pressed token.
    cursor.setPosition(token);
    setTextCursor(cursor);
    event->accept();
}

void QWTokenTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (pressedToken_ >= 0 && pressOnButton_) {
        trackDeleteButton(event->position());
        event->accept();
        return;
    }
    if (pressedToken_ >= 0) {
        // Distance is measured as a Manhattan length; startTokenDrag clears pressedToken_, so
        // later moves fall back to hover tracking.
        if ((event->position() - pressPoint_).manhattanLength() >= QApplication::startDragDistance())
            startTokenDrag();
        event->accept();
        return;
    }
    updateHover(event->position());
    QTextEdit::mouseMoveEvent(event);
}

void QWTokenTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (pressedToken_ < 0) {
        QTextEdit::mouseReleaseEvent(event);
        return;
    }
    QWTokenAttachmentCell *cell = cellAt(pressedToken_);
    // Removal needs the press and the release to both be on the button. The cell is captured
    // before the state is reset, and the delegate is called last because the removal changes the
    // document and makes hoveredToken_ stale.
    const bool remove = pressOnButton_ && cell && trackDeleteButton(event->position());
    if (cell && cell->isButtonDeleteDown()) {
        cell->setIsButtonDeleteDown(false);
        redisplayToken(pressedToken_);
    }
    pressedToken_ = -1;
    pressOnButton_ = false;
    event->accept();
    if (remove && delegate()) {
        hoveredToken_ = -1;
        delegate()->textViewRemoveAttachmentCell(this, cell);
    }
}

void QWTokenTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int token = tokenIndexAt(event->position());
    // Off a token, or with no delegate, the double click keeps its default text selection.
    if (token < 0 || !delegate()) {
        QTextEdit::mouseDoubleClickEvent(event);
        return;
    }
    pressedToken_ = -1;
    hoveredToken_ = -1;
    delegate()->textViewDoubleClickedOnCellAtIndex(this, cellAt(token), token);
    event->accept();
}

void QWTokenTextView::leaveEvent(QEvent *event)
{
    clearHover();
    QTextEdit::leaveEvent(event);
}

// ---- Reordering ---------------------------------------------------------------

void QWTokenTextView::startTokenDrag()
{
    const int from = pressedToken_;
    QWTokenAttachmentCell *cell = cellAt(from);
    // Cleared before the drag starts, so the release that ends the drag is not treated as a press
    // on the token.
    pressedToken_ = -1;
    if (!cell)
        return;
    auto *data = new QMimeData;
    // The token's document position travels as a decimal number, which dropEvent parses back.
    data->setData(kTokenMoveType, QByteArray::number(from));
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(QPixmap::fromImage(cell->thumbImage(devicePixelRatioF())));
    // The hotspot is the press point's offset inside the token, so the image stays where it was
    // grabbed.
    drag->setHotSpot((pressPoint_ - tokenRect(from).topLeft()).toPoint());
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

bool QWTokenTextView::isOwnTokenDrag(const QDropEvent *event) const
{
    // A move payload from another view or program is refused, because its position would refer to
    // another document.
    return event->mimeData()->hasFormat(kTokenMoveType) && event->source() == this;
}

void QWTokenTextView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(kTokenMoveType)) {
        if (isOwnTokenDrag(event))
            event->acceptProposedAction();
        else
            event->ignore();
        return;
    }
    QTextEdit::dragEnterEvent(event);
}

void QWTokenTextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData()->hasFormat(kTokenMoveType)) {
        QTextEdit::dragMoveEvent(event);
        return;
    }
    if (!isOwnTokenDrag(event)) {
        event->ignore();
        return;
    }
    QTextCursor cursor = textCursor();
    // The caret follows the pointer and shows where the token will land.
    cursor.setPosition(dropIndexAt(event->position()));
    setTextCursor(cursor);
    event->acceptProposedAction();
}

void QWTokenTextView::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasFormat(kTokenMoveType)) {
        QTextEdit::dropEvent(event);
        return;
    }
    if (!isOwnTokenDrag(event)) {
        event->ignore();
        return;
    }
    bool ok = false;
    const int from = event->mimeData()->data(kTokenMoveType).toInt(&ok);
    // A payload that cannot be parsed moves nothing, but the drop is still accepted.
    if (ok)
        moveToken(from, dropIndexAt(event->position()));
    event->acceptProposedAction();
}

#include "QWTokenTextView.moc"
