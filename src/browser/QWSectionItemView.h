#pragma once

#include "browser/QWCollectionItemView.h"
#include "browser/QWItemData.h"

#include <QColor>

class QPainter;
class QWViewSizeManager;
struct TextStyle;

// The view the collection view places for one document: its thumbnail in a
// themed frame with title, rating, tags and colour label (icon mode), a row
// of columns (list mode), or the reduced look of a SafeBox file. It keeps
// the rectangles it last drew into for hit tests.
class QWSectionItemView : public QWCollectionItemView {
    Q_OBJECT

public:
    explicit QWSectionItemView(QWidget *parent = nullptr);
    ~QWSectionItemView() override;

    // Empties the queue of records waiting for thumbnails.
    static void clearImageQueue();
    // Frames drawn once per size and shared by all item views.
    static int cachedFrameCount();

    const QWItemDataPtr &itemData() const { return itemData_; }
    // A recycled view gives up its old record's place in the loader queue.
    void setItemData(const QWItemDataPtr &record);
    int itemIndex() const { return itemIndex_; }
    void setItemIndex(int index) { itemIndex_ = index; }
    bool isSafeBoxItem() const { return itemData_ && itemData_->isSafeBoxItem(); }

    // Copies the record's display values, picks the kind badge and queues
    // the thumbnail.
    void loadContent();
    void addResourceToQueue();

    void setSelected(bool selected) override;
    bool willSelectByPoint(const QPointF &point) const override;
    bool willSelectByRect(const QRectF &rect) const override;
    bool trackMouseEnterWithEvent(QMouseEvent *event) override;
    void mouseEntered(QMouseEvent *event) override;
    void mouseExited(QMouseEvent *event) override;

    // The document frame in icon mode (y upward).
    QRectF frameRect() const;
    QRectF actualFrameRect() const { return actualFrameRect_; }
    QRectF actualImageRect() const { return actualImageRect_; }
    QRectF actualTextRect() const { return actualTextRect_; }
    QRectF actualTagRect() const { return actualTagRect_; }
    QRectF actualRateRect() const { return actualRateRect_; }
    QString fileTypeStr() const { return fileTypeStr_; }
    QColor fileTypeColor() const { return fileTypeColor_; }
    bool isMouseIn() const { return isMouseIn_; }
    void setDragDropping(bool dropping);

    // Draws the item in its current look, recording where each part went;
    // the painter is in the view's own widget coordinates.
    void drawContent(QPainter &painter);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void pickBadge();
    void drawIconMode(QPainter &painter, bool safeBox);
    void drawListViewMode(QPainter &painter);
    void drawFrame(QPainter &painter, const QRectF &frame);
    void drawFlag(QPainter &painter, const QRectF &imageRect, const QRectF &clip);
    void drawThumbnail(QPainter &painter, const QRectF &rect);
    void drawRating(QPainter &painter, const QRectF &strip);
    void drawBadge(QPainter &painter, const QRectF &frame);
    void drawText(QPainter &painter, const QRectF &rect, const QString &text, const TextStyle &style);
    QString titleText() const;
    QString tagText() const;
    QRectF toWidget(const QRectF &rect) const;

    QWItemDataPtr itemData_;
    int itemIndex_ = 0;
    QWViewSizeManager &viewSizeManager_;
    bool isMouseIn_ = false;
    bool isDragDroping_ = false;
    QRectF actualFrameRect_;
    QRectF actualImageRect_;
    QRectF actualTextRect_;
    QRectF actualTagRect_;
    QRectF actualRateRect_;
    QColor fileTypeColor_;
    QString fileTypeStr_;
};
