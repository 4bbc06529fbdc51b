/*
 * Wraps a frameless, transparent QTextEdit that fills this widget and reports to a delegate. This
 * widget filters both the editor and its viewport. Viewport paints get the placeholder drawn when
 * the document is empty, Escape presses are swallowed, and losing the focus is reported as the end
 * of editing. The font and colour live in fields and are put back on the whole document each time
 * it is replaced or becomes empty, so later text takes them. textSize gives the owner a height to
 * follow as the text changes.
 */
#include "inspector/QWTextEditorView.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>

QWTextEditorView::QWTextEditorView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
    , textFont_(FontRegistry::font(QString(), 12, 12))
    , textColor_(palette().color(QPalette::Text))
{
    controls::installAccessibility();
    textView_ = new QTextEdit(this);
    textView_->setAcceptRichText(false);
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The owner grows the editor with its text.
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setTabChangesFocus(true);
    textView_->viewport()->setAutoFillBackground(false);
    textView_->setAutoFillBackground(false);
    textView_->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    textView_->document()->setDocumentMargin(2);
    // The filter on the editor sees its keys and focus. The filter on the viewport sees its
    // paints, which is where the placeholder is drawn.
    textView_->installEventFilter(this);
    textView_->viewport()->installEventFilter(this);
    // Giving this widget the focus passes it to the editor.
    setFocusProxy(textView_);
    setTextFont(textFont_);
    setTextColor(textColor_);
    connect(textView_, &QTextEdit::textChanged, this, &QWTextEditorView::textDidChange);
    if (frame.isValid())
        setGeometry(frame);
}

QString QWTextEditorView::stringValue() const
{
    return textView_->toPlainText();
}

void QWTextEditorView::setStringValue(const QString &text)
{
    // The blocker keeps text set in code from reaching textDidChange, so the delegate hears of
    // typed changes only.
    const QSignalBlocker quiet(textView_);
    textView_->setPlainText(text);
    // The new text gets the stored font and colour again.
    setTextFont(textFont_);
    setTextColor(textColor_);
    textView_->viewport()->update();
}

void QWTextEditorView::setTextFont(const QFont &font)
{
    textFont_ = font;
    textView_->setFont(font);
    textView_->document()->setDefaultFont(font);
    QTextCharFormat format;
    format.setFont(font);
    // Merging through a cursor over the whole document restyles the text already there.
    // setCurrentCharFormat then styles what is typed next.
    QTextCursor all(textView_->document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(format);
    textView_->setCurrentCharFormat(format);
}

void QWTextEditorView::setTextColor(const QColor &colour)
{
    // An invalid colour is ignored and the stored colour stays.
    if (!colour.isValid())
        return;
    textColor_ = colour;
    QPalette colours = textView_->palette();
    colours.setColor(QPalette::Text, colour);
    textView_->setPalette(colours);
}

void QWTextEditorView::setPlaceHolderString(const QString &text)
{
    placeHolder_ = text;
    setAccessibleName(text);
    textView_->setAccessibleName(text);
    textView_->viewport()->update();
}

void QWTextEditorView::setPlaceHolderStyle(const TextStyle &style, const QPointF &textOff)
{
    setPlaceHolderTextAttrible({style, textOff});
}

void QWTextEditorView::setPlaceHolderTextAttrible(const PlaceHolderTextAttrible &attributes)
{
    placeHolderStyle_ = attributes.style;
    placeHolderTextOff_ = attributes.textOff;
    textView_->viewport()->update();
}

QSizeF QWTextEditorView::textSize() const
{
    QTextDocument *document = textView_->document();
    // With no text the editor's own size is returned, so the owner keeps the current height.
    if (document->isEmpty())
        return size();
    int lines = 0;
    qreal tallest = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        // A block that has not been laid out yet adds no lines.
        if (!layout)
            continue;
        for (int index = 0; index < layout->lineCount(); ++index) {
            ++lines;
            tallest = std::max(tallest, layout->lineAt(index).height());
        }
    }
    // Every line counts as tall as the tallest. For example, 3 lines with a tallest of 15.5 and a
    // margin of 2 give ceil(46.5 + 4) = 51.
    return QSizeF(width(), std::ceil(lines * tallest + 2 * document->documentMargin()));
}

void QWTextEditorView::resizeEvent(QResizeEvent *)
{
    textView_->setGeometry(rect());
    // The text width follows the viewport, so lines wrap at the editor's width and textSize counts
    // the wrapped lines.
    textView_->document()->setTextWidth(textView_->viewport()->width());
}

void QWTextEditorView::textDidChange()
{
    // Once emptied, the document gets the stored font and colour back. Signals are blocked so that
    // restyling does not call this method again.
    if (textView_->document()->isEmpty()) {
        const QSignalBlocker quiet(textView_);
        setTextFont(textFont_);
        setTextColor(textColor_);
    }
    if (auto *delegate = delegate_.get())
        delegate->onTextEditorViewTextDidChange(textView_);
}

void QWTextEditorView::paintPlaceholder()
{
    // The placeholder shows only while the document is empty and a placeholder is set.
    if (!textView_->document()->isEmpty() || placeHolder_.isEmpty())
        return;
    QPainter painter(textView_->viewport());
    // The box is one line of the placeholder font high and as wide as the viewport, placed at the
    // stored offset.
    const qreal height = QFontMetricsF(placeHolderStyle_.font).height();
    drawStyledText(painter,
        QRectF(placeHolderTextOff_.x(), placeHolderTextOff_.y(), textView_->viewport()->width(), height), placeHolder_,
        placeHolderStyle_);
}

bool QWTextEditorView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == textView_->viewport() && event->type() == QEvent::Paint) {
        paintPlaceholder();
        // Returning false lets the viewport's own paint run afterwards, drawing the editor's
        // content after the placeholder.
        return false;
    }
    if (watched != textView_)
        return QWidget::eventFilter(watched, event);
    // Escape is consumed here and never reaches the editor.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
        return true;
    // The delegate hears of the focus loss, and the event still goes on to the editor.
    if (event->type() == QEvent::FocusOut) {
        if (auto *delegate = delegate_.get())
            delegate->onTextEditorViewTextDidDone(textView_);
    }
    return QWidget::eventFilter(watched, event);
}
