/*
 * Draws the tokens of a token editor and reports their size. The base cell fills a red rectangle
 * and draws black 12-point text. Skinned cells draw a capsule from a left cap, a stretched middle
 * and a right piece, with white shadowed text. Those nine pieces (three rows of three) are cut
 * from a bundle image and its @2x companion. Each skinned subclass keeps its skin in a
 * function-local static, which is built on the first call to skin(). `thumbImage` renders
 * `drawThumb` into a transparent image of `cellSize()`, and `cellForClassName` maps a copied
 * token's type name to a new empty cell.
 */
#include "controls/QWTokenAttachmentCell.h"

#include "controls/ControlSupport.h"
#include "support/ImageUtilities.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace {

// The pieces' columns in every skin image: left cap, middle, right piece.
constexpr std::array<std::pair<qreal, qreal>, 3> kColumns {{{0, 6}, {6, 2}, {8, 21}}};
// These widths must match the first and last entries of kColumns. drawPieces stretches the middle
// to the frame width minus 27 (6 + 21).
constexpr qreal kCapWidth = 6;
constexpr qreal kRightWidth = 21;

QFont cellFont()
{
    return FontRegistry::font(QString(), 11, 11);
}

qreal textWidth(const QString &text, const QFont &font)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

// Cut once per process: the image is read and dropped again at first use.
TokenSkin loadSkin(const QString &imageName, qreal rowHeight, qreal capsuleTop, qreal buttonTop,
    const QColor &shadowColor, const QPointF &shadowOffset)
{
    // The pieces start empty and are filled by the loop below.
    TokenSkin skin {imageName, rowHeight, capsuleTop, buttonTop, shadowColor, shadowOffset, {}};
    const ThemeSheet sheet {CGImageFromBundle(imageName + QStringLiteral(".png")),
        CGImageFromBundle(imageName + QStringLiteral("@2x.png")), {}};
    // Row r is cut at y = r × rowHeight. With the tag skin's rowHeight of 20, the normal, hover
    // and pressed rows start at 0, 20 and 40.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            const auto [x, width] = kColumns[size_t(column)];
            skin.pieces[size_t(row)][size_t(column)]
                = cutThemeImage(sheet, QRectF(x, row * rowHeight, width, rowHeight));
        }
    return skin;
}

} // namespace

// ---- Base cell --------------------------------------------------------------

QWTokenAttachmentCell::QWTokenAttachmentCell(const QString &string)
    : string_(string)
{
}

TextStyle QWTokenAttachmentCell::textStyle() const
{
    TextStyle style;
    style.font = FontRegistry::font(QString(), 12, 12);
    style.color = Qt::black;
    return style;
}

QSizeF QWTokenAttachmentCell::cellSize() const
{
    // textStyle() is virtual, so skinned cells measure with their 11-point font. Example: text 200
    // wide is capped at 160 and gives a width of 193; text 50.4 wide gives 83. The 33 leaves room
    // for the insets, padding and delete button.
    const qreal width = std::min(kMaximumTextWidth, textWidth(string_, textStyle().font));
    return QSizeF(qRound(width + 33), kHeight);
}

void QWTokenAttachmentCell::drawWithFrame(QPainter &painter, const QRectF &frame) const
{
    // The red fill and text sit 2 points inside the frame at the sides and 1 point at the top and
    // bottom.
    const QRectF inset = frame.adjusted(2, 1, -2, -1);
    painter.fillRect(inset, Qt::red);
    drawStyledText(painter, inset, string_, textStyle());
}

