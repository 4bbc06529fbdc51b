/*
 * Draws every themed image from its name alone, in the colours of a Palette. drawGlyph tests the
 * name against a fixed order of special families: colour-label tabs and dots, the document-area
 * tile, item frames, the search field and backgrounds. Anything else gets a path from the shapes()
 * table, matched by the first word the name contains. That path is then painted bare, on a button
 * face, or plainly in the glyph colour. A rounded square is used when no word matches.
 * drawsOwnState shares the rule for which images carry their state's look already, so a caller
 * lays no tint over them.
 */
#include "Glyphs.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <utility>
#include <vector>

namespace {

using Shape = std::function<QPainterPath(const QRectF &)>;

// The same radius is used on both axes, so corners stay circular even in a non-square box.
QPainterPath rounded(const QRectF &r, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// The tab spans the left 40% at 15% height and steps down over the next 10% of width to the body's
// top at 28%, leaving the bottom 10% empty. In a 20 x 20 box the tab top is at y 3, the body top
// at 5.6 and the bottom at 18.
QPainterPath folder(const QRectF &r)
{
    QPainterPath path;
    const qreal tab = r.width() * 0.4;
    path.moveTo(r.left(), r.top() + r.height() * 0.15);
    path.lineTo(r.left() + tab, r.top() + r.height() * 0.15);
    path.lineTo(r.left() + tab + r.width() * 0.1, r.top() + r.height() * 0.28);
    path.lineTo(r.right(), r.top() + r.height() * 0.28);
    path.lineTo(r.right(), r.bottom() - r.height() * 0.1);
    path.lineTo(r.left(), r.bottom() - r.height() * 0.1);
    path.closeSubpath();
    return path;
}

// The box is narrowed by 18% on each side so the page stands portrait, and the folded corner is
// cut at 35% of that narrowed width. A 20-wide box gives a 12.8-wide page with a 4.48 fold.
QPainterPath page(const QRectF &r)
{
    const QRectF p = r.adjusted(r.width() * 0.18, 0, -r.width() * 0.18, 0);
    const qreal fold = p.width() * 0.35;
    QPainterPath path;
    path.moveTo(p.topLeft());
    path.lineTo(p.right() - fold, p.top());
    path.lineTo(p.right(), p.top() + fold);
    path.lineTo(p.bottomRight());
    path.lineTo(p.bottomLeft());
    path.closeSubpath();
    return path;
}

// Pointing down, the triangle fills the band from 25% to 85% of the height. Otherwise it points
// right, from 25% to 85% of the width.
QPainterPath triangle(const QRectF &r, bool pointsDown)
{
    QPainterPath path;
    if (pointsDown) {
        path.moveTo(r.left(), r.top() + r.height() * 0.25);
        path.lineTo(r.right(), r.top() + r.height() * 0.25);
        path.lineTo(r.center().x(), r.bottom() - r.height() * 0.15);
    } else {
        path.moveTo(r.left() + r.width() * 0.25, r.top());
        path.lineTo(r.right() - r.width() * 0.15, r.center().y());
        path.lineTo(r.left() + r.width() * 0.25, r.bottom());
    }
    path.closeSubpath();
    return path;
}

// The head takes 45% of the height from the tip and the shaft is 30% of the width. `up` only
// decides which end holds the tip.
QPainterPath arrow(const QRectF &r, bool up)
{
    QPainterPath path;
    const qreal cx = r.center().x();
    const qreal tip = up ? r.top() : r.bottom();
    const qreal base = up ? r.top() + r.height() * 0.45 : r.bottom() - r.height() * 0.45;
    path.moveTo(cx, tip);
    path.lineTo(r.right(), base);
    path.lineTo(cx + r.width() * 0.15, base);
    path.lineTo(cx + r.width() * 0.15, up ? r.bottom() : r.top());
    path.lineTo(cx - r.width() * 0.15, up ? r.bottom() : r.top());
    path.lineTo(cx - r.width() * 0.15, base);
    path.lineTo(r.left(), base);
    path.closeSubpath();
    return path;
}

// The hole is subtracted rather than painted, so it stays transparent over any background.
QPainterPath tag(const QRectF &r)
{
    QPainterPath path;
    path.moveTo(r.left(), r.top() + r.height() * 0.2);
    path.lineTo(r.left() + r.width() * 0.6, r.top() + r.height() * 0.2);
    path.lineTo(r.right(), r.center().y());
    path.lineTo(r.left() + r.width() * 0.6, r.bottom() - r.height() * 0.2);
    path.lineTo(r.left(), r.bottom() - r.height() * 0.2);
    path.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(QPointF(r.left() + r.width() * 0.62, r.center().y()), r.width() * 0.08, r.width() * 0.08);
    return path.subtracted(hole);
}

// The shackle is an elliptical ring whose lower half lies inside the body. The union hides that
// half, leaving only the arch above the body.
QPainterPath lock(const QRectF &r)
{
    QPainterPath body = rounded(
        QRectF(r.left() + r.width() * 0.2, r.center().y(), r.width() * 0.6, r.height() * 0.45), r.width() * 0.06);
    QPainterPath shackle;
    shackle.addEllipse(
        QRectF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.1, r.width() * 0.4, r.height() * 0.6));
    QPainterPath inner;
    inner.addEllipse(
        QRectF(r.left() + r.width() * 0.38, r.top() + r.height() * 0.18, r.width() * 0.24, r.height() * 0.44));
    return body.united(shackle.subtracted(inner));
}

// The 16 points step by 22.5 degrees. (i / 2) % 2 keeps pairs together, so points 0 and 1 are
// outer, 2 and 3 inner, and so on, giving four flat-topped teeth.
QPainterPath gear(const QRectF &r)
{
    QPainterPath path;
    const QPointF c = r.center();
    const qreal outer = r.width() * 0.45;
    const qreal innerRadius = r.width() * 0.32;
    for (int i = 0; i < 16; ++i) {
        const qreal radius = (i / 2) % 2 == 0 ? outer : innerRadius;
        const QPointF point = c + QPointF(radius * std::cos(i * M_PI / 8), radius * std::sin(i * M_PI / 8));
        i == 0 ? path.moveTo(point) : path.lineTo(point);
    }
    path.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(c, r.width() * 0.14, r.width() * 0.14);
    return path.subtracted(hole);
}

// The height is split into 2 * count - 1 equal slots and every other slot is filled. For count 3
// and height 10 the step is 2, and the bars start at 0, 4 and 8.
QPainterPath bars(const QRectF &r, int count)
{
    QPainterPath path;
    const qreal step = r.height() / (2 * count - 1);
    for (int i = 0; i < count; ++i)
        path.addRect(QRectF(r.left(), r.top() + 2 * i * step, r.width(), step));
    return path;
}

// Four squares with sides of 44% of the width sit in the corners. Because i % 2 picks the column
// and i / 2 picks the row, the gap between them is 12% of a square box.
QPainterPath grid(const QRectF &r)
{
    QPainterPath path;
    const qreal half = r.width() * 0.44;
    for (int i = 0; i < 4; ++i)
        path.addRect(
            QRectF(r.left() + (i % 2) * (r.width() - half), r.top() + (i / 2) * (r.height() - half), half, half));
    return path;
}

// The path's default odd-even fill would leave the crossing of the two bars hollow. simplified()
// merges them into one outline that fills solidly.
QPainterPath cross(const QRectF &r)
{
    QPainterPath path;
    const qreal t = r.width() * 0.16;
    path.addRect(QRectF(r.center().x() - t / 2, r.top(), t, r.height()));
    path.addRect(QRectF(r.left(), r.center().y() - t / 2, r.width(), t));
    return path.simplified();
}

// Translating to the centre and back turns the path about the box's centre rather than the origin,
// so it stays inside the box.
QPainterPath rotated(const QPainterPath &path, const QRectF &r, qreal degrees)
{
    QTransform turn;
    turn.translate(r.center().x(), r.center().y());
    turn.rotate(degrees);
    turn.translate(-r.center().x(), -r.center().y());
    return turn.map(path);
}

QPainterPath circle(const QRectF &r)
{
    QPainterPath path;
    path.addEllipse(r);
    return path;
}

// The check is an open polyline. Stroking turns it into an outline that fillPath can paint at 18%
// of the width.
QPainterPath check(const QRectF &r)
{
    QPainterPath line;
    line.moveTo(r.left(), r.center().y());
    line.lineTo(r.left() + r.width() * 0.4, r.bottom() - r.height() * 0.1);
    line.lineTo(r.right(), r.top() + r.height() * 0.1);
    QPainterPathStroker stroker;
    stroker.setWidth(r.width() * 0.18);
    return stroker.createStroke(line);
}

// The shoulders' ellipse is 90% tall and starts at half height, so it runs past the box.
// Intersecting with the frame cuts it off at the bottom edge.
QPainterPath person(const QRectF &r)
{
    QPainterPath path = circle(QRectF(r.left() + r.width() * 0.3, r.top(), r.width() * 0.4, r.height() * 0.42));
    path.addEllipse(QRectF(r.left(), r.top() + r.height() * 0.5, r.width(), r.height() * 0.9));
    QPainterPath frame;
    frame.addRect(r);
    return path.intersected(frame);
}

// The dots' centres fall at 20%, 50% and 80% of the width, each with a radius of 10% of the width.
QPainterPath dots(const QRectF &r)
{
    QPainterPath path;
    for (int i = 0; i < 3; ++i)
        path.addEllipse(
            QPointF(r.left() + r.width() * (0.2 + 0.3 * i), r.center().y()), r.width() * 0.1, r.width() * 0.1);
    return path;
}

// A ring is cut from the flattened eye and the pupil is added back, leaving a transparent band
// around the pupil.
QPainterPath eye(const QRectF &r)
{
    QPainterPath outer = circle(r.adjusted(0, r.height() * 0.2, 0, -r.height() * 0.2));
    QPainterPath inner = circle(r.adjusted(r.width() * 0.35, r.height() * 0.35, -r.width() * 0.35, -r.height() * 0.35));
    QPainterPath ring = circle(r.adjusted(r.width() * 0.25, r.height() * 0.3, -r.width() * 0.25, -r.height() * 0.3));
    return outer.subtracted(ring).united(inner);
}

// The lens ring is 2 units thick in the top-left 70% of the box. The handle is stroked from 60%
// across and down to the bottom-right corner.
QPainterPath magnifier(const QRectF &r)
{
    QPainterPath lens = circle(QRectF(r.topLeft(), r.size() * 0.7));
    lens = lens.subtracted(circle(QRectF(r.topLeft(), r.size() * 0.7).adjusted(2, 2, -2, -2)));
    QPainterPath handle;
    handle.moveTo(r.left() + r.width() * 0.6, r.top() + r.height() * 0.6);
    handle.lineTo(r.bottomRight());
    QPainterPathStroker stroker;
    stroker.setWidth(r.width() * 0.15);
    return lens.united(stroker.createStroke(handle));
}

// The ring and both hands are 1.5 units thick. One hand rises from about the centre toward 20% of
// the height, and the other runs right for 30% of the width.
QPainterPath clock(const QRectF &r)
{
    QPainterPath hands;
    hands.addRect(QRectF(r.center().x() - 0.75, r.top() + r.height() * 0.2, 1.5, r.height() * 0.32));
    hands.addRect(QRectF(r.center().x() - 0.75, r.center().y() - 0.75, r.width() * 0.3, 1.5));
    return circle(r).subtracted(circle(r.adjusted(1.5, 1.5, -1.5, -1.5))).united(hands);
}

// A 1.5-wide pole starts one unit in, and the banner fills the remaining width over the top 55%.
// simplified() joins the two so their shared edge fills solidly.
QPainterPath flag(const QRectF &r)
{
    QPainterPath path;
    path.addRect(QRectF(r.left() + 1, r.top(), 1.5, r.height()));
    path.addRect(QRectF(r.left() + 2.5, r.top(), r.width() - 3.5, r.height() * 0.55));
    return path.simplified();
}

// The puffs are sized from the height, so a wide box lengthens only the rounded base and not the
// circles.
QPainterPath cloud(const QRectF &r)
{
    const double h = r.height();
    return circle(QRectF(r.left(), r.top() + h * 0.35, h * 0.5, h * 0.5))
        .united(circle(QRectF(r.left() + r.width() * 0.25, r.top() + h * 0.1, h * 0.6, h * 0.6)))
        .united(rounded(QRectF(r.left() + h * 0.25, r.top() + h * 0.45, r.width() - h * 0.25, h * 0.4), h * 0.2));
}

// The exclamation mark is cut out of the triangle: a bar from 35% to 65% of the height and a dot
// from 75% to 87%.
QPainterPath warning(const QRectF &r)
{
    QPainterPath path;
    path.moveTo(r.center().x(), r.top());
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    QPainterPath mark;
    mark.addRect(
        QRectF(r.center().x() - r.width() * 0.06, r.top() + r.height() * 0.35, r.width() * 0.12, r.height() * 0.3));
    mark.addRect(
        QRectF(r.center().x() - r.width() * 0.06, r.top() + r.height() * 0.75, r.width() * 0.12, r.height() * 0.12));
    return path.subtracted(mark);
}

// Icon shapes chosen by a word in the image's name; the first match wins.
const std::vector<std::pair<QString, Shape>> &shapes()
{
    static const std::vector<std::pair<QString, Shape>> list {
        {QStringLiteral("TriangleExpand"), [](const QRectF &r) { return triangle(r, false); }},
        {QStringLiteral("TriangleCollapse"), [](const QRectF &r) { return triangle(r, true); }},
        {QStringLiteral("NotFound"), warning},
        {QStringLiteral("Recent"), clock},
        {QStringLiteral("Flagged"), flag},
        {QStringLiteral("iCloud"), cloud},
        {QStringLiteral("Checker"), check},
        {QStringLiteral("IconView"), grid},
        {QStringLiteral("ListView"), [](const QRectF &r) { return bars(r, 3); }},
        {QStringLiteral("Ascending"), [](const QRectF &r) { return arrow(r, true); }},
        {QStringLiteral("Descending"), [](const QRectF &r) { return arrow(r, false); }},
        // An empty frame with the side bar's edge: a click brings the side bar.
        {QStringLiteral("ShowSideBarButton"),
            [](const QRectF &r) {
                // A hollow frame with a 2-wide bar at 35% of the width marks the side bar's edge.
                const qreal edge = r.width() * 0.35;
                return rounded(r, 2)
                    .subtracted(rounded(r.adjusted(2, 2, -2, -2), 1))
                    .united(rounded(QRectF(r.x() + edge - 1, r.y(), 2, r.height()), 0));
            }},
        {QStringLiteral("SideBarButton"),
            [](const QRectF &r) {
                // Cutting away everything right of 35% leaves the left panel filled inside the
                // frame.
                return rounded(r, 2).subtracted(rounded(r.adjusted(r.width() * 0.35, 2, -2, -2), 1));
            }},
        {QStringLiteral("ShowHideProperty"),
            [](const QRectF &r) {
                // This mirrors the side bar button: cutting away everything left of the last 35%
                // leaves the right panel filled.
                return rounded(r, 2).subtracted(rounded(r.adjusted(2, 2, -r.width() * 0.35, -2), 1));
            }},
        {QStringLiteral("Lock"), lock},
        {QStringLiteral("Setting"), gear},
        {QStringLiteral("SmartFolder"),
            [](const QRectF &r) { return folder(r).subtracted(gear(r.adjusted(4, 5, -4, -3))); }},
        {QStringLiteral("IndexFolder"),
            [](const QRectF &r) { return folder(r).subtracted(circle(r.adjusted(6, 7, -6, -5))); }},
        {QStringLiteral("Folder"), folder},
        {QStringLiteral("TagGroup"),
            [](const QRectF &r) { return tag(r.adjusted(0, 0, -3, -3)).united(tag(r.adjusted(3, 3, 0, 0))); }},
        {QStringLiteral("Tag"), tag},
        {QStringLiteral("Document"), page},
        {QStringLiteral("Collection"),
            [](const QRectF &r) {
                // Three bars are topped by a narrow tab over the top 20% of the height.
                return bars(r.adjusted(0, 1, 0, -1), 3).united(rounded(r.adjusted(2, 0, -2, -r.height() * 0.8), 1));
            }},
        {QStringLiteral("Project"), [](const QRectF &r) { return rotated(cross(r), r, 45).united(cross(r)); }},
        {QStringLiteral("Import"), [](const QRectF &r) { return arrow(r, false); }},
        {QStringLiteral("Safebox"), lock},
        {QStringLiteral("Trash"),
            [](const QRectF &r) {
                // The bin's body starts at 25% of the height, and the lid is the top 15%, running
                // across the full width.
                return rounded(r.adjusted(r.width() * 0.2, r.height() * 0.25, -r.width() * 0.2, 0), 1)
                    .united(rounded(r.adjusted(0, 0, 0, -r.height() * 0.85), 1));
            }},
        {QStringLiteral("_Info"),
            [](const QRectF &r) {
                // Two bars of a narrow central strip are cut from the disc: a short dot over a
                // taller stem.
                return circle(r).subtracted(bars(r.adjusted(r.width() * 0.44, 3, -r.width() * 0.44, -3), 2));
            }},
        {QStringLiteral("QuickLook"), eye},
        {QStringLiteral("ShowInFinder"), magnifier},
        {QStringLiteral("_More"), dots},
        {QStringLiteral("_Merge"),
            [](const QRectF &r) {
                // The two halves of the box each get a downward arrow.
                return arrow(r.adjusted(0, 0, -r.width() / 2, 0), false)
                    .united(arrow(r.adjusted(r.width() / 2, 0, 0, 0), false));
            }},
        {QStringLiteral("_Share"),
            [](const QRectF &r) {
                // An upward arrow in the upper 70% stands over one bar that fills the lowest 15%.
                return arrow(r.adjusted(r.width() * 0.2, 0, -r.width() * 0.2, -r.height() * 0.3), true)
                    .united(bars(r.adjusted(0, r.height() * 0.85, 0, 0), 1));
            }},
        {QStringLiteral("_Delete"), [](const QRectF &r) { return rotated(cross(r), r, 45); }},
        {QStringLiteral("ClearButton"),
            [](const QRectF &r) { return circle(r).subtracted(rotated(cross(r.adjusted(3, 3, -3, -3)), r, 45)); }},
        {QStringLiteral("AddButton"), cross},
        {QStringLiteral("FileType"), page},
        {QStringLiteral("Author"), person},
        {QStringLiteral("DefaultIcon"), person},
        {QStringLiteral("NoSelection"),
            [](const QRectF &r) { return page(r).subtracted(page(r.adjusted(3, 3, -3, -3))); }},
        {QStringLiteral("TitleIcon"),
            [](const QRectF &r) { return rounded(r, r.width() * 0.2).subtracted(page(r.adjusted(5, 4, -5, -4))); }},
    };
    return list;
}

// The name suffixes and "ToolBar" mark images that are drawn as the raised gradient strip.
bool isBackground(const QString &name)
{
    return name.endsWith(QLatin1String("BG")) || name.contains(QLatin1String("ToolBar"))
        || name.endsWith(QLatin1String("/BGImage")) || name.endsWith(QLatin1String("/BGImageFrame"));
}

// The gradient runs top to bottom from 10% lighter than the raised colour down to the raised
// colour itself. A one-point line in the line colour closes the bottom edge.
void drawBackground(QPainter &painter, const QSizeF &size, const Palette &palette)
{
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, palette.raised.lighter(110));
    gradient.setColorAt(1, palette.raised);
    painter.fillRect(QRectF(QPointF(0, 0), size), gradient);
    painter.fillRect(QRectF(0, size.height() - 1, size.width(), 1), palette.line);
}

