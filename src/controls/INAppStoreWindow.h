#pragma once

#include "controls/ControlSupport.h"
#include "controls/TitlebarGeometry.h"
#include "theme/QWThemeManager.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMainWindow>
#include <QPainterPath>
#include <QPointer>

#include <functional>
#include <optional>

class INAppStoreWindow;
class QWThemeClass;
class QWThemeObject;

// What the owner of a title-bar window may decide; every answer is optional.
class INAppStoreWindowDelegate {
public:
    virtual ~INAppStoreWindowDelegate() = default;
    // Where a window-modal sheet drops from (y up, window coordinates);
    // nothing leaves it under the title bar.
    virtual std::optional<QRectF> windowWillPositionSheetUsingRect(INAppStoreWindow *window, const QRectF &rect);
};

// The standard buttons the window draws itself in its bar.
class INWindowButton : public QAbstractButton {
    Q_OBJECT
public:
    enum Kind { Close, Minimize, Zoom, FullScreen };
    INWindowButton(Kind kind, QWidget *parent);
    Kind kind() const { return kind_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Kind kind_;
    bool hovered_ = false;
};

// Draws the bar: the theme's gradient, lines, noise and icon, or the plain
// style the window's colour properties drive. Tool-bar controls go inside it.
class INTitlebarView : public QWidget, public QWThemeBaseObjectProtocol, public controls::AccessibleControl {
    Q_OBJECT
public:
    explicit INTitlebarView(QWidget *parent = nullptr);
    ~INTitlebarView() override;

    bool isGeneralStyle() const { return isGeneralStyle_; }
    void setIsGeneralStyle(bool general);
    void themeUpdate() override;

    // The title's frame (y up, in this view) and its font, colour and shadow.
    struct TitleAttributes {
        QFont font;
        QColor color;
        QColor shadowColor;
        QPointF shadowOffset;
    };
    QRectF getTitleFrame(TitleAttributes *attributes, const INAppStoreWindow *window) const;
    // What a double click in the bar does: minimises when the setting asks.
    void doubleClicked();

    QAccessible::Role accessibleRole() const override { return QAccessible::TitleBar; }
    QString accessibleTitle() const override;

    // The noise texture: 124 x 124 grey bytes from a generator seeded with
    // 120, made once per process.
    static const QImage &noiseTexture();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    INAppStoreWindow *appStoreWindow() const;
    void drawRect(QPainter &painter, const INAppStoreWindow *window);
    void drawRect2(QPainter &painter, const INAppStoreWindow *window);
    void drawNoiseWithOpacity(QPainter &painter, qreal opacity);
    void drawSeparator(QPainter &painter, const QColor &colour);
    void clipForNoise(QPainter &painter, const INAppStoreWindow *window);
    void drawTitle(QPainter &painter, const INAppStoreWindow *window);
    void drawTitleIcon(QPainter &painter);

    QWThemeClass *themeClass_ = nullptr;
    QWThemeObject *titleIcon_ = nullptr;
    bool isGeneralStyle_ = false;
};

// Holds the title-bar view; a drag in it moves the window.
class INTitlebarContainer : public QWidget {
    Q_OBJECT
public:
    explicit INTitlebarContainer(QWidget *parent = nullptr);
    bool isTrackingMoveItself() const { return trackingItself_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool pressed_ = false;
    bool doubleClick_ = false;
    bool trackingItself_ = false;
    QPointF lastGlobal_;
};

// A window with a tall title bar of its own drawing, into which its owner puts
// tool-bar controls; its own close, minimise, zoom and full-screen buttons sit
// in the bar, the content below it. A frameless window: the bar moves it and
// grips along its edges resize it, through the window manager when it can.
class INAppStoreWindow : public QMainWindow {
    Q_OBJECT
public:
    using TitleBarDrawingBlock = std::function<void(QPainter &, bool active, const QRectF &, const QPainterPath &)>;

    explicit INAppStoreWindow(QWidget *parent = nullptr);
    ~INAppStoreWindow() override;

    qreal titleBarHeight() const { return settings_.titleBarHeight; }
    void setTitleBarHeight(qreal height);
    QWidget *titleBarView() const { return titleBarView_; }
    QWidget *contentView() const { return contentView_; }
    void setContentView(QWidget *view);
    void setFullScreenButtonRightMargin(qreal margin);
    void setCenterFullScreenButton(bool centre);
    void setShowsTitle(bool shows);
    void setVerticallyCenterTitle(bool centre);
    // Moves a window-modal dialog to drop from under the bar, centred.
    void positionSheet(QWidget *sheet);
    void setMinSize(const QSize &size);
    // Sets the window's frame, unless a change of its flags is under way.
    void setFrame(const QRect &frame);

    // --- For callers outside the program.

