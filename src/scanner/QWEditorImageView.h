#pragma once

#include "scanner/EditorGeometry.h"
#include "scanner/QWImageCropObj.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <memory>
#include <optional>
#include <tuple>

class QPushButton;

// The page editor: shows one page fitted and centred, turns it by quarter
// turns, crops it through a rectangle with handles, and takes dropped image
// files. Without a page it shows a drop prompt and a "Scanner" button.
class QWEditorImageView : public QWidget {
    Q_OBJECT
public:
    static const QString kAddFromScannerNotification;

    explicit QWEditorImageView(QWidget *parent = nullptr);
    ~QWEditorImageView() override;

    QImage sourceImage() const { return sourceImage_; }
    // Shows `image` (null: the drop prompt) unturned, fitted, out of crop mode.
    void setSourceImage(const QImage &image);
    QSizeF sourceImageSize() const { return sourceImageSize_; }
    void setSourceImageSize(const QSizeF &size) { sourceImageSize_ = size; }
    double sourceImageScale() const { return sourceImageScale_; }
    float angle() const { return angle_; }
    void setAngle(float angle);
    // A quarter turn counter-clockwise, reported with angleChanged.
    void rotation();
    void adjustToFit();
    double displayScale() const;
    float scale() const { return float(placement_.scale); }
    void setScale(float scale);
    editorgeometry::Placement placement() const { return placement_; }

    bool isCropMode() const { return isCropMode_; }
    void setIsCropMode(bool cropMode);
    void beginCrop();
    void endCrop();
    QSizeF cropSize() const;
    void setCropSize(const QSizeF &size);
    bool isConstrain() const { return isConstrain_; }
    void setIsConstrain(bool constrain);
    QWImageCropObj *cropObj() const { return cropObj_.get(); }
    void setCropObj(std::unique_ptr<QWImageCropObj> cropObj);
    // The page under the crop rectangle as shown; null outside crop mode.
    // Ends crop mode.
    QImage crop();
    QImage cropFromSourceImage(const QImage &image);

    qint64 editorImageID() const { return editorImageID_; }
    void setEditorImageID(qint64 id) { editorImageID_ = id; }
    QPushButton *scannerButton() const { return btnAddFromScanner_; }
    // A point of the view's y-up coordinates in the widget's, and back.
    QPointF toWidget(const QPointF &point) const;
    QPointF fromWidget(const QPointF &point) const;

signals:
    void editorImageViewHandleRecvImagePath(const QStringList &paths);
    void editorImageViewHandleRecvReplaceImagePath(const QString &path);
    void editorImageViewCropHandler();
    void editorImageViewCropCancel();
    void editorImageViewCropSizeChange(const QSizeF &size);
    void editorImageAngleChange(qint64 id, float angle);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void onAddFromScanner();
    void beginDrag(const QPointF &point);
    void drawImage(QPainter &painter);
    void drawEmpty(QPainter &painter);
    void drawDropFrame(QPainter &painter);
    const QPixmap &shownPixmap();
    QRectF toWidget(const QRectF &rect) const;

    QImage sourceImage_;
    QSizeF sourceImageSize_;
    double sourceImageScale_ = 1;
    editorgeometry::Placement placement_;
    float angle_ = 0;
    bool isCropMode_ = false;
    bool isConstrain_ = true;
    std::unique_ptr<QWImageCropObj> cropObj_;
    int mouseDownPointIndex_ = -1;
    QPointF firstMouseDownPoint_;
    QRectF drawSelectRect_;
    bool isMouseDownInCropRect_ = true;
    qint64 editorImageID_ = -1;
    bool isDragging_ = false;
    QPushButton *btnAddFromScanner_ = nullptr;
    // The page turned and scaled as shown, made once per change.
    QPixmap shown_;
    std::optional<std::tuple<qint64, int, double, double>> shownKey_;
};
