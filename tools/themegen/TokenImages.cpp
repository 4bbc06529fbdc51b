/*
 * Draws the token editor's capsule skins, the tag pop-over's title strip and the completion list's
 * icons, handing each drawing function to writeBothScales. A skin is a 29-point-wide strip of
 * three rows: normal, hover and delete button pressed. Each row is drawn by drawCapsuleRow twice,
 * once clipped to the left cap and once mirrored for the rest, and then drawButton goes on top.
 * writeTokenImages picks the row height and colours: 20 points for tag and author skins, 16 for
 * the content-word skin, which reuses the tag colours.
 */
#include "TokenImages.h"

#include "DocumentImages.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

// The left cap takes columns 0 to 8; the flat middle and right end take 8 to 29.
constexpr int kSkinWidth = 29;
// The delete button's centre in the capsule's right piece, which starts 8
// points in.
constexpr qreal kButtonCentreX = 22;

// normal fills rows 0 and 2 and hover fills row 1. pressedButton is only the delete button's
// colour in row 2.
struct SkinColours {
    QColor normal;
    QColor hover;
    QColor pressedButton;
};

QImage canvas(QSize size, qreal scale)
{
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void drawCapsuleRow(QPainter &painter, qreal top, qreal rowHeight, const QColor &fill)
{
    // The capsule is 49 points wide, 20 more than the skin, so its far end always lies outside the
    // clip. For a 20-point row it is 17 tall.
    const QRectF capsule(0.5, top + 1.5, kSkinWidth + 20, rowHeight - 3);
    QPainterPath path;
    // The vertical radius is half the height (8.5 for a 20-point row), so each end is fully round;
    // the horizontal radius stays 5.5.
    path.addRoundedRect(capsule, 5.5, capsule.height() / 2);
    QLinearGradient gradient(0, capsule.top(), 0, capsule.bottom());
    gradient.setColorAt(0, fill.lighter(115));
    gradient.setColorAt(1, fill);
    painter.fillPath(path, gradient);
    painter.setPen(QPen(fill.darker(130), 1));
    painter.drawPath(path);
}

void drawButton(QPainter &painter, qreal top, qreal rowHeight, const QColor &fill, const QColor &button)
{
    const QPointF centre(kButtonCentreX, top + rowHeight / 2);
    // The clamp keeps the circle 2.5 points inside the row's half height. For 20-point rows it
    // gives min(5.5, 7.5) = 5.5, and for 16-point rows 16 / 2 - 2.5 = 5.5; only lower rows shrink
    // it.
    const qreal radius = std::min<qreal>(5.5, rowHeight / 2 - 2.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(button);
    painter.drawEllipse(centre, radius, radius);
    painter.setPen(QPen(fill.darker(150), 1.4, Qt::SolidLine, Qt::RoundCap));
    // The cross arms are 45% of the radius, about 2.5 points at radius 5.5.
    const qreal arm = radius * 0.45;
    painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
    painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
    painter.setBrush(Qt::NoBrush);
}

// The capsule is drawn wider than the image and clipped, so its right end
// is the rounded end and the middle column is flat.
QImage skin(qreal scale, qreal rowHeight, const SkinColours &colours)
{
    // int() truncates: 60 points for 20-point rows and 48 for 16-point rows.
    QImage image = canvas(QSize(kSkinWidth, int(rowHeight * 3)), scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    const QColor rows[] = {colours.normal, colours.hover, colours.normal};
    const QColor buttons[] = {QColor(255, 255, 255, 150), QColor(255, 255, 255, 200), colours.pressedButton};
    for (int row = 0; row < 3; ++row) {
        // The save and restore pairs keep each clip and the mirror transform from reaching the
        // next drawing. Each restore returns to the plain scaled painter.
        painter.save();
        // The right end is a mirrored left cap; it must stay out of the left
        // cap's columns, where its flat end would square the left corners.
        painter.setClipRect(QRectF(8, row * rowHeight, kSkinWidth - 8, rowHeight));
        // The translate then the flip maps x to 29 - x. The capsule's rounded left end, at x 0.5,
        // lands at 28.5, and its body runs left past column 8.
        painter.translate(kSkinWidth, 0);
        painter.scale(-1, 1);
        drawCapsuleRow(painter, row * rowHeight, rowHeight, rows[row]);
        painter.restore();
        painter.save();
        // The unmirrored capsule supplies the left cap. Its flat part at x 8 meets the mirrored
        // capsule's flat part.
        painter.setClipRect(QRectF(0, row * rowHeight, 8, rowHeight));
        drawCapsuleRow(painter, row * rowHeight, rowHeight, rows[row]);
        painter.restore();
        // Drawn after both restores, so the button sits in plain coordinates at x 22 without
        // mirroring or clipping.
        drawButton(painter, row * rowHeight, rowHeight, rows[row], buttons[row]);
    }
    return image;
}

QImage titleStrip(qreal scale)
{
    // No antialiasing is needed. The bottom line sits at 29.5 so the one-point pen covers exactly
    // the last row of points.
    QImage image = canvas(QSize(220, 30), scale);
    QPainter painter(&image);
    painter.scale(scale, scale);
    QLinearGradient gradient(0, 0, 0, 30);
    gradient.setColorAt(0, QColor(0xFA, 0xFA, 0xFB));
    gradient.setColorAt(1, QColor(0xE6, 0xE8, 0xEC));
    painter.fillRect(QRectF(0, 0, 220, 30), gradient);
    painter.setPen(QPen(QColor(0xC4, 0xC8, 0xCF), 1));
    painter.drawLine(QPointF(0, 29.5), QPointF(220, 29.5));
    return image;
}

// A tag at x 0 and a person at x 12, 12 points each.
QImage completionIcons(qreal scale)
{
    QImage image = canvas(QSize(24, 12), scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    // A right-pointing tag shape with a white hole at (7, 6), filling the left 12-point icon.
    QPainterPath tag;
    tag.moveTo(1.5, 3);
    tag.lineTo(7, 3);
    tag.lineTo(10.5, 6);
    tag.lineTo(7, 9);
    tag.lineTo(1.5, 9);
    tag.closeSubpath();
    painter.fillPath(tag, QColor(0x3C, 0x7E, 0xF9));
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(7, 6), 1, 1);
    painter.setBrush(QColor(0x70, 0x70, 0x70));
    // The person is a head circle over a rounded body, centred near x 18 in the right icon.
    painter.drawEllipse(QPointF(18, 3.8), 2.3, 2.3);
    painter.drawRoundedRect(QRectF(14, 7, 8, 4.5), 2, 2);
    return image;
}

} // namespace

bool writeTokenImages(const QString &folder)
{
    const SkinColours tag {QColor(0x4A, 0x90, 0xD9), QColor(0x5C, 0xA2, 0xEA), QColor(0x1F, 0x4F, 0x86)};
    const SkinColours author {QColor(0x63, 0x63, 0x68), QColor(0x6E, 0x6E, 0x73), QColor(0x3A, 0x3A, 0x3E)};
    // Each lambda binds a row height and colour set so it takes only the scale, like titleStrip
    // and completionIcons.
    const auto tagSkin = [&tag](qreal scale) { return skin(scale, 20, tag); };
    const auto authorSkin = [&author](qreal scale) { return skin(scale, 20, author); };
    const auto contentSkin = [&tag](qreal scale) { return skin(scale, 16, tag); };
    // Short-circuits at the first failed write, leaving the later images unwritten.
    return writeBothScales(tagSkin, folder + QStringLiteral("/QWTagEditorView"))
        && writeBothScales(authorSkin, folder + QStringLiteral("/QWAuthorEditorView"))
        && writeBothScales(contentSkin, folder + QStringLiteral("/smartfolder_context_textfiled_cell"))
        && writeBothScales(titleStrip, folder + QStringLiteral("/TagEditorVCTitleBG"))
        && writeBothScales(completionIcons, folder + QStringLiteral("/auto_completed_viewcell"));
}