QImage QWTokenAttachmentCell::thumbImage(qreal devicePixelRatio) const
{
    const QSizeF size = cellSize();
    // The pixel size is scaled while painting stays in points. Example: an 83 × 20 cell at ratio 2
    // becomes a 166 × 40 image.
    QImage image((size * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawThumb(painter, size.width());
    return image;
}

void QWTokenAttachmentCell::drawThumb(QPainter &painter, qreal width) const
{
    // The fill spans x 3 to width − 3. The text starts at 9 and stops 22 points short of the right
    // edge.
    painter.fillRect(QRectF(3, 0, width - 6, kHeight), Qt::red);
    drawStyledText(painter, QRectF(9, 0, width - 31, kHeight), string_, textStyle());
}

QRectF QWTokenAttachmentCell::buttonRectByCellFrame(const QRectF &) const
{
    // The base cell has no delete button, so hit tests against this rectangle never succeed.
    return {};
}

// ---- Skinned cells ----------------------------------------------------------

TextStyle QWTokenSkinnedAttachmentCell::textStyle() const
{
    TextStyle style;
    style.font = cellFont();
    style.color = Qt::white;
    style.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    style.elideMode = Qt::ElideRight;
    style.shadowColor = skin().shadowColor;
    style.shadowOffset = skin().shadowOffset;
    return style;
}

int QWTokenSkinnedAttachmentCell::row() const
{
    // A held delete button wins over hover.
    if (isButtonDeleteDown())
        return 2;
    return isHighlight() ? 1 : 0;
}

void QWTokenSkinnedAttachmentCell::drawPieces(QPainter &painter, int row, qreal left, qreal width, qreal bottom) const
{
    const TokenSkin &pieces = skin();
    // The capsule's bottom sits capsuleTop above `bottom`. Example: for the content skin with
    // bottom 20, capsuleTop 2 and rowHeight 16, the top is 2.
    const qreal top = bottom - pieces.capsuleTop - pieces.rowHeight;
    const auto &images = pieces.pieces[size_t(row)];
    const qreal height = pieces.rowHeight;
    controls::drawImage(painter, images[0], QRectF(left, top, kCapWidth, height));
    // Below a width of 27 the middle collapses to nothing and the two end pieces overlap.
    controls::drawImage(painter, images[1], QRectF(left + kCapWidth, top, std::max<qreal>(0, width - 27), height));
    controls::drawImage(painter, images[2], QRectF(left + width - kRightWidth, top, kRightWidth, height));
}

void QWTokenSkinnedAttachmentCell::drawWithFrame(QPainter &painter, const QRectF &frame) const
{
    // The 3-point inset on each side matches the thumb, which draws at x 3 with width − 6.
    const qreal left = frame.x() + 3;
    const qreal width = frame.width() - 6;
    drawPieces(painter, row(), left, width, frame.bottom());
    const TextStyle style = textStyle();
    const qreal textHeight = QFontMetricsF(style.font).height();
    // The text is centred vertically on a whole point. Its width stops 25 points short, leaving
    // the right piece clear.
    const QRectF textRect(left + 6, frame.y() + qRound((frame.height() - textHeight) * 0.5), width - 25, textHeight);
    drawStyledText(painter, textRect, stringValue(), style);
}

QRectF QWTokenSkinnedAttachmentCell::buttonRectByCellFrame(const QRectF &frame) const
{
    // The button top is the capsule top plus buttonTop. Example: for the tag skin with frame
    // bottom 20, the rectangle is 14 × 14 at y 3, starting 17 points left of the frame's right
    // edge.
    const qreal capsuleBottom = frame.bottom() - skin().capsuleTop;
    const qreal buttonTop = capsuleBottom - skin().rowHeight + skin().buttonTop;
    return QRectF(frame.right() - 17, buttonTop, 14, 14);
}

void QWTokenSkinnedAttachmentCell::drawThumb(QPainter &painter, qreal width) const
{
    // A thumb shows only the normal or hover row, never the pressed row. Its text is raised one
    // point more than the content cell's.
    drawPieces(painter, isHighlight() ? 1 : 0, 3, width - 6, kHeight);
    const TextStyle style = textStyle();
    const qreal textHeight = QFontMetricsF(style.font).height();
    drawStyledText(
        painter, QRectF(9, qRound((kHeight - textHeight) * 0.5) - 1, width - 31, textHeight), stringValue(), style);
}

const TokenSkin &QWTokenTagAttachmentCell::skin() const
{
    // The static is built once on first use and shared by every tag cell.
    static const TokenSkin tagSkin
        = loadSkin(QStringLiteral("QWTagEditorView"), 20, 0, 3, QColor(44, 121, 187), QPointF(0, 1));
    return tagSkin;
}

const TokenSkin &QWTokenAuthorAttachmentCell::skin() const
{
    static const TokenSkin authorSkin
        = loadSkin(QStringLiteral("QWAuthorEditorView"), 20, 0, 3, QColor(96, 96, 96), QPointF(0, -1));
    return authorSkin;
}

const TokenSkin &QWTokenContentAttachmentCell::skin() const
{
    static const TokenSkin contentSkin
        = loadSkin(QStringLiteral("smartfolder_context_textfiled_cell"), 16, 2, 1, QColor(44, 121, 187), QPointF(0, 1));
    return contentSkin;
}

void QWTokenContentAttachmentCell::drawThumb(QPainter &painter, qreal width) const
{
    drawPieces(painter, isHighlight() ? 1 : 0, 3, width - 6, kHeight);
    const TextStyle style = textStyle();
    const qreal textHeight = QFontMetricsF(style.font).height();
    drawStyledText(
        painter, QRectF(9, qRound((kHeight - textHeight) * 0.5), width - 31, textHeight), stringValue(), style);
}

// ---- Cells by name ------------------------------------------------------------

std::unique_ptr<QWTokenAttachmentCell> tokencells::cellForClassName(const QString &className)
{
    // The returned cell's string is empty. A name matching none of the four classes gives null.
    if (className == QLatin1String("QWTokenTagAttachmentCell"))
        return std::make_unique<QWTokenTagAttachmentCell>();
    if (className == QLatin1String("QWTokenAuthorAttachmentCell"))
        return std::make_unique<QWTokenAuthorAttachmentCell>();
    if (className == QLatin1String("QWTokenContentAttachmentCell"))
        return std::make_unique<QWTokenContentAttachmentCell>();
    if (className == QLatin1String("QWTokenAttachmentCell"))
        return std::make_unique<QWTokenAttachmentCell>();
    return nullptr;
}
