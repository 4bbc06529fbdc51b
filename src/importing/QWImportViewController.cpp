/*
 * Draws the dimmed import progress overlay: a centred image, a "current / total" title, and a bar
 * with a stop button beside it, all laid out again on each resize. showProgressByOptions updates
 * all three from one status map, the stop button only posts a notification, and
 * removeFromSuperView hides the overlay and detaches it.
 */
#include "importing/QWImportViewController.h"

#include "controls/QWImageButton.h"
#include "controls/QWProgressIndicator.h"
#include "import/ImportKeys.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"

#include <QFileInfo>
#include <QPainter>

namespace {

constexpr int kImageSide = 168;
constexpr int kBarWidth = 260;
constexpr int kBarHeight = 15;
constexpr int kTitleHeight = 20;
constexpr int kStopGap = 8;

// The stop button's two looks side by side, drawn when the bundle has no
// picture for it: a light ring with a cross, brighter while pressed.
QImage drawnStopSprite()
{
    const int side = QWImportViewController::kStopButtonSize;
    // Two 15 px cells side by side make a 30 × 15 image; each ring is inset 1.5 px so that the 1.5
    // px pen stays inside its cell.
    QImage sprite(2 * side, side, QImage::Format_ARGB32_Premultiplied);
    sprite.fill(Qt::transparent);
    QPainter painter(&sprite);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int state = 0; state < 2; ++state) {
        const QRectF cell(state * side + 1.5, 1.5, side - 3, side - 3);
        painter.setPen(QPen(state == 0 ? QColor(200, 200, 200) : QColor(Qt::white), 1.5));
        painter.drawEllipse(cell);
        const QRectF cross = cell.adjusted(4, 4, -4, -4);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }
    return sprite;
}

QVariantMap stopButtonSetting()
{
    const int side = QWImportViewController::kStopButtonSize;
    const QString path
        = platform::Bundle::mainBundle().pathForResource(QStringLiteral("importing_stop"), QStringLiteral("png"));
    // A bundled picture is passed by its path and the drawn sprite as an image; rects "1" and "2"
    // cover the sprite's left and right cells.
    const QVariant image = QFileInfo::exists(path) ? QVariant(path) : QVariant(drawnStopSprite());
    return {{QStringLiteral("Image"), image}, {QStringLiteral("1"), QRectF(0, 0, side, side)},
        {QStringLiteral("2"), QRectF(side, 0, side, side)}};
}

} // namespace

QWImportViewController::QWImportViewController(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ImportView"));
    awakeFromNib();
}

void QWImportViewController::awakeFromNib()
{
    imageView_ = new QLabel(this);
    imageView_->setAlignment(Qt::AlignCenter);
    txtTitle_ = new QLabel(this);
    txtTitle_->setAlignment(Qt::AlignCenter);
    txtTitle_->setStyleSheet(QStringLiteral("color: white;"));
    progressParnetView_ = new QWidget(this);
    progress_ = new QWProgressIndicator(QRect(0, 0, kBarWidth, kBarHeight), progressParnetView_);
    const QRect bar = progress_->geometry();
    // With the bar at its given 260 px width, right() is 259, so the button starts at x 268, 8 px
    // past the bar's last pixel.
    stopButton_ = new QWImageButton(QRect(bar.right() + 1 + kStopGap, bar.y(), kStopButtonSize, kStopButtonSize),
        stopButtonSetting(), progressParnetView_);
    stopButton_->setAccessibleName(platform::localized(QStringLiteral("Stop Import")));
    stopButton_->setAction([this](QWImageButton *) { onStopImportClick(); });
    // The holder is 260 + 8 + 15 = 283 px wide and 15 px high, which fits the button because it is
    // as tall as the bar.
    progressParnetView_->resize(kBarWidth + kStopGap + kStopButtonSize, kBarHeight);
    layoutContent();
}

void QWImportViewController::layoutContent()
{
    const int centreX = width() / 2;
    // Stacks the image, title and bar centred vertically; a height of 600, for example, gives top
    // 188, the title at 362 and the bar at 389. max keeps a short view from pushing the content
    // above its top edge.
    const int top = std::max(0, (height() - kImageSide - kTitleHeight - kBarHeight - 20) / 2);
    imageView_->setGeometry(centreX - kImageSide / 2, top, kImageSide, kImageSide);
    txtTitle_->setGeometry(0, top + kImageSide + 6, width(), kTitleHeight);
    // The holder is centred on the bar's width alone, so the stop button sits to the right of
    // centre.
    progressParnetView_->move(centreX - kBarWidth / 2, txtTitle_->geometry().bottom() + 8);
}

void QWImportViewController::resizeEvent(QResizeEvent *)
{
    layoutContent();
}

void QWImportViewController::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fills the whole view with black at alpha 178 (0.7 × 255, truncated).
    painter.fillRect(rect(), QColor(0, 0, 0, int(0.7 * 255)));
}

void QWImportViewController::showProgressByOptions(const QVariantMap &status)
{
    const QImage image = status.value(importkey::image).value<QImage>();
    // A missing image clears the picture; any other image is fitted into a 168 px square with its
    // aspect kept, so 400 × 200 becomes 168 × 84.
    imageView_->setPixmap(image.isNull()
            ? QPixmap()
            : QPixmap::fromImage(image.scaled(kImageSide, kImageSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    const int current = status.value(importkey::currIndex).toInt();
    const int count = status.value(importkey::count).toInt();
    progress_->setDoAnimation(false);
    progress_->setMaxValue(count);
    progress_->setMinValue(0);
    progress_->setCurrentValue(current);
    txtTitle_->setText(QStringLiteral("%1 / %2").arg(current).arg(count));
}

void QWImportViewController::removeFromSuperView()
{
    progress_->hide();
    hide();
    // Without a parent, the old parent no longer owns the overlay or deletes it.
    setParent(nullptr);
}

void QWImportViewController::onStopImportClick()
{
    // Stops nothing itself; whatever observes the notification acts on it.
    platform::NotificationCenter::defaultCenter().post(kStopImportingNotification);
}
