/*
 * Paints the title wrapped at the widget's width, line by line, using the link style while a link
 * is hovered or has the focus. The title is laid out again on each paint through layOut. lineCount
 * uses the same layout, so an owner can size the label to match. A mouse press, a click key or
 * Return runs the link action through follow, and only when the label is a link.
 */
#include "inspector/QWWrapStyleLabel.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTextLayout>

namespace {

// Lays `text` out in lines of `width`; each line's text range and height.
struct Line {
    int start;
    int length;
    qreal height;
};

// Each line takes the full width. Wrapping breaks at words, or inside a word that is wider than
// the line. Lines are created until the layout runs out of text.
std::vector<Line> layOut(const QString &text, const QFont &font, qreal width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<Line> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.push_back({line.textStart(), line.textLength(), line.height()});
    }
    layout.endLayout();
    return lines;
}

} // namespace

QWWrapStyleLabel::QWWrapStyleLabel(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    controls::installAccessibility();
    if (frame.isValid())
        setGeometry(frame);
    textStyle_.font = FontRegistry::font(QString(), 12, 12);
    linkTextStyle_ = textStyle_;
    linkTextStyle_.font.setUnderline(true);
}

void QWWrapStyleLabel::setTitle(const QString &title)
{
    title_ = title;
    setAccessibleName(title);
    update();
}

void QWWrapStyleLabel::setTextStyle(const TextStyle &style)
{
    textStyle_ = style;
    update();
}

void QWWrapStyleLabel::setLinkTextStyle(const TextStyle &style)
{
    linkTextStyle_ = style;
    update();
}

void QWWrapStyleLabel::setIsLink(bool isLink)
{
    isLink_ = isLink;
    // Only a link takes the keyboard focus, so only a link can be followed by keys.
    setFocusPolicy(isLink ? Qt::StrongFocus : Qt::NoFocus);
    if (!isLink) {
        isMouseIn_ = false;
        unsetCursor();
    }
    update();
}

int QWWrapStyleLabel::lineCount(const QString &text, const QFont &font, qreal width)
{
    // Empty text counts as zero lines without being laid out.
    return text.isEmpty() ? 0 : int(layOut(text, font, width).size());
}

void QWWrapStyleLabel::paintEvent(QPaintEvent *)
{
    if (title_.isEmpty())
        return;
    QPainter painter(this);
    // Focus counts like hovering, so a link reached by keyboard also shows the link style.
    const TextStyle &style = (isMouseIn_ || hasFocus()) && isLink_ ? linkTextStyle_ : textStyle_;
    const std::vector<Line> lines = layOut(title_, style.font, width());
    qreal y = 0;
    for (size_t index = 0; index < lines.size(); ++index) {
        const Line &line = lines[index];
        const bool lastThatFits = y + 2 * line.height > height() || index + 1 == lines.size();
        // The last line that fits takes the rest of the text, cut at its end.
        const QString text = lastThatFits ? title_.mid(line.start) : title_.mid(line.start, line.length);
        TextStyle lineStyle = style;
        lineStyle.alignment = Qt::AlignLeft | Qt::AlignTop;
        // Trimming drops the spaces left at the wrap points.
        drawStyledText(painter, QRectF(0, y, width(), line.height), text.trimmed(), lineStyle);
        if (lastThatFits)
            return;
        y += line.height;
    }
}

void QWWrapStyleLabel::follow()
{
    if (!isLink_)
        return;
    if (linkAction_)
        linkAction_(this);
    // The hover state is cleared after following, so the plain style returns until the pointer
    // enters again.
    isMouseIn_ = false;
    update();
}

void QWWrapStyleLabel::mousePressEvent(QMouseEvent *)
{
    follow();
}

void QWWrapStyleLabel::keyPressEvent(QKeyEvent *event)
{
    if (controls::isClickKey(event) || event->key() == Qt::Key_Return)
        follow();
    else
        QWidget::keyPressEvent(event);
}

void QWWrapStyleLabel::enterEvent(QEnterEvent *)
{
    if (!isLink_)
        return;
    isMouseIn_ = true;
    setCursor(Qt::PointingHandCursor);
    update();
}

void QWWrapStyleLabel::leaveEvent(QEvent *)
{
    if (!isLink_)
        return;
    isMouseIn_ = false;
    unsetCursor();
    update();
}