// The document area: the surface with a faint dot every 10 points.
void drawTile(QPainter &painter, const QSizeF &size, const Palette &palette)
{
    painter.fillRect(QRectF(QPointF(0, 0), size), palette.surface);
    QColor dot = palette.line;
    dot.setAlpha(90);
    // Dots start 5 points in and repeat every 10, so a 30-point tile has dots at 5, 15 and 25 on
    // each axis, and the pattern lines up when the tile repeats.
    for (int y = 5; y < size.height(); y += 10)
        for (int x = 5; x < size.width(); x += 10)
            painter.fillRect(QRectF(x, y, 1, 1), dot);
}

void drawFrame(QPainter &painter, const QSizeF &size, const Palette &palette)
{
    // The half-point inset puts the 1-wide pen on pixel centres, so the edge stays sharp.
    const QRectF r(QPointF(0, 0), size);
    painter.setPen(QPen(palette.line, 1));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

// Label 0 (none) is an outline in the dim text colour; the others are
// filled with their colour and edged a shade darker.
void useLabelColours(QPainter &painter, int label, const Palette &palette)
{
    if (label == 0) {
        painter.setPen(QPen(palette.textDim, 1.2));
        painter.setBrush(Qt::NoBrush);
    } else {
        // Indexing is safe only for labels 0 to 7. The callers in drawGlyph check that range
        // first.
        painter.setPen(QPen(palette.labels[size_t(label)].darker(130), 1));
        painter.setBrush(palette.labels[size_t(label)]);
    }
}

void drawLabel(QPainter &painter, const QSizeF &size, int label, const Palette &palette)
{
    const QRectF r = QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1);
    useLabelColours(painter, label, palette);
    painter.drawEllipse(r);
}

