#pragma once

#include "theme/TextStyle.h"
#include "theme/ThemeImage.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <memory>

class QPainter;

// Draws one token of a token editor and tells its size; the base cell is
// the plain look used when the editor's owner names no cell of its own.
class QWTokenAttachmentCell {
public:
    static constexpr qreal kHeight = 20;
    static constexpr qreal kMaximumTextWidth = 160;

    explicit QWTokenAttachmentCell(const QString &string = {});
    virtual ~QWTokenAttachmentCell() = default;

    // The name a copied token carries as its type; one per cell class.
    virtual QString className() const { return QStringLiteral("QWTokenAttachmentCell"); }

    QString stringValue() const { return string_; }
    virtual void setStringValue(const QString &string) { string_ = string; }
    bool isHighlight() const { return isHighlight_; }
    void setIsHighlight(bool highlight) { isHighlight_ = highlight; }
    // The delete button is held down with the pointer inside it.
    bool isButtonDeleteDown() const { return isButtonDeleteDown_; }
    void setIsButtonDeleteDown(bool down) { isButtonDeleteDown_ = down; }

    QSizeF cellSize() const;
    virtual void drawWithFrame(QPainter &painter, const QRectF &frame) const;
    // The token as dragged: its own size, in the look it has now.
    QImage thumbImage(qreal devicePixelRatio = 1.0) const;
    // The delete button in a cell drawn in `frame`; empty for cells without one.
    virtual QRectF buttonRectByCellFrame(const QRectF &frame) const;

protected:
    virtual TextStyle textStyle() const;
    // Draws the token into an image-sized frame at the origin.
    virtual void drawThumb(QPainter &painter, qreal width) const;

private:
    QString string_;
    bool isHighlight_ = false;
    bool isButtonDeleteDown_ = false;
};

// The nine pieces of a skinned capsule: three rows (normal, hover, button
// pressed) of a left cap, a stretched middle and a right piece with the
// delete button.
struct TokenSkin {
    QString imageName;
    qreal rowHeight = 20;
    qreal capsuleTop = 0;
    qreal buttonTop = 3;
    QColor shadowColor;
    QPointF shadowOffset;
    std::array<std::array<ThemeImage, 3>, 3> pieces;
};

// A capsule cut from a skin image, with a delete button at its right end.
class QWTokenSkinnedAttachmentCell : public QWTokenAttachmentCell {
public:
    using QWTokenAttachmentCell::QWTokenAttachmentCell;

    void drawWithFrame(QPainter &painter, const QRectF &frame) const override;
    QRectF buttonRectByCellFrame(const QRectF &frame) const override;

protected:
    virtual const TokenSkin &skin() const = 0;
    TextStyle textStyle() const override;
    void drawThumb(QPainter &painter, qreal width) const override;
    // The row the cell draws now: 0 normal, 1 hover, 2 button pressed.
    int row() const;
    void drawPieces(QPainter &painter, int row, qreal left, qreal width, qreal bottom) const;
};

// A tag token.
class QWTokenTagAttachmentCell : public QWTokenSkinnedAttachmentCell {
public:
    using QWTokenSkinnedAttachmentCell::QWTokenSkinnedAttachmentCell;
    QString className() const override { return QStringLiteral("QWTokenTagAttachmentCell"); }

protected:
    const TokenSkin &skin() const override;
};

// An author token.
class QWTokenAuthorAttachmentCell : public QWTokenSkinnedAttachmentCell {
public:
    using QWTokenSkinnedAttachmentCell::QWTokenSkinnedAttachmentCell;
    QString className() const override { return QStringLiteral("QWTokenAuthorAttachmentCell"); }

protected:
    const TokenSkin &skin() const override;
};

// A word of a smart folder's content rule.
class QWTokenContentAttachmentCell : public QWTokenSkinnedAttachmentCell {
public:
    using QWTokenSkinnedAttachmentCell::QWTokenSkinnedAttachmentCell;
    QString className() const override { return QStringLiteral("QWTokenContentAttachmentCell"); }

protected:
    const TokenSkin &skin() const override;
    void drawThumb(QPainter &painter, qreal width) const override;
};

namespace tokencells {
// A new empty cell of a copied token's type; null for a type no cell has.
std::unique_ptr<QWTokenAttachmentCell> cellForClassName(const QString &className);
} // namespace tokencells
