/*
 * Draws and drives a frameless main window with a title bar of its own. The window's central frame
 * view holds a title-bar container, the four standard buttons or user replacements, eight resize
 * grips and the content view. Places are worked out in y-up coordinates by titlebar::layout and
 * flipped onto the widgets. Every size, state or setting change ends in
 * layoutTrafficLightsAndContent, and every drawing change in displayWindowAndTitlebar. The
 * title-bar view paints one of two gradient styles with noise, a title and an icon, and the
 * container moves the window on drags and passes double clicks to the view.
 */
#include "controls/INAppStoreWindow.h"

#include "controls/ControlsSettings.h"
#include "platform/foundation/Bundle.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeObject.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace titlebar;

// The default answer is no rectangle, so sheetPositionUsingRect falls back to sheetRect.
std::optional<QRectF> INAppStoreWindowDelegate::windowWillPositionSheetUsingRect(INAppStoreWindow *, const QRectF &)
{
    return std::nullopt;
}

namespace {

// The thickness in pixels of each grip. The edge grips also stand this far in from the corners,
// which take squares of this side.
constexpr qreal kGripThickness = 4;
// The side in pixels of the square noise texture, which is drawn tiled.
constexpr int kNoiseSide = 124;

// A painter transform that makes y count upward over `height`.
QTransform yUp(qreal height)
{
    // Maps y to height − y. With a height of 22, a point at y 2 is painted on row 20, and y 0
    // lands on the bottom row.
    return QTransform(1, 0, 0, -1, 0, height);
}

bool isControl(const QWidget *widget)
{
    // Anything that takes focus, except a label, counts as a control. updateTitlebarView enables
    // or disables such children as the window's activity changes.
    return widget->focusPolicy() != Qt::NoFocus && !widget->inherits("QLabel");
}

// An invalid colour stands for a property left unset.
QColor orDefault(const QColor &colour, const QColor &fallback)
{
    return colour.isValid() ? colour : fallback;
}

// An edge or corner of a frameless window that resizes it: through the window
// manager, else by following the pointer itself.
class INWindowGrip : public QWidget {
public:
    // Corner grips take diagonal cursors: top-left and bottom-right get the falling diagonal, and
    // the other two corners get the rising one.
    INWindowGrip(Qt::Edges edges, QWidget *parent)
        : QWidget(parent)
        , edges_(edges)
    {
        const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
        const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
        if (horizontal && vertical)
            setCursor((edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
                    ? Qt::SizeFDiagCursor
                    : Qt::SizeBDiagCursor);
        else
            setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }
    Qt::Edges edges() const { return edges_; }

protected:
    // The window manager is asked first. When there is no native window, or it declines, the grip
    // follows the pointer itself from the press position and frame recorded here.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        QWindow *handle = window()->windowHandle();
        trackingItself_ = !(handle && handle->startSystemResize(edges_));
        startGlobal_ = event->globalPosition();
        startFrame_ = window()->geometry();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!trackingItself_ || !(event->buttons() & Qt::LeftButton))
            return;
        // The change is measured from the press, not the last move. Each move recomputes from
        // startFrame_, so rounding does not build up.
        const QPointF delta = event->globalPosition() - startGlobal_;
        QRect frame = startFrame_;
        // The minimum is at least 1 × 1, so the frame never turns inside out. A left edge at 100
        // with right 399 and minimum width 200, dragged 250 right, gets left min(350, 199) = 199.
        const QSize minimum = window()->minimumSize().expandedTo(QSize(1, 1));
        if (edges_ & Qt::LeftEdge)
            frame.setLeft(std::min(frame.left() + int(delta.x()), frame.right() - minimum.width()));
        if (edges_ & Qt::RightEdge)
            frame.setRight(std::max(frame.right() + int(delta.x()), frame.left() + minimum.width()));
        if (edges_ & Qt::TopEdge)
            frame.setTop(std::min(frame.top() + int(delta.y()), frame.bottom() - minimum.height()));
        if (edges_ & Qt::BottomEdge)
            frame.setBottom(std::max(frame.bottom() + int(delta.y()), frame.top() + minimum.height()));
        window()->setGeometry(frame);
    }
    // Ends only the grip's own tracking; a resize the window manager runs needs nothing here.
    void mouseReleaseEvent(QMouseEvent *) override { trackingItself_ = false; }

private:
    Qt::Edges edges_;
    bool trackingItself_ = false;
    QPointF startGlobal_;
    QRect startFrame_;
};

} // namespace

// ---------------------------------------------------------------------------
// Standard buttons

INWindowButton::INWindowButton(Kind kind, QWidget *parent)
    : QAbstractButton(parent)
    , kind_(kind)
{
    // Indexed by kind, so the entries must keep the order of the Kind values.
    static const char *const names[] = {"Close", "Minimize", "Zoom", "Full Screen"};
    setAccessibleName(platform::localized(QString::fromLatin1(names[kind])));
    setFocusPolicy(Qt::TabFocus);
    // Sized once to its hint: layouts only move buttons.
    resize(sizeHint());
}

