/*
 * Draws a field of an optional icon and a one-line title over a hover background, and pops up the
 * menu its delegate makes when it is left-clicked or gets a click key, Return or Down. The
 * background shows while the pointer is inside, while focus came from the keyboard, or while the
 * field's own menu is open, and only if hover is enabled and the widget is enabled. The enter,
 * leave, focus and menu-hide handlers each set their flag and repaint. The menu deletes itself
 * once closed, so openMenu_ turns null again.
 */
#include "inspector/QWDBFolderEditor.h"

#include "platform/foundation/Bundle.h"
#include "support/ImageUtilities.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <array>
#include <cmath>

namespace {

// The hover background's left cap, middle and right cap.
const std::array<ThemeImage, 3> &hoverPieces()
{
    // Cut once on first use and shared by every editor: a 15-point cap, a 2-point middle meant to
    // be stretched, and a 15-point cap, each 23 high, taken from the plain and double-resolution
    // sheets.
    static const std::array<ThemeImage, 3> pieces = [] {
        const ThemeSheet sheet {CGImageFromBundle(QStringLiteral("property_view_button_popup_bg.png")),
            CGImageFromBundle(QStringLiteral("property_view_button_popup_bg@2x.png")), {}};
        return std::array<ThemeImage, 3> {cutThemeImage(sheet, QRectF(0, 0, 15, 23)),
            cutThemeImage(sheet, QRectF(15, 0, 2, 23)), cutThemeImage(sheet, QRectF(17, 0, 15, 23))};
    }();
    return pieces;
}

} // namespace

QWDBFolderEditor::QWDBFolderEditor(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    controls::installAccessibility();
    if (frame.isValid())
        setGeometry(frame);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    textStyle_.font = FontRegistry::font(QString(), 12, 12);
    textStyle_.color = QColor(90, 90, 90);
}

void QWDBFolderEditor::setTitle(const QString &title)
{
    title_ = title;
    // The text box is the field's width less 15 and one line of the style's font high; it is
    // measured only here, so a later resize or setTextStyle leaves it as it was until the next
    // non-empty title.
    if (!title.isEmpty())
        textSize_ = QSizeF(width() - 15, QFontMetricsF(textStyle_.font).height());
    setAccessibleName(title);
    update();
}

void QWDBFolderEditor::setIcon(const QImage &icon)
{
    icon_ = icon;
    update();
}

void QWDBFolderEditor::setHoverEnabled(bool enabled)
{
    hoverEnabled_ = enabled;
    update();
}

void QWDBFolderEditor::setTextStyle(const TextStyle &style)
{
    textStyle_ = style;
    update();
}

qreal QWDBFolderEditor::titleX() const
{
    // The title starts 4 points in without an icon and 8 points past the icon's width with one: a
    // 16-wide icon, drawn from x 4, puts the title at 24.
    return icon_.isNull() ? 4 : icon_.deviceIndependentSize().width() + 8;
}

void QWDBFolderEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Hover, keyboard focus and an open menu each light the field, but only while hover is enabled
    // and the widget is enabled.
    if ((isMouseIn_ || keyboardFocus_ || (openMenu_ && openMenu_->isVisible())) && hoverEnabled_ && isEnabled())
        drawHoverBackground(painter);
    if (!icon_.isNull()) {
        const QSizeF size = icon_.deviceIndependentSize();
        // The icon is centred vertically, then moved by the offset; its x is the offset's width
        // plus 4.
        const qreal y = std::round((height() - size.height()) / 2) + iconOffSet_.height();
        painter.drawImage(QRectF(QPointF(iconOffSet_.width() + 4, y), size), icon_);
    }
    if (!title_.isEmpty()) {
        const qreal y = std::round((height() - textSize_.height()) / 2);
        drawStyledText(painter, QRectF(QPointF(titleX(), y), textSize_), title_, textStyle_);
    }
}

void QWDBFolderEditor::setHoverColours(const QColor &fill, const QColor &edge)
{
    hoverFill_ = fill;
    hoverEdge_ = edge;
    update();
}

void QWDBFolderEditor::drawHoverBackground(QPainter &painter) const
{
    const qreal w = width();
    // With no fill colour set, the picture is drawn as two caps with the middle stretched between
    // them: a 100-wide field gets a 70-wide middle from x 15.
    if (!hoverFill_.isValid()) {
        controls::drawImage(painter, hoverPieces()[0], QRectF(0, 0, 15, 23));
        controls::drawImage(painter, hoverPieces()[1], QRectF(15, 0, w - 30, 23));
        controls::drawImage(painter, hoverPieces()[2], QRectF(w - 15, 0, 15, 23));
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(hoverEdge_, 1));
    painter.setBrush(hoverFill_);
    // The half-point inset keeps the one-point edge on whole pixels, and a radius of 11 on a
    // 22-high box makes fully round ends.
    painter.drawRoundedRect(QRectF(0.5, 0.5, w - 1, 22), 11, 11);
    painter.restore();
}

QPoint QWDBFolderEditor::menuPosition() const
{
    return mapToGlobal(QPoint(0, height() + 3));
}

void QWDBFolderEditor::popMenu()
{
    QMenu *menu = delegate() ? delegate()->folderEditorPopMenu(this) : nullptr;
    if (!menu)
        return;
    // Deleted when closed, which also clears openMenu_, since that is a QPointer.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(FontRegistry::font(QString(), 12, 12));
    openMenu_ = menu;
    // The menu holds the pointer while it is open: the field hears of no
    // leave, so it looks where the pointer is once the menu is gone.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        isMouseIn_ = rect().contains(mapFromGlobal(QCursor::pos()));
        update();
    });
    // Repaints before the popup so the background stays lit while the menu is open.
    update();
    menu->popup(menuPosition());
}

void QWDBFolderEditor::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        popMenu();
}

void QWDBFolderEditor::keyPressEvent(QKeyEvent *event)
{
    if (controls::isClickKey(event) || event->key() == Qt::Key_Return || event->key() == Qt::Key_Down)
        popMenu();
    else
        QWidget::keyPressEvent(event);
}

// Only focus reached by the keyboard shows, as the hover background: a
// click's focus would keep the field lit once its menu is done.
void QWDBFolderEditor::focusInEvent(QFocusEvent *event)
{
    const Qt::FocusReason reason = event->reason();
    keyboardFocus_
        = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    update();
}

void QWDBFolderEditor::focusOutEvent(QFocusEvent *)
{
    keyboardFocus_ = false;
    update();
}

void QWDBFolderEditor::enterEvent(QEnterEvent *)
{
    isMouseIn_ = true;
    update();
}

void QWDBFolderEditor::leaveEvent(QEvent *)
{
    isMouseIn_ = false;
    update();
}
