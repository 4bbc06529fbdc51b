#pragma once

#include "platform/foundation/OperationQueue.h"

#include <QImage>
#include <QSizeF>

#include <memory>
#include <mutex>

// One page of a scanner window: its image (none for an empty page), the
// quarter turn it is shown with, and its thumbnail, which a worker makes.
class QWCGImageStoreObj {
public:
    explicit QWCGImageStoreObj(const QImage &image = {})
        : image_(image)
    {
    }

    QImage CGImage() const;
    void setCGImage(const QImage &image);
    double angle() const;
    void setAngle(double angle);
    QImage thumbImage() const;
    QSizeF actualSize() const;
    qint64 storeObjID() const { return storeObjID_; }
    void setStoreObjID(qint64 id) { storeObjID_ = id; }
    // Makes the thumbnail from the image and angle as they are now; false
    // when there is no image or no room for one.
    bool createThumbnail();

    // The thumbnail's longer side in pixels.
    static constexpr int kThumbSide = 148;
    // `image` turned by a quarter-turn `angle` and fitted to kThumbSide.
    static QImage thumbnailOf(const QImage &image, int angle);

private:
    mutable std::mutex mutex_;
    QImage image_;
    QImage thumbImage_;
    QSizeF actualSize_;
    double angle_ = 0;
    qint64 storeObjID_ = 0;
};

using QWPage = std::shared_ptr<QWCGImageStoreObj>;

// Makes one page's thumbnail on a worker and announces it with "UpdateThumb"
// on the main queue.
class QWCGImageStoreObjectThumbCreate : public platform::Operation {
public:
    static const QString kUpdateThumbNotification;

    explicit QWCGImageStoreObjectThumbCreate(QWPage page)
        : storeObj_(std::move(page))
    {
    }
    const QWPage &storeObj() const { return storeObj_; }

protected:
    void main() override;

private:
    QWPage storeObj_;
};
