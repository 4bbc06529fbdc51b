/*
 * Holds one scanned page's image, its turn angle and its thumbnail behind one mutex, and builds
 * the thumbnail on a worker. The thumb-create operation calls createThumbnail, which reads the
 * image and angle through the locking getters. It then scales and turns them with no lock held,
 * and stores the thumbnail and its size under the lock again. Only when that succeeds does the
 * operation post the update notification on the main queue.
 */
#include "scanner/QWCGImageStoreObj.h"

#include "platform/foundation/NotificationCenter.h"
#include "support/ImageUtilities.h"

#include <QPainter>

const QString QWCGImageStoreObjectThumbCreate::kUpdateThumbNotification = QStringLiteral("UpdateThumb");

QImage QWCGImageStoreObj::CGImage() const
{
    std::lock_guard lock(mutex_);
    return image_;
}

void QWCGImageStoreObj::setCGImage(const QImage &image)
{
    std::lock_guard lock(mutex_);
    image_ = image;
}

double QWCGImageStoreObj::angle() const
{
    std::lock_guard lock(mutex_);
    return angle_;
}

void QWCGImageStoreObj::setAngle(double angle)
{
    std::lock_guard lock(mutex_);
    angle_ = angle;
}

QImage QWCGImageStoreObj::thumbImage() const
{
    std::lock_guard lock(mutex_);
    return thumbImage_;
}

QSizeF QWCGImageStoreObj::actualSize() const
{
    std::lock_guard lock(mutex_);
    return actualSize_;
}

// Quarter turns of 90 or 270 swap the sides. Example: a 1000×2000 image at 90 gives w=2000,
// h=1000, r=2 and a 148×74 target. The source is scaled to the transposed 74×148 and turned into
// 148×74.
QImage QWCGImageStoreObj::thumbnailOf(const QImage &image, int angle)
{
    if (image.isNull())
        return {};
    const bool swaps = angle == 90 || angle == 270;
    const double w = swaps ? image.height() : image.width();
    const double h = swaps ? image.width() : image.height();
    const double r = w / h;
    const QSizeF size = w >= h ? QSizeF(kThumbSide, kThumbSide / r) : QSizeF(r * kThumbSide, kThumbSide);
    // The max with 1.0 keeps each side at least one pixel for extreme aspects, where, for example,
    // 148/400 would round to 0.
    std::unique_ptr<BitmapContext> context
        = CreateBitmapContext(std::max(1.0, std::round(size.width())), std::max(1.0, std::round(size.height())));
    if (!context)
        return {};
    // Scale first, then turn: the turned page never exists at full size.
    const QSize scaledSource = swaps ? context->image().size().transposed() : context->image().size();
    const QImage small = image.scaled(scaledSource, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&context->image());
    // Angles that are multiples of 360 skip the transform. Other angles turn by the negated angle.
    painter.drawImage(0, 0, angle % 360 ? small.transformed(QTransform().rotate(-angle)) : small);
    painter.end();
    return context->image().copy();
}

bool QWCGImageStoreObj::createThumbnail()
{
    const QImage image = CGImage();
    const int a = int(angle());
    const QImage thumb = thumbnailOf(image, a);
    if (thumb.isNull())
        return false;
    std::lock_guard lock(mutex_);
    thumbImage_ = thumb;
    actualSize_ = thumb.size();
    return true;
}

void QWCGImageStoreObjectThumbCreate::main()
{
    // Cancellation is checked only before the work starts. Nothing is posted when no thumbnail
    // could be made.
    if (isCancelled() || !storeObj_->createThumbnail())
        return;
    // The payload is the page's address as an integer and carries no ownership.
    platform::NotificationCenter::defaultCenter().postOnMainQueue(
        kUpdateThumbNotification, QVariant::fromValue(quintptr(storeObj_.get())));
}