// A document's colour-label tab: drawn 32 wide with only its right half
// showing beside the frame (its left half slides in when hovered in the
// picker), so that half is a whole tab with a rounded end on its own.
void drawLabelTab(QPainter &painter, const QSizeF &size, int label, const Palette &palette)
{
    // Both drawLabelTab and drawLabel pass only labels 0 to 7 from drawGlyph. The insets leave 3.5
    // points above and below and room for the pen on the right.
    QRectF r = QRectF(QPointF(0, 0), size).adjusted(0.5, 3.5, -1.5, -3.5);
    // "None" is only an outline: its left end would stay open where the half
    // that shows begins, a stray half-circle, so it starts there, closed.
    if (label == 0)
        r.setLeft(size.width() / 2 + 0.6);
    const qreal radius = r.height() / 2;
    QPainterPath tab;
    tab.moveTo(r.topLeft());
    tab.lineTo(r.right() - radius, r.top());
    // The 180-degree arc, swept clockwise from the top, closes the right end as a semicircle as
    // tall as the tab.
    tab.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, r.height()), 90, -180);
    tab.lineTo(r.bottomLeft());
    tab.closeSubpath();
    useLabelColours(painter, label, palette);
    painter.drawPath(tab);
}

// A button face (rounded, raised) holding the shape of its class.
void drawButton(QPainter &painter, const QSizeF &size, const QPainterPath &shape, const Palette &palette)
{
    const QRectF r(QPointF(0, 0), size);
    painter.setPen(QPen(palette.line, 1));
    painter.setBrush(palette.raised);
    painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(shape, palette.glyph);
}

