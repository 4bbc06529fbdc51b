#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QWCollectionView;

// The item zoom of the document view: a new scale reloads the view keeping
// its selection, and the thumbnails are made again once, 0.3 s after the
// last step. A step that leaves the scale as it was does nothing.
class ZoomStep : public QObject {
    Q_OBJECT
public:
    static constexpr double kStep = 10;
    static constexpr int kThumbnailDelayMilliseconds = 300;

    ZoomStep(QWCollectionView *view, QObject *parent = nullptr);

    // The shown items are marked for new thumbnails by this.
    void setMarkItemsForReload(std::function<void()> mark) { markItems_ = std::move(mark); }

    // True when the scale changed.
    bool menuZoomInClick() { return setScale(currentScale() + kStep); }
    bool menuZoomOutClick() { return setScale(currentScale() - kStep); }
    bool setScale(double scale);
    double currentScale() const;
    bool thumbnailUpdatePending() const { return updateThumbTimer_.isActive(); }

signals:
    void scaleChanged(double scale);

private:
    void onUpdateThumbTimer();

    QPointer<QWCollectionView> view_;
    QTimer updateThumbTimer_;
    std::function<void()> markItems_;
};
