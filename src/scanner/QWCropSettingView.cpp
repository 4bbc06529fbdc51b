/*
 * Builds the crop panel: one row of labelled width and height spin boxes, a Constrain check box,
 * and Cancel and Apply buttons, over a self-painted translucent rounded background. User edits
 * come out as the panel's own signals. setCropSize and setConstrain push values in with the
 * widgets' signals blocked, so updates from outside never echo back as edits.
 */
#include "scanner/QWCropSettingView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>

QWCropSettingView::QWCropSettingView(QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(tr("Cut"));
    setAutoFillBackground(false);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 8);
    // Makes one label and spin box pair. The label is the spin box's buddy, so its mnemonic moves
    // focus to the spin box.
    const auto field = [this, layout](const QString &label, const QString &name) {
        auto *text = new QLabel(label, this);
        text->setStyleSheet(QStringLiteral("color: white"));
        auto *spin = new QSpinBox(this);
        // Values the user types outside 1 to 100000 are clamped by the spin box.
        spin->setRange(1, 100000);
        // With keyboard tracking off, valueChanged fires on Enter or focus loss, not on each typed
        // digit.
        spin->setKeyboardTracking(false);
        spin->setAccessibleName(name);
        text->setBuddy(spin);
        layout->addWidget(text);
        layout->addWidget(spin);
        // Either box's change emits both current values.
        connect(spin, &QSpinBox::valueChanged, this, [this] { emit cropSizeEdited(cropSize()); });
        return spin;
    };
    width_ = field(tr("&Width:"), tr("Crop width"));
    height_ = field(tr("&Height:"), tr("Crop height"));
    constrain_ = new QCheckBox(tr("C&onstrain"), this);
    constrain_->setStyleSheet(QStringLiteral("color: white"));
    constrain_->setAccessibleName(tr("Keep the page's proportions"));
    connect(constrain_, &QCheckBox::toggled, this, &QWCropSettingView::constrainToggled);
    layout->addWidget(constrain_);
    layout->addStretch(1);
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setAccessibleName(tr("Cancel the cut"));
    connect(cancel_, &QPushButton::clicked, this, &QWCropSettingView::cancelClicked);
    layout->addWidget(cancel_);
    apply_ = new QPushButton(tr("Apply"), this);
    apply_->setAccessibleName(tr("Apply the cut"));
    apply_->setDefault(true);
    connect(apply_, &QPushButton::clicked, this, &QWCropSettingView::applyClicked);
    layout->addWidget(apply_);
}

void QWCropSettingView::setCropSize(const QSizeF &size)
{
    const QSignalBlocker blockWidth(width_);
    const QSignalBlocker blockHeight(height_);
    // The absolute value allows a crop rectangle dragged past its anchor, whose width or height is
    // negative. For example, -120.6 becomes 121.
    width_->setValue(int(std::lround(std::abs(size.width()))));
    height_->setValue(int(std::lround(std::abs(size.height()))));
}

QSizeF QWCropSettingView::cropSize() const
{
    return QSizeF(width_->value(), height_->value());
}

void QWCropSettingView::setConstrain(bool constrain)
{
    const QSignalBlocker blocker(constrain_);
    constrain_->setChecked(constrain);
}

void QWCropSettingView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the one-pixel border on pixel centres, so the widget's edge does
    // not clip it.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // Alpha 220 leaves the fill slightly translucent. Because auto-fill is off, whatever lies
    // behind shows outside the rounded corners.
    painter.fillPath(path, QColor(20, 20, 20, 220));
    painter.setPen(QColor(255, 255, 255, 60));
    painter.drawPath(path);
}