    void setTitleBarView(QWidget *view);
    QWidget *themeFrameView() const { return frameView_; }
    INTitlebarContainer *titleBarContainer() const { return container_; }
    bool showsBaselineSeparator() const { return showsBaselineSeparator_; }
    void setShowsBaselineSeparator(bool shows);
    qreal trafficLightButtonsLeftMargin() const { return settings_.leftMargin; }
    void setTrafficLightButtonsLeftMargin(qreal margin);
    qreal trafficLightButtonsTopMargin() const { return settings_.topMargin; }
    void setTrafficLightButtonsTopMargin(qreal margin) { settings_.topMargin = margin; }
    qreal trafficLightSeparation() const { return settings_.separation; }
    void setTrafficLightSeparation(qreal separation);
    bool centerTrafficLightButtons() const { return settings_.centerTrafficLights; }
    void setCenterTrafficLightButtons(bool centre);
    bool verticalTrafficLightButtons() const { return settings_.verticalTrafficLights; }
    void setVerticalTrafficLightButtons(bool vertical);
    qreal fullScreenButtonRightMargin() const { return settings_.fullScreenRightMargin; }
    bool isFullScreenButtonRightMarginSet() const { return fullScreenMarginSet_; }
    qreal fullScreenButtonTopMargin() const { return settings_.fullScreenTopMargin; }
    void setFullScreenButtonTopMargin(qreal margin) { settings_.fullScreenTopMargin = margin; }
    bool centerFullScreenButton() const { return settings_.centerFullScreenButton; }
    bool showsTitle() const { return showsTitle_; }
    bool showsTitleInFullscreen() const { return showsTitleInFullscreen_; }
    void setShowsTitleInFullscreen(bool shows) { showsTitleInFullscreen_ = shows; }
    bool verticallyCenterTitle() const { return verticallyCenterTitle_; }
    bool hideTitleBarInFullScreen() const { return hideTitleBarInFullScreen_; }
    void setHideTitleBarInFullScreen(bool hide) { hideTitleBarInFullScreen_ = hide; }
    const TitleBarDrawingBlock &titleBarDrawingBlock() const { return drawingBlock_; }
    void setTitleBarDrawingBlock(TitleBarDrawingBlock block) { drawingBlock_ = std::move(block); }

    // Colours of the plain style; invalid colours take the defaults.
    QColor titleBarStartColor, titleBarEndColor, baselineSeparatorColor;
    QColor inactiveTitleBarStartColor, inactiveTitleBarEndColor, inactiveBaselineSeparatorColor;
    QColor titleTextColor, inactiveTitleTextColor;
    // A title shadow: its colour and offset (y up); unset takes the default.
    struct Shadow {
        QColor color;
        QPointF offset;
    };
    std::optional<Shadow> titleTextShadow, inactiveTitleTextShadow;
    std::optional<QFont> titleFont;

    // Buttons the owner gives in place of the standard ones; null restores
    // the standard button. The window does not own them until they are set.
    QAbstractButton *closeButton() const { return userButtons_[INWindowButton::Close]; }
    QAbstractButton *minimizeButton() const { return userButtons_[INWindowButton::Minimize]; }
    QAbstractButton *zoomButton() const { return userButtons_[INWindowButton::Zoom]; }
    QAbstractButton *fullScreenButton() const { return userButtons_[INWindowButton::FullScreen]; }
    void setCloseButton(QAbstractButton *button) { setUserButton(INWindowButton::Close, button); }
    void setMinimizeButton(QAbstractButton *button) { setUserButton(INWindowButton::Minimize, button); }
    void setZoomButton(QAbstractButton *button) { setUserButton(INWindowButton::Zoom, button); }
    void setFullScreenButton(QAbstractButton *button) { setUserButton(INWindowButton::FullScreen, button); }
    // The button laid out for a kind: the owner's, else the standard one.
    QAbstractButton *buttonToLayout(INWindowButton::Kind kind) const;

    template<class Owner> void setDelegate(Owner *owner) { delegate_.reset(owner); }
    INAppStoreWindowDelegate *delegate() const { return delegate_.get(); }
    // Where a sheet of `proposed` (y up, window coordinates) drops from.
    QRectF sheetPositionUsingRect(const QRectF &proposed);

    void setMaxSize(const QSize &size);
    // Changes the window's flags (it stays frameless: the bar is its own),
    // keeping its frame and whether it is shown; frames asked for meanwhile
    // are ignored.
    void setStyleMask(Qt::WindowFlags flags);
    bool isBlockingFrameChanges() const { return blockFrameChanges_; }

    // Active: the focused window of an active application.
    bool isMainAndActive() const;

public slots:
    void performClose();
    void performMiniaturize();
    void performZoom();
    void toggleFullScreen();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void doInitialWindowSetup();
    void createTitlebarView();
    void layoutTrafficLightsAndContent();
    void repositionContentView();
    void updateTitlebarView();
    void displayWindowAndTitlebar();
    void hideTitleBarView(bool hide);
    void setUserButton(INWindowButton::Kind kind, QAbstractButton *button);
    void windowWillEnterFullScreen();
    void windowWillExitFullScreen();
    void windowDidExitFullScreen();
    void layoutGrips();
    void placeWidget(QWidget *widget, const QRectF &yUpRect);

    QWidget *frameView_ = nullptr;
    INTitlebarContainer *container_ = nullptr;
    QPointer<QWidget> titleBarView_;
    QPointer<QWidget> contentView_;
    std::array<INWindowButton *, 4> standardButtons_ {};
    std::array<QPointer<QAbstractButton>, 4> userButtons_ {};
    std::vector<QWidget *> grips_;
    controls::DelegatePointer<INAppStoreWindowDelegate> delegate_;

    titlebar::Settings settings_;
    qreal cachedTitleBarHeight_ = titlebar::kStandardTitleBarHeight;
    bool fullScreenMarginSet_ = false;
    bool showsBaselineSeparator_ = true;
    bool showsTitle_ = false;
    bool showsTitleInFullscreen_ = false;
    bool verticallyCenterTitle_ = false;
    bool hideTitleBarInFullScreen_ = false;
    bool blockFrameChanges_ = false;
    bool wasFullScreen_ = false;
    TitleBarDrawingBlock drawingBlock_;
};