QSize INWindowButton::sizeHint() const
{
    return (kind_ == FullScreen ? kFullScreenButtonSize : kTrafficLightSize).toSize();
}

void INWindowButton::enterEvent(QEnterEvent *event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void INWindowButton::leaveEvent(QEvent *event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void INWindowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal side = std::min(box.width(), box.height());
    // The disc is a square of the smaller side of the rectangle inset by one pixel, centred in it.
    const QRectF disc(box.center() - QPointF(side, side) / 2, QSizeF(side, side));
    const QColor glyph(0, 0, 0, 150);
    // The full-screen button has no disc: it is a diagonal with a corner at each end, grey when
    // disabled.
    if (kind_ == FullScreen) {
        painter.setPen(QPen(isEnabled() ? QColor(0x50, 0x50, 0x50) : QColor(0xA0, 0xA0, 0xA0), 1.5));
        const QPointF c = disc.center();
        const qreal r = side * 0.3;
        painter.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
        painter.drawPolyline(QPolygonF {c + QPointF(0, -r), c + QPointF(r, -r), c + QPointF(r, 0)});
        painter.drawPolyline(QPolygonF {c + QPointF(-r, 0), c + QPointF(-r, r), c + QPointF(0, r)});
        return;
    }
    // Reached only by the three disc buttons, whose kinds index these fills in order.
    static const QColor fills[] = {QColor(0xFF, 0x5F, 0x57), QColor(0xFE, 0xBC, 0x2E), QColor(0x28, 0xC8, 0x40)};
    const QColor fill = isEnabled() ? fills[kind_] : QColor(0xC8, 0xC8, 0xC8);
    painter.setPen(QPen(fill.darker(130), 0.5));
    painter.setBrush(isDown() ? fill.darker(115) : fill);
    painter.drawEllipse(disc);
    // Glyphs show only on hover or with keyboard focus; at rest only the disc is drawn.
    if (!hovered_ && !hasFocus())
        return;
    painter.setPen(QPen(glyph, 1.2));
    const QPointF c = disc.center();
    const qreal r = side * 0.22;
    // Close draws a cross, Minimize a dash, and Zoom a dash with an upright through it.
    if (kind_ == Close) {
        painter.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        painter.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
    } else {
        painter.drawLine(c + QPointF(-r, 0), c + QPointF(r, 0));
        if (kind_ == Zoom)
            painter.drawLine(c + QPointF(0, -r), c + QPointF(0, r));
    }
}

// ---------------------------------------------------------------------------
// Title-bar view

INTitlebarView::INTitlebarView(QWidget *parent)
    : QWidget(parent)
{
    // Lets the view be announced, through its accessibleTitle, by its window's title.
    controls::installAccessibility();
    themeClass_ = QWThemeClass::themeClassWithName(QStringLiteral("MainWindow"));
    titleIcon_ = QWThemeObject::themeObjectWithName(QStringLiteral("TitleIcon"));
    // Registers for theme changes, which call themeUpdate; the destructor removes the
    // registration.
    QWThemeManager::themeManager().addThemeObject(this);
}

INTitlebarView::~INTitlebarView()
{
    QWThemeManager::themeManager().removeThemeObject(this);
}

void INTitlebarView::setIsGeneralStyle(bool general)
{
    isGeneralStyle_ = general;
    update();
}

void INTitlebarView::themeUpdate()
{
    themeClass_ = QWThemeClass::themeClassWithName(QStringLiteral("MainWindow"));
    titleIcon_ = QWThemeObject::themeObjectWithName(QStringLiteral("TitleIcon"));
    update();
}

QString INTitlebarView::accessibleTitle() const
{
    return window() ? window()->windowTitle() : QString();
}

INAppStoreWindow *INTitlebarView::appStoreWindow() const
{
    // Null when the top-level window is not an INAppStoreWindow; paintEvent then draws nothing.
    return qobject_cast<INAppStoreWindow *>(window());
}

const QImage &INTitlebarView::noiseTexture()
{
    // Built once. A fixed seed gives the same grey pattern on every run, one byte per pixel.
    static const QImage texture = [] {
        QImage image(kNoiseSide, kNoiseSide, QImage::Format_Grayscale8);
        std::srand(120);
        for (int y = 0; y < kNoiseSide; ++y) {
            uchar *row = image.scanLine(y);
            for (int x = 0; x < kNoiseSide; ++x)
                row[x] = uchar(std::rand() & 0xFF);
        }
        return image;
    }();
    return texture;
}

void INTitlebarView::mousePressEvent(QMouseEvent *event)
{
    // Presses go on to the container, which moves the window.
    event->ignore();
}

void INTitlebarView::doubleClicked()
{
    // A double click minimises only when the setting allows it; otherwise it does nothing.
    if (ControlsSettings::miniaturizeOnDoubleClick())
        window()->showMinimized();
}

QRectF INTitlebarView::getTitleFrame(TitleAttributes *attributes, const INAppStoreWindow *window) const
{
    const bool active = window->isMainAndActive();
    const auto &shadow = active ? window->titleTextShadow : window->inactiveTitleTextShadow;
    TitleAttributes a;
    // Unset properties fall back to defaults: a half-opaque white shadow at (0, -1), which in y-up
    // terms drawTitle paints one pixel below the text.
    a.shadowColor = shadow ? shadow->color : QColor::fromRgbF(1, 1, 1, 0.5);
    a.shadowOffset = shadow ? shadow->offset : QPointF(0, -1);
    a.color = active
        ? orDefault(window->titleTextColor, QColor::fromRgbF(56 / 255.0, 56 / 255.0, 56 / 255.0, 1.0))
        : orDefault(window->inactiveTitleTextColor, QColor::fromRgbF(56 / 255.0, 56 / 255.0, 56 / 255.0, 0.5));
    if (window->titleFont) {
        a.font = *window->titleFont;
    } else {
        a.font = QApplication::font();
        a.font.setPointSizeF(13);
    }
    const QFontMetricsF metrics(a.font);
    const QString title = window->windowTitle().simplified();
    // The width is capped at the view's width, so a long title never makes a frame wider than the
    // bar.
    const QSizeF titleSize(std::min(metrics.horizontalAdvance(title), qreal(width())), metrics.height());
    if (attributes)
        *attributes = a;
    return titleFrame(QRectF(rect()), titleSize, false);
}

void INTitlebarView::paintEvent(QPaintEvent *)
{
    const INAppStoreWindow *w = appStoreWindow();
    // Nothing is painted outside an INAppStoreWindow, or when the view has no area.
    if (!w || width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    // The general style takes its colours from the window's properties or its drawing block. The
    // other style takes them from the theme and adds the title icon.
    if (isGeneralStyle_)
        drawRect2(painter, w);
    else
        drawRect(painter, w);
}

void INTitlebarView::drawSeparator(QPainter &painter, const QColor &colour)
{
    const QRectF bounds = rect();
    // With the y-up transform set, bounds.y() is the bottom row. The given colour fills that row,
    // and a faint white line fills the row just above it.
    painter.fillRect(QRectF(0, bounds.y(), bounds.width(), 1), colour);
    painter.fillRect(QRectF(0, bounds.y() + 1, bounds.width(), 1), QColor::fromRgbF(1, 1, 1, 0.12));
}

void INTitlebarView::clipForNoise(QPainter &painter, const INAppStoreWindow *window)
{
    QRectF noise = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Without the separator the noise reaches the bottom row too.
    if (!window->showsBaselineSeparator())
        noise.adjust(0, -1, 0, 0);
    // Intersects the clip the caller already set, so the noise also stays inside the gradient's
    // rounded shape.
    painter.setClipPath(roundedTopShape(noise), Qt::IntersectClip);
}

void INTitlebarView::drawRect(QPainter &painter, const INAppStoreWindow *window)
{
    const QRectF bounds = rect();
    const auto themed = [this](const char *key, const QColor &fallback) {
        // Each colour comes from the theme class when it has a valid value; otherwise black or the
        // grey fallback is used.
        return themeClass_ ? orDefault(themeClass_->color(QString::fromLatin1(key)), fallback) : fallback;
    };
    const QColor start = themed("StartColor", Qt::black);
    const QColor end = themed("EndColor", Qt::black);
    const QColor bottomLine = themed("BottomLineColor", QColor::fromRgbF(0.408f, 0.408f, 0.408f, 1));
    const QColor topLine = themed("TopLineColor", Qt::black);

    // From here on y counts up, so the gradient's start colour sits at the bottom row and its end
    // colour at the top.
    painter.setTransform(yUp(bounds.height()));
    // Black first, so the corners the rounded shape leaves out are black rather than see-through
    // in full screen.
    if (window->isFullScreen())
        painter.fillRect(bounds, Qt::black);
    painter.setClipPath(roundedTopShape(bounds));
    painter.fillRect(bounds, topLine);
    // The whole rounded shape was filled with the top-line colour. Clipping the gradient to a
    // shape one pixel shorter leaves that colour as a one-pixel line along the top.
    painter.setClipPath(roundedTopShape(bounds.adjusted(0, 0, 0, -1)), Qt::IntersectClip);
    QLinearGradient gradient(QPointF(bounds.center().x(), bounds.y()), QPointF(bounds.center().x(), bounds.bottom()));
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    painter.fillRect(bounds, gradient);
    if (window->showsBaselineSeparator())
        drawSeparator(painter, bottomLine);
    if (window->isMainAndActive()) {
        clipForNoise(painter, window);
        // The noise is very faint here, 0.018 against 0.1 in the general style, and drawn only
        // while the window is active.
        drawNoiseWithOpacity(painter, 0.018);
    }
    drawTitle(painter, window);
    drawTitleIcon(painter);
}

void INTitlebarView::drawRect2(QPainter &painter, const INAppStoreWindow *window)
{
    const QRectF bounds = rect();
    const bool active = window->isMainAndActive();
    painter.setTransform(yUp(bounds.height()));
    // A drawing block replaces the whole background. Clipping is switched off afterwards so the
    // title is not cut by whatever clip the block left.
    if (window->titleBarDrawingBlock()) {
        window->titleBarDrawingBlock()(painter, active, bounds, roundedTopShape(bounds));
        painter.setClipping(false);
        drawTitle(painter, window);
        return;
    }
    const QColor start = active
        ? orDefault(window->titleBarStartColor, QColor::fromRgbF(0.66f, 0.66f, 0.66f))
        : orDefault(window->inactiveTitleBarStartColor, QColor::fromRgbF(0.878f, 0.878f, 0.878f));
    const QColor end = active ? orDefault(window->titleBarEndColor, QColor::fromRgbF(0.9f, 0.9f, 0.9f))
                              : orDefault(window->inactiveTitleBarEndColor, QColor::fromRgbF(0.976f, 0.976f, 0.976f));
    if (window->isFullScreen())
        painter.fillRect(bounds, Qt::black);
    // The general style has no top line: the gradient is clipped one pixel short, so the top row
    // stays unpainted.
    painter.setClipPath(roundedTopShape(bounds.adjusted(0, 0, 0, -1)));
    QLinearGradient gradient(QPointF(bounds.center().x(), bounds.y()), QPointF(bounds.center().x(), bounds.bottom()));
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    painter.fillRect(bounds, gradient);
    if (window->showsBaselineSeparator())
        drawSeparator(painter,
            active ? orDefault(window->baselineSeparatorColor, QColor::fromRgbF(0.408f, 0.408f, 0.408f))
                   : orDefault(window->inactiveBaselineSeparatorColor, QColor::fromRgbF(0.655f, 0.655f, 0.655f)));
    if (active) {
        clipForNoise(painter, window);
        drawNoiseWithOpacity(painter, 0.1);
    }
    drawTitle(painter, window);
}

void INTitlebarView::drawNoiseWithOpacity(QPainter &painter, qreal opacity)
{
    // The save and restore keep the reset transform, opacity and composition mode from reaching
    // later drawing.
    painter.save();
    // The clip stays; the texture is drawn unflipped, one byte per device pixel.
    painter.resetTransform();
    painter.setOpacity(opacity);
    painter.setCompositionMode(QPainter::CompositionMode_Screen);
    const qreal ratio = controls::deviceRatio(painter);
    // Converted from the shared texture once, the first time noise is drawn.
    static const QPixmap noise = QPixmap::fromImage(noiseTexture());
    // At ratio 2, a 100 × 22 view is tiled over 200 × 44 and scaled back by half, so each texture
    // byte covers one device pixel.
    painter.scale(1 / ratio, 1 / ratio);
    painter.drawTiledPixmap(QRectF(0, 0, width() * ratio, height() * ratio), noise);
    painter.restore();
}

void INTitlebarView::drawTitle(QPainter &painter, const INAppStoreWindow *window)
{
    // Nothing is drawn when the title is hidden, or in full screen unless the window asks to show
    // it there.
    if (!window->showsTitle() || (window->isFullScreen() && !window->showsTitleInFullscreen()))
        return;
    TitleAttributes attributes;
    QRectF frame = getTitleFrame(&attributes, window);
    // The frame's y, its bottom in y-up terms, is set by flooring. With a height of 22 and a title
    // 16 high, it becomes floor(11 − 8) = 3.
    if (window->verticallyCenterTitle())
        frame.moveTop(std::floor(height() * 0.5 - frame.height() * 0.5));
    painter.save();
    painter.resetTransform();
    // Text is drawn with no transform so it is not mirrored; the frame is flipped to y down by
    // hand, and the title is elided to its width.
    const QRectF target = controls::flipped(frame, height());
    const QString title
        = QFontMetricsF(attributes.font).elidedText(window->windowTitle().simplified(), Qt::ElideRight, target.width());
    painter.setFont(attributes.font);
    painter.setPen(attributes.shadowColor);
    // The offset's y is negated because it is given in y-up terms, so the default (0, -1) draws
    // the shadow one pixel lower.
    painter.drawText(target.translated(attributes.shadowOffset.x(), -attributes.shadowOffset.y()),
        Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.setPen(attributes.color);
    painter.drawText(target, Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.restore();
}

void INTitlebarView::drawTitleIcon(QPainter &painter)
{
    // An icon is drawn only when the theme object has a sprite with a normal image.
    const QWSpriteImage *sprite = titleIcon_ ? titleIcon_->spriteImage() : nullptr;
    const ThemeImage image = sprite ? sprite->normal() : nullptr;
    if (!image)
        return;
    painter.resetTransform();
    painter.setOpacity(1.0);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QSizeF size = image->size();
    // With a 100 × 22 view and a 16 × 16 image, the image lands at (42, 3).
    const QPointF at(std::round((width() - size.width()) * 0.5), std::round((height() - size.height()) * 0.5));
    // Centred: the same place whichever way y counts.
    controls::drawImage(painter, image, QRectF(at, size));
}

// ---------------------------------------------------------------------------
// Container

INTitlebarContainer::INTitlebarContainer(QWidget *parent)
    : QWidget(parent)
{
}

void INTitlebarContainer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Only a left press starts a drag. Whether the window manager or this container moves the
    // window is decided on the first move.
    pressed_ = true;
    trackingItself_ = false;
    lastGlobal_ = event->globalPosition();
}

void INTitlebarContainer::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click is treated as a press plus a flag; the release fires it unless a move cleared
    // the flag first.
    mousePressEvent(event);
    doubleClick_ = event->button() == Qt::LeftButton;
}

void INTitlebarContainer::mouseMoveEvent(QMouseEvent *event)
{
    // The window is never moved while in full screen.
    if (!pressed_ || !(event->buttons() & Qt::LeftButton) || window()->isFullScreen())
        return;
    doubleClick_ = false;
    if (!trackingItself_) {
        QWindow *handle = window()->windowHandle();
        // On the first move the window manager is asked to move the window. If it takes the drag,
        // pressed_ is cleared so later moves of this press are ignored.
        if (handle && handle->startSystemMove()) {
            pressed_ = false;
            return;
        }
        trackingItself_ = true;
    }
    // Tracking by hand adds only the step since the last move to the window's position.
    const QPointF delta = event->globalPosition() - lastGlobal_;
    lastGlobal_ = event->globalPosition();
    window()->move(window()->pos() + delta.toPoint());
}

void INTitlebarContainer::mouseReleaseEvent(QMouseEvent *event)
{

    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = false;
    trackingItself_ = false;
    // The flag is cleared whatever happens, and the view is looked for among the container's
    // direct children only.
    if (std::exchange(doubleClick_, false))
        if (auto *view = findChild<INTitlebarView *>(QString(), Qt::FindDirectChildrenOnly))
            view->doubleClicked();
}

// ---------------------------------------------------------------------------
// Window

INAppStoreWindow::INAppStoreWindow(QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::FramelessWindowHint)
{
    doInitialWindowSetup();
}

INAppStoreWindow::~INAppStoreWindow()
{
    // QPointer turns null for any user button already deleted, and deleting null does nothing.
    for (QPointer<QAbstractButton> &button : userButtons_)
        delete button.data();
}

void INAppStoreWindow::doInitialWindowSetup()
{
    frameView_ = new QWidget(this);
    frameView_->setObjectName(QStringLiteral("themeFrameView"));
    // The window filters the frame view's resizes, so every change of its size relays out the bar,
    // buttons, grips and content.
    frameView_->installEventFilter(this);
    setCentralWidget(frameView_);
    for (int kind = INWindowButton::Close; kind <= INWindowButton::FullScreen; ++kind) {
        auto *button = new INWindowButton(INWindowButton::Kind(kind), frameView_);
        // Stored by kind: standardButtons_, userButtons_ and the action tables all use the Kind
        // value as their index.
        standardButtons_[size_t(kind)] = button;
    }
    connect(standardButtons_[INWindowButton::Close], &QAbstractButton::clicked, this, &INAppStoreWindow::performClose);
    connect(standardButtons_[INWindowButton::Minimize], &QAbstractButton::clicked, this,
        &INAppStoreWindow::performMiniaturize);
    connect(standardButtons_[INWindowButton::Zoom], &QAbstractButton::clicked, this, &INAppStoreWindow::performZoom);
    connect(standardButtons_[INWindowButton::FullScreen], &QAbstractButton::clicked, this,
        &INAppStoreWindow::toggleFullScreen);
    // Four edge grips and four corner grips.
    const Qt::Edges edges[] = {Qt::LeftEdge, Qt::RightEdge, Qt::TopEdge, Qt::BottomEdge, Qt::TopEdge | Qt::LeftEdge,
        Qt::TopEdge | Qt::RightEdge, Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge};
    for (Qt::Edges edge : edges)
        grips_.push_back(new INWindowGrip(edge, frameView_));
    // Focus and application-state changes repaint the bar and enable or disable its controls.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &INAppStoreWindow::updateTitlebarView);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &INAppStoreWindow::updateTitlebarView);
    createTitlebarView();
    resize(480, 320);
    // Runs once here so the bar, buttons and grips have places before any resize reaches the
    // filter.
    layoutTrafficLightsAndContent();
}

void INAppStoreWindow::createTitlebarView()
{
    container_ = new INTitlebarContainer(frameView_);
    // Lowered beneath the buttons and grips, which each layout raises.
    container_->lower();
    setTitleBarView(new INTitlebarView(container_));
}

void INAppStoreWindow::setTitleBarView(QWidget *view)
{
    // A null view, or the current one, is ignored. The old view is deleted later, once control
    // returns to the event loop.
    if (!view || view == titleBarView_)
        return;
    if (titleBarView_)
        titleBarView_->deleteLater();
    titleBarView_ = view;
    view->setParent(container_);
    view->setGeometry(container_->rect());
    view->show();
}

void INAppStoreWindow::setContentView(QWidget *view)
{
    // Null is accepted and removes the content view.
    if (view == contentView_)
        return;
    if (contentView_)
        contentView_->deleteLater();
    contentView_ = view;
    if (view) {
        view->setParent(frameView_);
        view->lower();
        view->show();
    }
    repositionContentView();
}

void INAppStoreWindow::setTitleBarHeight(qreal height)
{
    // Negative heights become 0. The cached height is the one restored on leaving full screen.
    height = std::max(0.0, height);
    if (height == settings_.titleBarHeight)
        return;
    settings_.titleBarHeight = height;
    cachedTitleBarHeight_ = height;
    layoutTrafficLightsAndContent();
    displayWindowAndTitlebar();
}

void INAppStoreWindow::setShowsBaselineSeparator(bool shows)
{
    // std::exchange stores the new value and returns the old one, so this setter and those below
    // act only on a real change.
    if (std::exchange(showsBaselineSeparator_, shows) != shows)
        displayWindowAndTitlebar();
}

// The buttons' hover areas follow their widgets here: a layout is all a
// change of their places needs.
void INAppStoreWindow::setTrafficLightButtonsLeftMargin(qreal margin)
{
    if (std::exchange(settings_.leftMargin, margin) == margin)
        return;
    layoutTrafficLightsAndContent();
    displayWindowAndTitlebar();
}

void INAppStoreWindow::setTrafficLightSeparation(qreal separation)
{
    if (std::exchange(settings_.separation, separation) != separation)
        layoutTrafficLightsAndContent();
}

void INAppStoreWindow::setCenterTrafficLightButtons(bool centre)
{
    if (std::exchange(settings_.centerTrafficLights, centre) != centre)
        layoutTrafficLightsAndContent();
}

void INAppStoreWindow::setVerticalTrafficLightButtons(bool vertical)
{
    if (std::exchange(settings_.verticalTrafficLights, vertical) != vertical)
        layoutTrafficLightsAndContent();
}

void INAppStoreWindow::setFullScreenButtonRightMargin(qreal margin)
{
    if (margin == settings_.fullScreenRightMargin)
        return;
    settings_.fullScreenRightMargin = margin;
    fullScreenMarginSet_ = true;
    layoutTrafficLightsAndContent();
    displayWindowAndTitlebar();
}

void INAppStoreWindow::setCenterFullScreenButton(bool centre)
{
    if (std::exchange(settings_.centerFullScreenButton, centre) != centre)
        layoutTrafficLightsAndContent();
}

void INAppStoreWindow::setShowsTitle(bool shows)
{
    if (std::exchange(showsTitle_, shows) != shows)
        displayWindowAndTitlebar();
}

void INAppStoreWindow::setVerticallyCenterTitle(bool centre)
{
    if (std::exchange(verticallyCenterTitle_, centre) != centre)
        displayWindowAndTitlebar();
}

QAbstractButton *INAppStoreWindow::buttonToLayout(INWindowButton::Kind kind) const
{
    // A user button replaces the standard one, which is hidden. This runs on every layout, so
    // clearing the user button shows the standard one again.
    if (QAbstractButton *user = userButtons_[size_t(kind)]) {
        standardButtons_[size_t(kind)]->hide();
        return user;
    }
    INWindowButton *standard = standardButtons_[size_t(kind)];
    standard->show();
    return standard;
}

void INAppStoreWindow::setUserButton(INWindowButton::Kind kind, QAbstractButton *button)
{
    QPointer<QAbstractButton> &slot = userButtons_[size_t(kind)];
    if (slot == button)
        return;
    // The window owns the user button it holds: the old one is deleted, and the new one is wired
    // to the same action as the standard button of its kind and put in its place.
    delete slot.data();
    slot = button;
    if (button) {
        static const std::array<void (INAppStoreWindow::*)(), 4> actions = {&INAppStoreWindow::performClose,
            &INAppStoreWindow::performMiniaturize, &INAppStoreWindow::performZoom, &INAppStoreWindow::toggleFullScreen};
        connect(button, &QAbstractButton::clicked, this, actions[size_t(kind)]);
        button->setParent(frameView_);
        button->move(standardButtons_[size_t(kind)]->pos());
        button->show();
    }
    layoutTrafficLightsAndContent();
}

void INAppStoreWindow::placeWidget(QWidget *widget, const QRectF &yUpRect)
{
    // Flips a y-up rectangle into frame-view coordinates: in a frame 320 high, y 298 with height
    // 22 gives top 0.
    widget->setGeometry(controls::flipped(yUpRect, frameView_->height()).toRect());
}

void INAppStoreWindow::layoutTrafficLightsAndContent()
{
    if (!frameView_)
        return;
    const QSizeF frame = frameView_->size();
    // The places come from titlebar::layout for the current frame size and settings, in y-up
    // coordinates.
    const Layout l = titlebar::layout(frame, settings_);
    placeWidget(container_, l.container);
    if (titleBarView_)
        titleBarView_->setGeometry(container_->rect());
    const auto place = [this](INWindowButton::Kind kind, const QRectF &rect) {
        QAbstractButton *button = buttonToLayout(kind);
        // Button sizes never change: the layout gives the place only.
        const QRectF at = controls::flipped(rect, frameView_->height());
        button->move(at.topLeft().toPoint());
        // Raised so the buttons stay above the container and the content view.
        button->raise();
    };
    place(INWindowButton::Close, l.close);
    place(INWindowButton::Minimize, l.minimize);
    place(INWindowButton::Zoom, l.zoom);
    place(INWindowButton::FullScreen, l.fullScreen);
    // Laid out after the buttons, so the grips are raised last and sit on top along the edges.
    layoutGrips();
    repositionContentView();
}

void INAppStoreWindow::layoutGrips()
{
    const int w = frameView_->width(), h = frameView_->height();
    const int t = int(kGripThickness);
    // Grips are hidden while the window is full screen or maximised.
    const bool resizable = !isFullScreen() && !isMaximized();
    for (QWidget *widget : grips_) {
        auto *grip = static_cast<INWindowGrip *>(widget);
        const Qt::Edges e = grip->edges();
        // In a 480 × 320 frame with a thickness of 4, the left grip stands at (0, 4) and measures
        // 4 × 312, and the top-right corner is a 4 × 4 square at (476, 0).
        const int x = (e & Qt::LeftEdge) ? 0 : (e & Qt::RightEdge) ? w - t : t;
        const int y = (e & Qt::TopEdge) ? 0 : (e & Qt::BottomEdge) ? h - t : t;
        const int gw = (e & (Qt::LeftEdge | Qt::RightEdge)) ? t : w - 2 * t;
        const int gh = (e & (Qt::TopEdge | Qt::BottomEdge)) ? t : h - 2 * t;
        // Clamping at 0 stops negative sizes when the frame is narrower or lower than two grips.
        grip->setGeometry(x, y, std::max(gw, 0), std::max(gh, 0));
        grip->setVisible(resizable);
        grip->raise();
    }
}

void INAppStoreWindow::repositionContentView()
{
    if (!contentView_ || !frameView_)
        return;
    // The content fills the frame below the bar: with a frame 320 high and a bar 22 high, its top
    // is at 22 and its height 298. It is set only when this differs from where it already is.
    const qreal barHeight = effectiveBarHeight(settings_.titleBarHeight, frameView_->size());
    QRect target = contentView_->geometry();
    target.setWidth(frameView_->width());
    target.moveTop(int(barHeight));
    target.moveLeft(0);
    target.setHeight(std::max(0, frameView_->height() - int(barHeight)));
    if (target != contentView_->geometry()) {
        contentView_->setGeometry(target);
        contentView_->update();
    }
}

void INAppStoreWindow::displayWindowAndTitlebar()
{
    if (titleBarView_)
        titleBarView_->update();
}

void INAppStoreWindow::hideTitleBarView(bool hide)
{
    // Hiding the container hides the title-bar view inside it as well.
    container_->setHidden(hide);
}

bool INAppStoreWindow::isMainAndActive() const
{
    return controls::isWindowActive(this);
}

void INAppStoreWindow::updateTitlebarView()
{
    displayWindowAndTitlebar();
    if (!titleBarView_)
        return;
    const bool active = isMainAndActive();
    // Controls that are direct children of the title-bar view are enabled only while the window is
    // active.
    for (QWidget *child : titleBarView_->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (isControl(child))
            child->setEnabled(active);
}

QRectF INAppStoreWindow::sheetPositionUsingRect(const QRectF &proposed)
{
    // The delegate's rectangle wins when it gives one; otherwise sheetRect works it out from the
    // bar's height.
    if (INAppStoreWindowDelegate *d = delegate_.get())
        if (std::optional<QRectF> answer = d->windowWillPositionSheetUsingRect(this, proposed))
            return *answer;
    return sheetRect(proposed, height(), effectiveBarHeight(settings_.titleBarHeight, size()));
}

void INAppStoreWindow::positionSheet(QWidget *sheet)
{
    const QSizeF size = sheet->size();
    // Proposed in y-up window coordinates, centred across the width, with y at the window's height
    // less the sheet's.
    const QRectF proposed(QPointF((width() - size.width()) * 0.5, height() - size.height()), size);
    const QRectF yUpRect = sheetPositionUsingRect(proposed);
    // The sheet hangs from the rectangle's y: its top edge there.
    const QPointF topLeft(yUpRect.x(), height() - yUpRect.y());
    // The sheet is moved in global coordinates, mapped from the window's own.
    sheet->move(mapToGlobal(topLeft.toPoint()));
}

void INAppStoreWindow::setMinSize(const QSize &size)
{
    // Negative minimum dimensions are raised to 0.
    setMinimumSize(size.expandedTo(QSize(0, 0)));
    layoutTrafficLightsAndContent();
}

void INAppStoreWindow::setMaxSize(const QSize &size)
{
    // Each maximum dimension is kept between 1 and QWIDGETSIZE_MAX.
    setMaximumSize(size.expandedTo(QSize(1, 1)).boundedTo(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)));
    layoutTrafficLightsAndContent();
}

void INAppStoreWindow::setFrame(const QRect &frame)
{
    // Ignored while setStyleMask puts the window back where it was.
    if (!blockFrameChanges_)
        setGeometry(frame);
}

void INAppStoreWindow::setStyleMask(Qt::WindowFlags flags)
{
    // The flags style the window; it stays a window.
    if (!(flags & Qt::WindowType_Mask))
        flags |= Qt::Window;
    // Qt hides a window whose flags change, and may place it anew.
    const QRect frame = geometry();
    // The visibility is remembered so the window can be shown again after the flags change hides
    // it. FramelessWindowHint is always added, since the window draws its own bar.
    const bool shown = isVisible();
    blockFrameChanges_ = true;
    setWindowFlags(flags | Qt::FramelessWindowHint);
    setGeometry(frame);
    blockFrameChanges_ = false;
    if (shown)
        show();
}

void INAppStoreWindow::performClose()
{
    close();
}

void INAppStoreWindow::performMiniaturize()
{
    showMinimized();
}

void INAppStoreWindow::performZoom()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void INAppStoreWindow::toggleFullScreen()
{
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}

void INAppStoreWindow::windowWillEnterFullScreen()
{
    if (!hideTitleBarInFullScreen_)
        return;
    // The settings' height drops to 0 only when the title bar is to hide in full screen. The
    // cached height survives and is restored on exit.
    settings_.titleBarHeight = 0;
    layoutTrafficLightsAndContent();
    displayWindowAndTitlebar();
    hideTitleBarView(true);
}

void INAppStoreWindow::windowWillExitFullScreen()
{
    if (!hideTitleBarInFullScreen_)
        return;
    settings_.titleBarHeight = cachedTitleBarHeight_;
    layoutTrafficLightsAndContent();
    displayWindowAndTitlebar();
    hideTitleBarView(false);
}

void INAppStoreWindow::windowDidExitFullScreen()
{
    layoutTrafficLightsAndContent();
}

void INAppStoreWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    switch (event->type()) {
    case QEvent::WindowStateChange: {
        const bool fullScreen = isFullScreen();
        // wasFullScreen_ holds the last state, so the enter and exit hooks fire once per change.
        // Every state change also relays out, because maximising hides the grips.
        if (fullScreen && !wasFullScreen_) {
            windowWillEnterFullScreen();
        } else if (!fullScreen && wasFullScreen_) {
            windowWillExitFullScreen();
            windowDidExitFullScreen();
        }
        wasFullScreen_ = fullScreen;
        layoutTrafficLightsAndContent();
        displayWindowAndTitlebar();
        break;
    }
    case QEvent::WindowTitleChange:
        // A title change relays out the bar and repaints it.
        layoutTrafficLightsAndContent();
        displayWindowAndTitlebar();
        break;
    case QEvent::ActivationChange:
        updateTitlebarView();
        break;
    default:
        break;
    }
}

bool INAppStoreWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A resize of the frame view relays out everything. The event is still passed on.
    if (watched == frameView_ && event->type() == QEvent::Resize)
        layoutTrafficLightsAndContent();
    return QMainWindow::eventFilter(watched, event);
}
