#include "search/QWSTAttachmentCell.h"

#include "controls/ControlSupport.h"
#include "support/ImageUtilities.h"
#include "theme/ThemeImage.h"

#include <QFontMetricsF>
#include <QPainter>

#include <array>

namespace {

constexpr qreal kRowHeight = 20;
constexpr qreal kGap = 6;

// A chip's three pieces (left cap, stretched middle, right end with the
// delete button) in each of its three looks: normal, hover, button held.
struct ChipSkin {
    std::array<std::array<ThemeImage, 3>, 3> pieces;
    qreal leftWidth = 0;
    qreal rightWidth = 0;
    qreal textInset = 0;
    qreal textTrail = 0;
};

ChipSkin cutSkin(const QString &imageName, qreal x, const std::array<std::pair<qreal, qreal>, 3> &columns)
{
    ChipSkin skin;
    const ThemeSheet sheet {CGImageFromBundle(imageName + QStringLiteral(".png")),
        CGImageFromBundle(imageName + QStringLiteral("@2x.png")), {}};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            const auto [offset, width] = columns[size_t(column)];
            skin.pieces[size_t(row)][size_t(column)]
                = cutThemeImage(sheet, QRectF(x + offset, row * kRowHeight, width, kRowHeight));
        }
    skin.leftWidth = columns[0].second;
    skin.rightWidth = columns[2].second;
    return skin;
}

// The word chip shares the tag editor's look; the other kinds have a
// column each in the search field's own sheet.
const ChipSkin &skinOf(int cellType)
{
    static const std::array<ChipSkin, 4> skins = [] {
        std::array<ChipSkin, 4> all;
        all[0] = cutSkin(QStringLiteral("QWTagEditorView"), 0, {{{0, 6}, {6, 2}, {8, 21}}});
        all[0].textInset = 6;
        all[0].textTrail = 25;
        for (int type = 1; type <= 3; ++type) {
            all[size_t(type)] = cutSkin(
                QStringLiteral("QWSearchTextEditor_AttachmentCell"), (type - 1) * 42, {{{0, 20}, {20, 2}, {22, 20}}});
            all[size_t(type)].textInset = 20;
            // A few points more than the caps leave, so that the text the
            // chip was sized for is never cut by rounding.
            all[size_t(type)].textTrail = 36;
        }
        return all;
    }();
    return skins[size_t(std::clamp(cellType, 0, 3))];
}

} // namespace

QWSTAttachmentCell::QWSTAttachmentCell(const QString &string, int cellType)
    : QWTokenAttachmentCell(string)
    , cellType_(std::clamp(cellType, 0, 3))
{
}

TextStyle QWSTAttachmentCell::textStyle() const
{
    TextStyle style;
    style.font = FontRegistry::font(QString(), 11, 11);
    style.color = Qt::white;
    style.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    style.elideMode = Qt::ElideRight;
    style.shadowColor = QColor(44, 121, 187);
    style.shadowOffset = QPointF(0, 1);
    return style;
}

QSizeF QWSTAttachmentCell::chipSize() const
{
    const qreal text = std::min(kMaximumTextWidth, QFontMetricsF(textStyle().font).horizontalAdvance(stringValue()));
    return QSizeF(qRound(text + (cellType_ == 0 ? 33 : 46)), kHeight);
}

QRectF QWSTAttachmentCell::buttonRectByCellFrame(const QRectF &frame) const
{
    return QRectF(frame.x() + frame.width() - 17, frame.y() + 3, 14, 14);
}

void QWSTAttachmentCell::drawChip(QPainter &painter, qreal left, qreal width, qreal top) const
{
    const ChipSkin &skin = skinOf(cellType_);
    const int look = isButtonDeleteDown() ? 2 : (isHighlight() ? 1 : 0);
    const auto &pieces = skin.pieces[size_t(look)];
    const qreal middle = std::max<qreal>(0, width - skin.leftWidth - skin.rightWidth);
    controls::drawImage(painter, pieces[0], QRectF(left, top, skin.leftWidth, kRowHeight));
    controls::drawImage(painter, pieces[1], QRectF(left + skin.leftWidth, top, middle, kRowHeight));
    controls::drawImage(painter, pieces[2], QRectF(left + width - skin.rightWidth, top, skin.rightWidth, kRowHeight));
}

// The last points of the frame stay empty: they part one chip from the next.
void QWSTAttachmentCell::drawWithFrame(QPainter &painter, const QRectF &frame) const
{
    const qreal left = qRound(frame.x());
    const qreal width = frame.width() - kGap;
    drawChip(painter, left, width, frame.y());
    const TextStyle style = textStyle();
    const qreal textHeight = QFontMetricsF(style.font).height();
    const ChipSkin &skin = skinOf(cellType_);
    drawStyledText(painter,
        QRectF(left + skin.textInset, frame.y() + qRound((frame.height() - textHeight) / 2), width - skin.textTrail,
            textHeight),
        stringValue(), style);
}

void QWSTAttachmentCell::drawThumb(QPainter &painter, qreal width) const
{
    drawWithFrame(painter, QRectF(0, 0, width, kHeight));
}