// A side bar's row icon fills its square, as the rows' titles are the same
// height; other glyphs sit on a button face and leave it a margin.
QRectF glyphBox(const QSizeF &size, bool fillsSquare)
{
    // For a 20 x 16 button the side is 11.2, centred at (4.4, 2.4). A row icon of the same size
    // would get 14.72.
    const qreal side = std::min(size.width(), size.height()) * (fillsSquare ? 0.92 : 0.7);
    return QRectF((size.width() - side) / 2, (size.height() - side) / 2, side, side);
}

// The search field: a capsule sunk into the title bar, the magnifier in its
// left cap, lit in the accent while the magnifier is pressed.
void drawSearchField(QPainter &painter, const QSizeF &size, bool pressed, const Palette &palette)
{
    const QRectF r = QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette.line, 1));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // The 11-point magnifier sits 9 points from the left edge, centred vertically in the left cap.
    const qreal lens = 11;
    painter.fillPath(
        magnifier(QRectF(9, (size.height() - lens) / 2, lens, lens)), pressed ? palette.accent : palette.textDim);
}

// Images drawn as a bare glyph, without a button face: the search field's
// clear button sits inside the field, and the suggestion list's kind icons
// sit on the pop-over or on its selection, where their "Highlight" look is
// the text colour on the accent.
bool isBareGlyph(const QString &name)
{
    return name.startsWith(QLatin1String("SearchTextFieldClearButton/"))
        || name.startsWith(QLatin1String("SearchPanel_"));
}

