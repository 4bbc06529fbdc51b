/*
 * A pop-up that lists colour flags and returns the one picked. showLayerByLabelIndex lays out
 * rows_ with y upward from the bottom. layerWithPoint and paintEvent convert to widget coordinates
 * by flipping y against the height. trackForEvent runs a nested event loop until finish (a release
 * or Escape) or hideEvent quits it; result_ stays kNotFound unless finish set it. The hovered
 * row's image moves from kHiddenImageX to 0, so it slides into view.
 */
#include "browser/QWFlagPickerView.h"

#include "support/FlagConfig.h"
#include "support/Utilities.h"
#include "theme/QWThemeClass.h"
#include "theme/TextStyle.h"
#include "theme/ThemeImage.h"

#include <QEventLoop>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>

namespace {

// The seven colour flags in display order from the top, since the first row gets the highest
// upward y; flag 0, meaning no flag, is appended last by showLayerByLabelIndex.
constexpr int kColourOrder[] = {6, 7, 5, 2, 4, 3, 1};
constexpr double kNameX = 36;
// Room after the longest name, so that rounding never cuts its last letter.
constexpr double kNameEndMargin = 6;

} // namespace

QWFlagPickerView::QWFlagPickerView(QPointF origin, QWidget *parent)
    : QWidget(parent, Qt::Popup)
{
    // The measured width is rounded up so the widget is never narrower than the names it draws.
    setGeometry(QRectF(origin, QSizeF(std::ceil(maxWidth(this)), kHeight)).toRect());
    setMouseTracking(true);
}

QFont QWFlagPickerView::nameFont()
{
    return FontRegistry::font(QStringLiteral("OpenSans-Bold"), 12, 12);
}

double QWFlagPickerView::maxWidth(const QPaintDevice *device)
{
    const QFontMetricsF metrics = device ? QFontMetricsF(nameFont(), device) : QFontMetricsF(nameFont());
    double width = 0;
    // Measures flags 0 through 7, so the width fits every name the picker can show, including "no
    // flag".
    for (int flag = 0; flag <= 7; ++flag)
        width = std::max(width, metrics.horizontalAdvance(FlagNameForFlag(flag)) + kNameX + kNameEndMargin);
    return width;
}

void QWFlagPickerView::showLayerByLabelIndex(int labelIndex)
{
    rows_.clear();
    // With labelIndex 3, the six other colours get y = 140, 120, 100, 80, 60, 40 and no flag gets
    // 20, leaving the band 0–20 empty. A labelIndex that is no colour gives seven colours from 140
    // down to 20 and no flag at 0.
    double y = kHeight - kRowHeight;
    for (int flag : kColourOrder) {
        if (flag == labelIndex)
            continue;
        rows_.append({flag, y});
        y -= kRowHeight;
    }
    rows_.append({0, y});
    // Rows were rebuilt, so an old hover index could name a different row; it is reset before
    // repainting.
    hovered_ = -1;
    update();
}

const QWFlagPickerView::Row *QWFlagPickerView::layerWithPoint(QPointF point) const
{
    for (const Row &row : rows_) {
        // The x test is the same for every row, so a point left or right of the picker matches no
        // row.
        if (point.x() >= 0 && point.x() < width() && point.y() >= row.y && point.y() < row.y + kRowHeight)
            return &row;
    }
    return nullptr;
}

int QWFlagPickerView::trackForEvent(const QMouseEvent *)
{
    result_ = kNotFound;
    QEventLoop loop;
    loop_ = &loop;
    keepOnScreen();
    show();
    raise();
    setFocus();
    // Blocks here while events keep being delivered; finish or hideEvent quits the loop.
    loop.exec();
    // The loop is a local that dies when this call returns, so the pointer is cleared to keep
    // finish and hideEvent from using it afterwards.
    loop_ = nullptr;
    return result_;
}

// Opened beside a tab near the screen's edge, the list would run off it.
void QWFlagPickerView::keepOnScreen()
{
    const QScreen *screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect placed = geometry();
    placed.moveRight(std::min(placed.right(), area.right()));
    placed.moveBottom(std::min(placed.bottom(), area.bottom()));
    placed.moveLeft(std::max(placed.left(), area.left()));
    placed.moveTop(std::max(placed.top(), area.top()));
    setGeometry(placed);
}

QPointF QWFlagPickerView::pickerPoint(QPointF widgetPoint) const
{
    // Flips y: widget y 0 (the top) becomes picker y = height. With height 160, a widget y of 5
    // gives 155, inside the row at y 140.
    return {widgetPoint.x(), height() - widgetPoint.y()};
}

void QWFlagPickerView::hover(const Row *row)
{
    // The row pointer points into rows_, so its distance from the first element is its index.
    const int index = row ? int(row - rows_.constData()) : -1;
    if (index == hovered_)
        return;
    if (hovered_ >= 0)
        rows_[hovered_].imageX = kHiddenImageX;
    if (index >= 0)
        rows_[index].imageX = 0;
    hovered_ = index;
    update();
}

void QWFlagPickerView::finish(int result)
{
    result_ = result;
    if (loop_)
        loop_->quit();
    hide();
}

void QWFlagPickerView::mouseMoveEvent(QMouseEvent *event)
{
    hover(layerWithPoint(pickerPoint(event->position())));
}

void QWFlagPickerView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Row *row = layerWithPoint(pickerPoint(event->position()));
    finish(row ? row->flag : kNotFound);
}

void QWFlagPickerView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        finish(kNotFound);
}

void QWFlagPickerView::hideEvent(QHideEvent *event)
{
    // A pop-up closes itself on a click elsewhere or when the application
    // loses focus; that ends the choice without a flag.
    if (loop_)
        loop_->quit();
    QWidget::hideEvent(event);
}

void QWFlagPickerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QWThemeClass *flags = QWThemeClass::themeClassWithName(QStringLiteral("QWSectionItemViewFlag"));
    TextStyle style;
    style.font = nameFont();
    style.color = ColorFromHexString(QStringLiteral("6c6c6c"));
    for (const Row &row : rows_) {
        // Converts the row's upward y to a widget top: with height 160, the row at y 140 is drawn
        // from top 0.
        const double top = height() - row.y - kRowHeight;
        if (const ThemeImage image = flags ? flags->image(QString::number(row.flag)) : ThemeImage())
            image->draw(painter, QRectF(row.imageX, top, 32, kRowHeight));
        drawStyledText(painter, QRectF(kNameX, top, width() - kNameX, kRowHeight), FlagNameForFlag(row.flag), style);
    }
}
