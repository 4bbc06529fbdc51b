/*
 * Paints the placeholder shown when there are no documents: a title, a picture, two hint lines
 * with a drawn plus sign in the second, and a "Learn More" link with an arrow image.
 * NoDocumentLayout::compute places everything in y-up coordinates from measured text sizes. The
 * view maps each rectangle through toWidget before painting or hit-testing. currentLayout is
 * recomputed on every paint, mouse move and press, so the layout follows resizes without cached
 * geometry. The link opens the URL from helpPage_ through pageOpener_, by left click or, when the
 * view has focus, by key.
 */
#include "dialogs/NoDocumentView.h"

#include "controls/ControlSupport.h"
#include "controls/SpriteCache.h"
#include "controls/ThemePalette.h"
#include "platform/foundation/Bundle.h"
#include "theme/TextStyle.h"

#include <QDesktopServices>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

using platform::localized;

namespace {

const QColor kTextGrey(156, 160, 168);
const QColor kLinkHover(83, 83, 83);
const QColor kShadow(230, 230, 230);
const QColor kDarkShadow(0, 0, 0, 110);

// Rounds so centred items land on whole pixels: outer 400, inner 101 gives round(149.5) = 150.
qreal centred(qreal outer, qreal inner)
{
    return std::round((outer - inner) / 2);
}

QFont helvetica(qreal size)
{
    return FontRegistry::font(QStringLiteral("Helvetica"), size, size);
}

QSizeF measured(const QString &text, qreal size)
{
    return QFontMetricsF(helvetica(size)).size(Qt::TextSingleLine, text);
}

// Returns null when the 1x image cannot be loaded, and paintEvent then skips it; a missing @2x
// image does not stop the 1x one.
ThemeImage bundleImage(const QString &name)
{
    const QImage image(platform::Bundle::mainBundle().pathForResource(name, QStringLiteral("png")));
    const QImage image2x(
        platform::Bundle::mainBundle().pathForResource(name + QStringLiteral("@2x"), QStringLiteral("png")));
    if (image.isNull())
        return nullptr;
    return std::make_shared<const QW_NSImage>(image, image2x);
}

// A line under `upper` (y up): where the design puts it, or lower when the
// texts are taller than it was drawn for.
qreal below(const QRectF &upper, qreal designed, qreal height)
{
    // With y growing upward, the smaller y is the lower one, so the line drops below its designed
    // place when needed to keep kLineGap between its top and upper's bottom edge.
    return std::min(designed, upper.y() - NoDocumentLayout::kLineGap - height);
}

} // namespace

NoDocumentLayout NoDocumentLayout::compute(const Sizes &sizes, bool simplifiedChinese)
{
    const qreal W = sizes.view.width();
    const qreal H = sizes.view.height();
    // plusAfter is set, to the width of the text before the "+", only when currentLayout found a
    // tail after one.
    const bool marked = sizes.plusAfter >= 0;
    NoDocumentLayout layout;
    layout.title = QRectF(QPointF(centred(W, sizes.title.width()), centred(H, sizes.title.height())), sizes.title);
    // The picture sits above the title: at least 40 above its lower edge and at least kLineGap
    // above its upper edge.
    layout.picture
        = QPointF(centred(W, kPictureWidth), std::max(layout.title.y() + 40, layout.title.bottom() + kLineGap));
    const qreal h1 = sizes.hint1.height();
    layout.hint1 = QRectF(
        centred(W, sizes.hint1.width()), below(layout.title, centred(H, h1) - (20 + h1), h1), sizes.hint1.width(), h1);
    const qreal h2 = sizes.hint2.height();
    // When marked, the width also covers the plus sign and a margin on each side, so the whole
    // line, sign included, is centred.
    const qreal w2 = sizes.hint2.width() + (marked ? kPlusSide + 2 * kPlusMargin : 0);
    layout.hint2 = QRectF(centred(W, w2), below(layout.hint1, centred(H, h2) - (40 + h2), h2), w2, h2);
    // Without a "+" in the text the sign keeps a fixed offset from the line's left edge, moved by
    // kChineseShift for Simplified Chinese.
    QPointF bar(layout.hint2.x() + 50 + (simplifiedChinese ? kChineseShift : 0), 0);
    if (marked) {
        // Marked: the lead text, then a margin, the sign and another margin, then the tail, whose
        // width is the total text width less the lead's.
        layout.hint2Lead = QRectF(layout.hint2.topLeft(), QSizeF(sizes.plusAfter, h2));
        bar.setX(layout.hint2Lead.right() + kPlusMargin);
        layout.hint2Tail = QRectF(QPointF(bar.x() + kPlusSide + kPlusMargin, layout.hint2.y()),
            QSizeF(sizes.hint2.width() - sizes.plusAfter, h2));
    } else {
        layout.hint2Lead = layout.hint2;
    }
    // The lying bar across the middle of the line.
    bar.setY(layout.hint2.y() + std::round((h2 - 3) / 2));
    layout.plusBar = QRectF(bar, QSizeF(kPlusSide, 3));
    layout.plusUpright = QRectF(bar + QPointF(5, -5), QSizeF(3, kPlusSide));
    const qreal hl = sizes.link.height();
    layout.link
        = QRectF(QPointF(centred(W, sizes.link.width()), below(layout.hint2, layout.hint2.y() - 40, hl)), sizes.link);
    // The arrow follows the link text 2 to its right and 2 lower.
    layout.arrow = QPointF(layout.link.x() + sizes.link.width() + 2, layout.link.y() - 2);
    return layout;
}