QColor bareGlyphColour(const QString &name, const Palette &palette)
{
    // An image that draws its own highlight state uses the text colour for the accent. Every other
    // bare glyph uses the glyph colour.
    return drawsOwnState(name) ? palette.onAccent : palette.glyph;
}

} // namespace

// Only the search field's highlight image and the suggestion panel's highlight images count here.
bool drawsOwnState(const QString &name)
{
    return name == QLatin1String("SearchTextField/BGImage_Highlight")
        || (name.startsWith(QLatin1String("SearchPanel_")) && name.endsWith(QLatin1String("/Highlight")));
}

void drawGlyph(QPainter &painter, const QString &name, const QSizeF &size, const Palette &palette)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The key is everything after the first slash, or empty when there is none. A numeric key such
    // as "3" marks a colour label.
    const QString key = name.section(QLatin1Char('/'), 1);
    bool isLabel = false;
    const int label = key.toInt(&isLabel);
    // The flag check must come first, because those names also start with "QWSection" and would
    // otherwise get a round label dot.
    if (name.startsWith(QLatin1String("QWSectionItemViewFlag/")) && isLabel && label >= 0 && label <= 7)
        return drawLabelTab(painter, size, label, palette);
    if (name.startsWith(QLatin1String("QWSection")) && isLabel && label >= 0 && label <= 7)
        return drawLabel(painter, size, label, palette);
    // This name ends in "BG" and would otherwise fall into the background test below, so it is
    // tested first.
    if (name == QLatin1String("CenterViewBG"))
        return drawTile(painter, size, palette);
    if (name.startsWith(QLatin1String("QWCollectionViewItemFrame/"))
        || name == QLatin1String("QWSectionItemViewAuthor/AuthorBG"))
        return drawFrame(painter, size, palette);
    if (name.startsWith(QLatin1String("SearchTextField/")))
        return drawSearchField(painter, size, drawsOwnState(name), palette);
    // This check runs after the more specific families above, so only the remaining names get the
    // gradient strip.
    if (isBackground(name) || key == QLatin1String("Background") || key.startsWith(QLatin1String("BGImage_")))
        return drawBackground(painter, size, palette);
    const bool isRowIcon
        = name.startsWith(QLatin1String("SidebarIcon-")) || name.startsWith(QLatin1String("SubSidebarIcon-"));
    QPainterPath shape;
    // The first word the name contains wins. If none match, the shape stays empty for the cases
    // below.
    for (const auto &[word, make] : shapes())
        if (name.contains(word)) {
            shape = make(glyphBox(size, isRowIcon));
            break;
        }
    // A bare glyph with no matching word has an empty path, so nothing is painted.
    if (isBareGlyph(name))
        return painter.fillPath(shape, bareGlyphColour(name, palette));
    // A navigation button always shows a right-pointing triangle. A left button then mirrors its
    // shape across the image's width, so one drawing serves both directions.
    if (name.contains(QLatin1String("Button")) && name.contains(QLatin1Char('/'))) {
        if (name.startsWith(QLatin1String("NavButton/")))
            shape = triangle(glyphBox(size, false), false);
        if (name.contains(QLatin1String("LeftButton")))
            shape = QTransform(-1, 0, 0, 1, size.width(), 0).map(shape);
        return drawButton(painter, size, shape, palette);
    }
    // Any name no word matched still gets a visible mark: a rounded square in the glyph box.
    if (shape.isEmpty())
        shape = rounded(glyphBox(size, isRowIcon), 2);
    painter.fillPath(shape, palette.glyph);
}
