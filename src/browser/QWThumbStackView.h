#pragma once

#include <QImage>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

// The short animation of files dropped on the drop overlay's tag zone: up
// to three thumbnails, framed like photographs and fanned out, fall from
// above into the middle of the view. Thumbnails are made off the interface
// thread; the view only shows them.
class QWThumbStackView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardWidth = 120;
    static constexpr int kCardHeight = 160;
    static constexpr int kThumbnailSide = 256;
    static constexpr int kMaxCards = 3;
    // Degrees each card after the first is turned by, alternately.
    static constexpr qreal kFanAngle = 15;

    // Makes the thumbnail of a file; replaced by tests.
    using ThumbnailMaker = std::function<QImage(const QString &path, const QSize &size)>;

    QWThumbStackView(
        const QStringList &filePaths, const QRect &frame, QWidget *parent = nullptr, ThumbnailMaker maker = {});

    const QStringList &filePaths() const { return filePaths_; }
    // The resting frame of the card at `index`, in this view.
    QRect layerRectByIndex(int index) const;
    // The cards shown so far, the upright one first.
    QList<QWidget *> cards() const { return cards_; }

signals:
    // The cards are in place and falling.
    void thumbnailsShown();

private:
    void showThumbnails(const QList<QImage> &thumbnails);

    QStringList filePaths_;
    QList<QWidget *> cards_;
};
