/*
 * Draws how full the SafeBox is as a row of kMaximum rounded cells: the first value_ take the
 * palette's highlight and the rest a faint window-text colour. setValue keeps value_ in range,
 * updates the accessible description and schedules a repaint.
 */
#include "safebox/SafeBoxLevelIndicator.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr qreal kGap = 2;
// The last cells turn from the highlight to a warning as the SafeBox fills.
constexpr int kWarningFrom = 8;

} // namespace

SafeBoxLevelIndicator::SafeBoxLevelIndicator(QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(tr("SafeBox usage"));
    setValue(1);
}

void SafeBoxLevelIndicator::setValue(int value)
{
    value_ = std::clamp(value, 1, kMaximum);
    setAccessibleDescription(tr("%1 of %2").arg(value_).arg(kMaximum));
    update();
}

QSize SafeBoxLevelIndicator::sizeHint() const
{
    return {170, 14};
}

void SafeBoxLevelIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With the 170-point width hint, each cell is (170 − 2·9)/10 = 15.2 points wide.
    const qreal cell = (width() - kGap * (kMaximum - 1)) / kMaximum;
    const QColor lit = palette().color(QPalette::Highlight);
    const QColor warning(0xE0, 0x5A, 0x47);
    QColor unlit = palette().color(QPalette::WindowText);
    unlit.setAlphaF(0.18);
    for (int i = 0; i < kMaximum; ++i) {
        const QRectF rect(i * (cell + kGap), 0.5, cell, height() - 1.0);
        const bool on = i < value_;
        painter.setPen(Qt::NoPen);
        // At value 9, cells 8 and 9 (i = 7, 8) take the warning; below value 8, no cell does.
        painter.setBrush(on ? (i + 1 >= kWarningFrom && value_ >= kWarningFrom ? warning : lit) : unlit);
        painter.drawRoundedRect(rect, 2, 2);
    }
}
