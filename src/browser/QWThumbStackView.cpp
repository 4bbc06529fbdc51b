/*
 * Runs the falling-thumbnail animation. The constructor keeps at most kMaxCards paths and makes
 * their thumbnails on a global dispatch queue. It hands the images back through a callback tied to
 * the view, which calls showThumbnails. showThumbnails makes one ThumbCard per image and places it
 * above the view in its resting column. It then animates each card's position and scale down to
 * rest, each later card falling for longer.
 */
#include "browser/QWThumbStackView.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Tied.h"
#include "support/Categories.h"

#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include <cmath>

namespace {

constexpr int kBorder = 3;
constexpr qreal kCornerRadius = 5;
constexpr int kShadow = 3;
constexpr int kRestingBottom = 100;
constexpr int kFallBaseMilliseconds = 600;
constexpr int kFallStepMilliseconds = 100;
constexpr qreal kStartScale = 1.6;

// One framed, turned thumbnail; its scale is animated as it falls.
class ThumbCard : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal scale READ scale WRITE setScale)
public:
    ThumbCard(const QImage &thumbnail, qreal angle, QWidget *parent)
        : QWidget(parent)
        , thumbnail_(thumbnail)
        , angle_(angle)
    {
        // The card lets clicks pass through to whatever lies under the view, as the view itself
        // does.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    qreal scale() const { return scale_; }
    void setScale(qreal scale)
    {
        scale_ = scale;
        // Each step of the scale animation calls this, so the card repaints at the new size.
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Drawing around the widget's centre lets the rotation and scale turn and shrink the card
        // in place.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(angle_);
        painter.scale(scale_, scale_);
        const QRectF card(-QWThumbStackView::kCardWidth / 2.0, -QWThumbStackView::kCardHeight / 2.0,
            QWThumbStackView::kCardWidth, QWThumbStackView::kCardHeight);
        QPainterPath frame;
        frame.addRoundedRect(card, kCornerRadius, kCornerRadius);
        // The shadow is the frame moved 1.5 down and filled first, so the white frame covers all
        // of it but a thin lower edge.
        painter.fillPath(frame.translated(0, kShadow / 2.0), QColor(0, 0, 0, 90));
        painter.fillPath(frame, Qt::white);
        // Clipping to the rounded frame keeps the picture inside its corners.
        painter.setClipPath(frame);
        const QRectF inner = card.adjusted(kBorder, kBorder, -kBorder, -kBorder);
        if (!thumbnail_.isNull()) {
            // A 256×256 thumbnail fitted into the 114×154 inner area becomes 114×114, centred with
            // 20 of white above and below.
            const QSizeF fitted = QSizeF(thumbnail_.size()).scaled(inner.size(), Qt::KeepAspectRatio);
            painter.drawImage(
                QRectF(inner.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), thumbnail_);
        }
    }

private:
    QImage thumbnail_;
    qreal angle_;
    qreal scale_ = 1;
};

// Card 0 is upright, card 1 turns by +15 degrees, card 2 by −15, and any other index is upright.
qreal angleOfCard(int index)
{
    if (index == 1)
        return QWThumbStackView::kFanAngle;
    if (index == 2)
        return -QWThumbStackView::kFanAngle;
    return 0;
}

// A card's widget is large enough for the turned, enlarged frame.
QSize cardWidgetSize()
{
    // The side must hold the card's diagonal at the start scale: hypot(120, 160) = 200, times 1.6
    // gives a 320×320 widget.
    const int side
        = int(std::ceil(std::hypot(QWThumbStackView::kCardWidth, QWThumbStackView::kCardHeight) * kStartScale));
    return {side, side};
}

} // namespace

QWThumbStackView::QWThumbStackView(
    const QStringList &filePaths, const QRect &frame, QWidget *parent, ThumbnailMaker maker)
    : QWidget(parent)
    , filePaths_(filePaths.mid(0, kMaxCards))
{
    setObjectName(QStringLiteral("thumbStackView"));
    setGeometry(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    if (!maker)
        maker = [](const QString &path, const QSize &size) {
            return imageWithPreviewOfFileAtPathOfSizeAsIcon(path, size, false);
        };
    // A view gone meanwhile is never touched.
    const auto show
        = platform::tiedFromWorker(this, [this](const QList<QImage> &thumbnails) { showThumbnails(thumbnails); });
    platform::dispatch::async(platform::dispatch::globalQueue(), [show, paths = filePaths_, maker = std::move(maker)] {
        QList<QImage> thumbnails;
        for (const QString &path : paths)
            thumbnails.append(maker(path, QSize(kThumbnailSide, kThumbnailSide)));
        show(thumbnails);
    });
}

QRect QWThumbStackView::layerRectByIndex(int index) const
{
    // In a view 600 wide, the middle card's left edge is 300 − 60 = 240, card 1's is 200 and card
    // 2's is 280. All rest 100 above the bottom.
    int x = int(std::lround(width() / 2.0)) - kCardWidth / 2;
    if (index == 2)
        x += 40;
    else if (index == 1)
        x -= 40;
    return {x, height() - kRestingBottom - kCardHeight, kCardWidth, kCardHeight};
}

void QWThumbStackView::showThumbnails(const QList<QImage> &thumbnails)
{
    const QSize widgetSize = cardWidgetSize();
    for (int index = 0; index < thumbnails.size(); ++index) {
        auto *card = new ThumbCard(thumbnails.at(index), angleOfCard(index), this);
        const QRect rest = layerRectByIndex(index);
        const QPoint restingTopLeft = rest.center() - QPoint(widgetSize.width() / 2, widgetSize.height() / 2);
        // Each card starts one widget height above the top edge in its own column, so it falls
        // straight down.
        const QPoint startTopLeft(restingTopLeft.x(), -widgetSize.height());
        card->setGeometry(QRect(startTopLeft, widgetSize));
        card->setScale(kStartScale);
        card->show();
        cards_.append(card);
        // Durations are 600, 700 and 800 ms, so the cards land one after another.
        const int duration = kFallBaseMilliseconds + index * kFallStepMilliseconds;
        // Parenting the animations to the card deletes them with it.
        auto *move = new QPropertyAnimation(card, "pos", card);
        move->setDuration(duration);
        move->setStartValue(startTopLeft);
        move->setEndValue(restingTopLeft);
        move->start();
        auto *scale = new QPropertyAnimation(card, "scale", card);
        scale->setDuration(duration);
        scale->setStartValue(kStartScale);
        scale->setEndValue(1.0);
        scale->start();
    }
    // The upright card lies on top of the turned ones.
    if (!cards_.isEmpty())
        cards_.first()->raise();
    emit thumbnailsShown();
}

#include "QWThumbStackView.moc"
