#pragma once

#include "controls/QWTokenAttachmentCell.h"

// One token of the search field: a chip skinned by its kind (text, tag,
// file type, author) with the token's text in white and a delete button at
// its right end.
class QWSTAttachmentCell : public QWTokenAttachmentCell {
public:
    explicit QWSTAttachmentCell(const QString &string, int cellType = 0);

    QString className() const override { return QStringLiteral("QWSTAttachmentCell"); }
    // 0 text, 1 tag, 2 file type, 3 author.
    int cellType() const { return cellType_; }

    // The chip's own size: the text (at most 160 points) and its caps.
    QSizeF chipSize() const;
    void drawWithFrame(QPainter &painter, const QRectF &frame) const override;
    QRectF buttonRectByCellFrame(const QRectF &frame) const override;

protected:
    TextStyle textStyle() const override;
    void drawThumb(QPainter &painter, qreal width) const override;

private:
    void drawChip(QPainter &painter, qreal left, qreal width, qreal top) const;

    int cellType_ = 0;
};