NoDocumentView::NoDocumentView(QWidget *parent)
    : QWidget(parent)
    , imgNoDocument_(bundleImage(QStringLiteral("no documents")))
    , imgLearnmore_(bundleImage(QStringLiteral("learnmore")))
    , noDocumentStr_(localized(QStringLiteral("No Documents")))
    , descStr1_(localized(QStringLiteral("Drag documents here to import")))
    // The "+" marks where the plus sign is drawn; a translation without it
    // gets the sign at its fixed place.
    , descStr2_(localized(QStringLiteral("or click to connect Cloud Folder.")))
    , learnMoreStr_(localized(QStringLiteral("Learn More")))
    , preferredLang_(QLocale::system().uiLanguages().value(0))
    , pageOpener_([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("noDocumentView"));
    setMouseTracking(true);
    // Tab focus lets the link be reached from the keyboard; while focused it is drawn in the hover
    // colour.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(noDocumentStr_);
    setAccessibleDescription(descStr1_ + QLatin1Char(' ') + learnMoreStr_);
}

bool NoDocumentView::isSimplifiedChinese(const QString &language)
{
    if (language.isEmpty())
        return false;
    const QLocale locale(language);
    // Only Chinese written in the simplified Han script counts; Chinese in traditional script does
    // not.
    return locale.language() == QLocale::Chinese && locale.script() == QLocale::SimplifiedHanScript;
}

std::pair<QString, QString> NoDocumentView::splitAtPlus(const QString &hint)
{
    // Only the first "+" splits: "click + to connect" gives "click" and "to connect". Without one
    // the whole hint is the lead and the tail is empty.
    const qsizetype plus = hint.indexOf(QLatin1Char('+'));
    if (plus < 0)
        return {hint, QString()};
    return {hint.left(plus).trimmed(), hint.mid(plus + 1).trimmed()};
}

NoDocumentLayout NoDocumentView::currentLayout() const
{
    const auto [lead, tail] = splitAtPlus(descStr2_);
    NoDocumentLayout::Sizes sizes {
        size(), measured(noDocumentStr_, 24), measured(descStr1_, 14), measured(lead, 14), measured(learnMoreStr_, 13)};
    if (!tail.isEmpty()) {
        const QSizeF tailSize = measured(tail, 14);
        sizes.plusAfter = sizes.hint2.width();
        sizes.hint2 = QSizeF(sizes.hint2.width() + tailSize.width(), std::max(sizes.hint2.height(), tailSize.height()));
    }
    return NoDocumentLayout::compute(sizes, isSimplifiedChinese(preferredLang_));
}

QRectF NoDocumentView::toWidget(const QRectF &rect) const
{
    // Layout rectangles are y-up; flipping against the current height turns them into widget
    // coordinates.
    return controls::flipped(rect, height());
}

void NoDocumentView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const NoDocumentLayout layout = currentLayout();
    const auto text = [&](const QRectF &rect, const QString &string, qreal size, const QColor &colour) {
        TextStyle style;
        style.font = helvetica(size);
        style.color = colour;
        style.alignment = Qt::AlignCenter;
        style.elideMode = Qt::ElideRight;
        // A light shadow under grey text lifts it off a light area; on a
        // dark one it would glow, so the text sinks in there instead.
        style.shadowColor = themepalette::currentThemeIsDark() ? kDarkShadow : kShadow;
        style.shadowOffset = QPointF(0, 1);
        drawStyledText(painter, toWidget(rect), string, style);
    };
    text(layout.title, noDocumentStr_, 24, kTextGrey);
    if (imgNoDocument_)
        controls::drawImage(painter, imgNoDocument_, toWidget(QRectF(layout.picture, imgNoDocument_->size())));
    text(layout.hint1, descStr1_, 14, kTextGrey);
    const auto [lead, tail] = splitAtPlus(descStr2_);
    text(layout.hint2Lead, lead, 14, kTextGrey);
    if (!tail.isEmpty())
        text(layout.hint2Tail, tail, 14, kTextGrey);
    // The plus sign is drawn whether or not the text marked its place.
    painter.fillRect(toWidget(layout.plusBar), kTextGrey);
    painter.fillRect(toWidget(layout.plusUpright), kTextGrey);
    text(layout.link, learnMoreStr_, 13, isMouseIn_ || hasFocus() ? kLinkHover : kTextGrey);
    if (imgLearnmore_)
        controls::drawImage(painter, imgLearnmore_, toWidget(QRectF(layout.arrow, imgLearnmore_->size())));
}

void NoDocumentView::mouseMoveEvent(QMouseEvent *event)
{
    // Cursor and repaint change only when the pointer crosses the link area's edge, not on every
    // move.
    const bool inside = toWidget(currentLayout().linkArea()).contains(event->position());
    if (inside == isMouseIn_)
        return;
    isMouseIn_ = inside;
    setCursor(inside ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void NoDocumentView::leaveEvent(QEvent *)
{
    // Leaving the widget clears the hover state so the link turns grey again.
    if (!isMouseIn_)
        return;
    isMouseIn_ = false;
    update();
}

void NoDocumentView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && toWidget(currentLayout().linkArea()).contains(event->position()))
        openHelpPage();
}

void NoDocumentView::keyPressEvent(QKeyEvent *event)
{
    // Other keys go to QWidget so Tab navigation keeps working.
    if (controls::isClickKey(event) || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        openHelpPage();
    else
        QWidget::keyPressEvent(event);
}

void NoDocumentView::openHelpPage()
{
    // Nothing opens without a helpPage_ callback or when it gives an invalid or empty URL;
    // pageOpener_ can be replaced, with QDesktopServices::openUrl as its default.
    const QUrl page = helpPage_ ? helpPage_() : QUrl();
    if (page.isValid() && !page.isEmpty() && pageOpener_)
        pageOpener_(page);
}
