#pragma once

#include "theme/ThemeImage.h"

#include <QPointF>
#include <QWidget>

#include <array>

// The veil laid over the document browser while files from outside are
// dragged over it: two drop zones (add a tag, make a new folder after the
// import) and a caption saying what a drop will do. The main window passes
// it every drag position and asks it at the drop which zone was under the
// pointer. Points and rectangles are in widget coordinates.
class QWImportDraggingView : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kNotFound = -1;
    static constexpr int kZoneTag = 0;
    static constexpr int kZoneNewFolder = 1;
    static constexpr int kZoneSide = 84;

    explicit QWImportDraggingView(const QRect &frame = {}, QWidget *parent = nullptr);

    // The zone's rectangle; every index above 0 gives zone 1's.
    QRectF dragIconByIndex(qint64 index) const;
    // The first zone containing the point, else kNotFound.
    qint64 dragIconByPoint(const QPointF &point) const;
    // Follows the pointer: redraws only when the point moved.
    void trackMousePoint(const QPointF &point);

    qint64 dragIconIndex() const { return dragIconIndex_; }
    bool isInTagOrCollection() const { return isInTagOrCollection_; }
    void setIsInTagOrCollection(bool inTagOrCollection);

    // What a drop does now, and the hint below it (which follows the
    // Command key at drawing time).
    QString captionText() const;
    static QString hintText(bool commandKeyDown);
    // The width of the box under the zones that holds the caption and hint.
    qreal captionBoxWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateAccessibleText();

    std::array<ThemeImage, 2> dragIcons_;
    std::array<ThemeImage, 2> dragIconsHighlight_;
    qint64 dragIconIndex_ = kNotFound;
    QPointF lastTrackPoint_;
    bool isInTagOrCollection_ = false;
};
