#include "dialogs/NoDocumentView.h"

#include "controls/ControlSupport.h"
#include "controls/SpriteCache.h"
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

ThemeImage bundleImage(const QString &name)
{
    const QImage image(platform::Bundle::mainBundle().pathForResource(name, QStringLiteral("png")));
    const QImage image2x(
        platform::Bundle::mainBundle().pathForResource(name + QStringLiteral("@2x"), QStringLiteral("png")));
    if (image.isNull())
        return nullptr;
    return std::make_shared<const QW_NSImage>(image, image2x);
}

} // namespace

NoDocumentLayout NoDocumentLayout::compute(const Sizes &sizes, bool simplifiedChinese)
{
    const qreal W = sizes.view.width();
    const qreal H = sizes.view.height();
    NoDocumentLayout layout;
    layout.title = QRectF(QPointF(centred(W, sizes.title.width()), centred(H, sizes.title.height())), sizes.title);
    layout.picture = QPointF(centred(W, kPictureWidth), layout.title.y() + 40);
    layout.hint1 = QRectF(
        QPointF(centred(W, sizes.hint1.width()), centred(H, sizes.hint1.height()) - (20 + sizes.hint1.height())),
        sizes.hint1);
    layout.hint2 = QRectF(
        QPointF(centred(W, sizes.hint2.width()), centred(H, sizes.hint2.height()) - (40 + sizes.hint2.height())),
        sizes.hint2);
    const QPointF bar(layout.hint2.x() + 50 + (simplifiedChinese ? kChineseShift : 0), layout.hint2.y() + 7);
    layout.plusBar = QRectF(bar, QSizeF(13, 3));
    layout.plusUpright = QRectF(bar + QPointF(5, -5), QSizeF(3, 13));
    layout.link = QRectF(QPointF(centred(W, sizes.link.width()), layout.hint2.y() - 40), sizes.link);
    layout.arrow = QPointF(layout.link.x() + sizes.link.width() + 2, layout.link.y() - 2);
    return layout;
}

NoDocumentView::NoDocumentView(QWidget *parent)
    : QWidget(parent)
    , imgNoDocument_(bundleImage(QStringLiteral("no documents")))
    , imgLearnmore_(bundleImage(QStringLiteral("learnmore")))
    , noDocumentStr_(localized(QStringLiteral("No Documents")))
    , descStr1_(localized(QStringLiteral("Drag documents here to import")))
    , descStr2_(localized(QStringLiteral("or click to connect Cloud Folder.")))
    , learnMoreStr_(localized(QStringLiteral("Learn More")))
    , preferredLang_(QLocale::system().uiLanguages().value(0))
    , pageOpener_([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("noDocumentView"));
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(noDocumentStr_);
    setAccessibleDescription(descStr1_ + QLatin1Char(' ') + learnMoreStr_);
}

bool NoDocumentView::isSimplifiedChinese(const QString &language)
{
    if (language.isEmpty())
        return false;
    const QLocale locale(language);
    return locale.language() == QLocale::Chinese && locale.script() == QLocale::SimplifiedHanScript;
}

NoDocumentLayout NoDocumentView::currentLayout() const
{
    return NoDocumentLayout::compute({size(), measured(noDocumentStr_, 24), measured(descStr1_, 14),
                                         measured(descStr2_, 14), measured(learnMoreStr_, 13)},
        isSimplifiedChinese(preferredLang_));
}

QRectF NoDocumentView::toWidget(const QRectF &rect) const
{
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
        style.shadowColor = kShadow;
        style.shadowOffset = QPointF(0, 1);
        drawStyledText(painter, toWidget(rect), string, style);
    };
    text(layout.title, noDocumentStr_, 24, kTextGrey);
    if (imgNoDocument_)
        controls::drawImage(painter, imgNoDocument_, toWidget(QRectF(layout.picture, imgNoDocument_->size())));
    text(layout.hint1, descStr1_, 14, kTextGrey);
    text(layout.hint2, descStr2_, 14, kTextGrey);
    painter.fillRect(toWidget(layout.plusBar), kTextGrey);
    painter.fillRect(toWidget(layout.plusUpright), kTextGrey);
    text(layout.link, learnMoreStr_, 13, isMouseIn_ || hasFocus() ? kLinkHover : kTextGrey);
    if (imgLearnmore_)
        controls::drawImage(painter, imgLearnmore_, toWidget(QRectF(layout.arrow, imgLearnmore_->size())));
}

void NoDocumentView::mouseMoveEvent(QMouseEvent *event)
{
    const bool inside = toWidget(currentLayout().linkArea()).contains(event->position());
    if (inside == isMouseIn_)
        return;
    isMouseIn_ = inside;
    setCursor(inside ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void NoDocumentView::leaveEvent(QEvent *)
{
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
    if (controls::isClickKey(event) || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        openHelpPage();
    else
        QWidget::keyPressEvent(event);
}

void NoDocumentView::openHelpPage()
{
    const QUrl page = helpPage_ ? helpPage_() : QUrl();
    if (page.isValid() && !page.isEmpty() && pageOpener_)
        pageOpener_(page);
}
