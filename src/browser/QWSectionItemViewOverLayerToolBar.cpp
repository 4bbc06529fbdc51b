/*
 * Draws a translucent strip with three buttons across the bottom of an item tile;
 * QWSectionItemView creates it on hover and fades it away. A button press posts
 * kButtonClickNotification with the item data and the button's index, and does nothing once
 * itemData has been cleared. Mouse presses other than right presses stop at the strip, so they
 * never reach the item below.
 */
#include "browser/QWSectionItemViewOverLayerToolBar.h"

#include "controls/QWThemeImageButton.h"
#include "platform/foundation/NotificationCenter.h"
#include "theme/QWThemeClass.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

const QString QWSectionItemViewOverLayerToolBar::kButtonClickNotification
    = QStringLiteral("SectionItemViewButtonClick");

QWSectionItemViewOverLayerToolBar::QWSectionItemViewOverLayerToolBar(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    setGeometry(frame);
    setAccessibleName(tr("Document actions"));
    // Theme classes and names share their order with buttons_, so each index gives one button its
    // look, its name and its tooltip.
    const char *themeClasses[]
        = {"QWViewItemTopLayer_Info", "QWViewItemTopLayer_QuickLook", "QWViewItemTopLayer_ShowInFinder"};
    const QString names[] = {tr("Info"), tr("Quick Look"), tr("Show in File Manager")};
    for (int index = 0; index < 3; ++index) {
        auto *button = new QWThemeImageButton(QRect(0, 0, kButtonSide, kButtonSide), this);
        button->setThemeClass(QWThemeClass::themeClassWithName(QString::fromLatin1(themeClasses[index])));
        button->setAccessibleName(names[index]);
        button->setToolTip(names[index]);
        button->setupAction([this](QWThemeImageButton *sender) { onButtonAction(sender); });
        buttons_[index] = button;
    }
    layoutButtons();
}

QWSectionItemViewOverLayerToolBar::~QWSectionItemViewOverLayerToolBar() = default;

void QWSectionItemViewOverLayerToolBar::layoutButtons()
{
    // Three buttons 12 points apart, centred, 1 point above the bottom edge.
    const int x0 = int(std::lround((width() - 102) * 0.5));
    const int y = height() - 1 - kButtonSide;
    for (int index = 0; index < 3; ++index)
        buttons_[index]->move(x0 + index * kButtonStep, y);
}

void QWSectionItemViewOverLayerToolBar::removeFromSuperview()
{
    // The item is dropped first, so a click arriving before deletion posts nothing.
    itemData.reset();
    hide();
    setParent(nullptr);
    deleteLater();
}

void QWSectionItemViewOverLayerToolBar::resizeEvent(QResizeEvent *)
{
    layoutButtons();
}

void QWSectionItemViewOverLayerToolBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF area = rect();
    // A selected item's bar is inset 1 point at the left, right and bottom.
    if (isSelected)
        area.adjust(1, 0, -1, -1);
    // Rounded at the bottom corners only.
    const double radius = std::min(4.0, std::min(area.width(), area.height()) * 0.5);
    QPainterPath clip;
    clip.addRoundedRect(area, radius, radius);
    // The plain rectangle, 4 points short of the bottom, fills in the top corners under the
    // winding rule, so only the bottom corners stay round.
    clip.addRect(area.adjusted(0, 0, 0, -4));
    clip.setFillRule(Qt::WindingFill);
    painter.setClipPath(clip.simplified());
    // Black at alpha 77 of 255, about 30%, darkens the tile beneath the buttons.
    painter.fillRect(rect(), QColor(0, 0, 0, 77));
}

void QWSectionItemViewOverLayerToolBar::mousePressEvent(QMouseEvent *event)
{
    // A right press goes on to the grid, whose context menu covers the bar's
    // item as well; any other press stays here, off the item below.
    event->setAccepted(event->button() != Qt::RightButton);
}

void QWSectionItemViewOverLayerToolBar::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void QWSectionItemViewOverLayerToolBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void QWSectionItemViewOverLayerToolBar::onButtonAction(QWThemeImageButton *sender)
{
    if (!itemData)
        return;
    // Any sender that is not the QuickLook or ShowInFinder button counts as Info.
    const int index = sender == buttons_[QuickLook] ? QuickLook
        : sender == buttons_[ShowInFinder]          ? ShowInFinder
                                                    : Info;
    const QVariantMap info {
        {QStringLiteral("ItemData"), QVariant::fromValue(itemData)}, {QStringLiteral("ButtonIndex"), index}};
    platform::NotificationCenter::defaultCenter().post(kButtonClickNotification, info);
}
