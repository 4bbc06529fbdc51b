/*
 * Shows a rate-the-app prompt as a dimmed layer over a covered widget, with a light rounded panel
 * centred on it holding a question, a hint and three answer buttons. The controller builds the
 * layer and panel, fades the layer in, and deletes the layer when destroyed. coverWidget places
 * the layer; from then on, every move or resize of the covered widget re-places it and re-centres
 * the panel through onPlaced. Each answer writes to DialogsSettings, synchronizes the settings and
 * emits removeRateView. Rate needs a valid http or https page and a page opener; without them the
 * prompt stays up and changes its hint instead.
 */
#include "dialogs/RateAppViewController.h"

#include "dialogs/DialogsSettings.h"
#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

using platform::localized;

namespace {

constexpr QSize kPanelSize(420, 150);
constexpr qreal kPanelRadius = 7;
const QColor kPanelColour(238, 238, 238);
// Black at alpha 153 of 255 is 60% opacity.
const QColor kLayerColour(0, 0, 0, 153);

// The dimmed layer: every pointer event over it ends here, so nothing
// below it can be clicked while it is shown. It lies over the widget it
// covers, a sibling laid on top rather than a child: a child of a split
// view would become one more pane of it.
class DimmedLayer : public QWidget {
public:
    // Mouse events the layer gets are not passed up to its parent.
    DimmedLayer() { setAttribute(Qt::WA_NoMousePropagation); }

    void cover(QWidget *covered)
    {
        // Only one covered widget at a time drives the layer's placement, so the old one's filter
        // is removed first.
        if (covered_)
            covered_->removeEventFilter(this);
        covered_ = covered;
        // A top-level covered widget has no parent, so the layer becomes its child instead. As
        // with any reparenting in Qt, the layer is hidden afterwards until it is shown.
        setParent(covered->parentWidget() ? covered->parentWidget() : covered);
        covered->installEventFilter(this);
        follow();
    }
    std::function<void()> onPlaced;
    std::function<void()> onEscape;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), kLayerColour); }
    // Returning true stops dispatch of pointer events here, so QWidget never hands them on. Keys
    // are not in this list and reach keyPressEvent.
    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            event->accept();
            return true;
        default:
            break;
        }
        return QWidget::event(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && onEscape)
            onEscape();
        // No key goes on to the window below.
        event->accept();
    }
    // Tab goes round the panel's buttons only.
    bool focusNextPrevChild(bool next) override
    {
        QWidget *focus = focusWidget();
        // When focus lies outside the layer, Tab behaves as usual.
        if (!focus || !isAncestorOf(focus))
            return QWidget::focusNextPrevChild(next);
        // The loop walks Qt's circular focus chain from the current widget and stops after a full
        // round. It returns true even when nothing else qualifies, so focus never leaves the
        // panel.
        QWidget *candidate = focus;
        do {
            candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
            if (candidate != focus && isAncestorOf(candidate) && candidate->isVisible() && candidate->isEnabled()
                && (candidate->focusPolicy() & Qt::TabFocus)) {
                candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        } while (candidate != focus);
        return true;
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == covered_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
            follow();
        // Returning false lets the covered widget still handle its own resize and move.
        return false;
    }

private:
    void follow()
    {
        if (!covered_)
            return;
        // As a child, the layer fills its parent's rect in the parent's own coordinates. As a
        // sibling, it takes the covered widget's geometry, which is already in the shared parent's
        // coordinates.
        setGeometry(covered_ == parentWidget() ? covered_->rect() : covered_->geometry());
        // Raising keeps the layer above the covered widget and any sibling added later.
        raise();
        if (onPlaced)
            onPlaced();
    }
    // QPointer reads as null once the covered widget is destroyed, so follow then does nothing.
    QPointer<QWidget> covered_;
};

class Panel : public QWidget {
protected:
    // Only the rounded shape is filled; the corners outside it show the layer behind, since the
    // panel does not fill its own background.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kPanelRadius, kPanelRadius);
        painter.fillPath(shape, kPanelColour);
    }
};

} // namespace

RateAppViewController::RateAppViewController(QObject *parent)
    : QObject(parent)
    , view_(new DimmedLayer)
    , pageOpener_([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    // The static_cast holds because view_ was just made as a DimmedLayer.
    auto *layer = static_cast<DimmedLayer *>(view_.data());
    // The panel stays in the middle of the layer, whatever the window's size.
    layer->onPlaced = [this] { layoutSubView(); };
    // Escape answers as the Cancel button does.
    layer->onEscape = [this] { btnCancel(); };
    view_->setObjectName(QStringLiteral("rateAppView"));
    view_->setAccessibleName(localized(QStringLiteral("Rate Paperloft 2")));
    buildPanel();
    auto *fade = new QGraphicsOpacityEffect(view_);
    // The layer starts fully transparent and only becomes visible as the animation runs.
    fade->setOpacity(0);
    view_->setGraphicsEffect(fade);
    auto *animation = new QPropertyAnimation(fade, "opacity", view_);
    animation->setDuration(kFadeMilliseconds);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // A finished fade leaves no effect behind: the layer then paints as is.
    connect(animation, &QPropertyAnimation::finished, view_, [layer = view_] { layer->setGraphicsEffect(nullptr); });
    // DeleteWhenStopped frees the animation once it has run its course.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

RateAppViewController::~RateAppViewController()
{
    // Qt's parent ownership takes the panel, its buttons, the fade and the animation with the
    // layer.
    delete view_;
}

void RateAppViewController::buildPanel()
{
    contentView_ = new Panel;
    contentView_->setParent(view_);
    contentView_->setObjectName(QStringLiteral("rateAppPanel"));
    contentView_->resize(kPanelSize);
    // The panel is light in every theme, so its words and buttons are the
    // light ones there too: a dark theme's dark buttons would sit on it as
    // blocks.
    contentView_->setPalette(QPalette(kPanelColour));
    auto *layout = new QVBoxLayout(contentView_);
    layout->setContentsMargins(24, 20, 24, 16);
    auto *question = new QLabel(localized(QStringLiteral("Enjoying Paperloft 2?")), contentView_);
    QFont heading = question->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() + 2);
    question->setFont(heading);
    hint_ = new QLabel(localized(QStringLiteral("Would you take a moment to rate it? It helps a lot.")), contentView_);
    hint_->setObjectName(QStringLiteral("rateAppHint"));
    hint_->setWordWrap(true);
    for (QLabel *label : {question, hint_}) {
        // A fixed dark grey on a transparent background keeps the text readable on the light
        // panel, whatever the palette.
        label->setStyleSheet(QStringLiteral("color: #333333; background: transparent;"));
        layout->addWidget(label);
    }
    layout->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    // Each button's accessible name is its shown text, and its click calls the given member
    // function with this controller as the context.
    const auto button = [this, buttons](const QString &text, void (RateAppViewController::*action)()) {
        auto *made = new QPushButton(localized(text), contentView_);
        made->setAccessibleName(made->text());
        connect(made, &QPushButton::clicked, this, action);
        buttons->addWidget(made);
        return made;
    };
    cancelButton_ = button(QStringLiteral("No, Thanks"), &RateAppViewController::btnCancel);
    remindButton_ = button(QStringLiteral("Remind Me Later"), &RateAppViewController::btnRemindClick);
    rateButton_ = button(QStringLiteral("Rate Now"), &RateAppViewController::btnRateClick);
    rateButton_->setDefault(true);
    layout->addLayout(buttons);
}

void RateAppViewController::coverWidget(QWidget *covered)
{
    static_cast<DimmedLayer *>(view_.data())->cover(covered);
}

void RateAppViewController::layoutSubView()
{
    // With a layer 801 wide and a panel 420 wide, 190.5 rounds to 191. A layer narrower than the
    // panel gives a negative offset, and the panel overflows on both sides.
    const auto centred = [](int outer, int inner) { return int(std::lround((outer - inner) / 2.0)); };
    contentView_->move(
        centred(view_->width(), contentView_->width()), centred(view_->height(), contentView_->height()));
}

// Without a web page to rate at, nothing is rated: the prompt says so and
// stays for one of the other answers.
void RateAppViewController::btnRateClick()
{
    const QUrl page(DialogsSettings::ratingPageURL());
    const QString scheme = page.scheme().toLower();
    if (!page.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) || !pageOpener_) {
        hint_->setText(
            localized(QStringLiteral("No rating page is set for this copy of Paperloft 2, so nothing was rated.")));
        // The rated setting is left unset. Focus and the default role move to Remind so that a
        // keyboard user lands on a working answer.
        rateButton_->setEnabled(false);
        remindButton_->setDefault(true);
        remindButton_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Rated is stored before the page opens, so an opener that fails still counts as an answer.
    DialogsSettings::setRated(true);
    pageOpener_(page);
    answered();
}

void RateAppViewController::btnRemindClick()
{
    // Only the running count is reset to 0; rated stays as it was.
    DialogsSettings::setRunningCount(0);
    answered();
}

void RateAppViewController::btnCancel()
{
    // No, Thanks and Escape store the same answer that Rate does.
    DialogsSettings::setRated(true);
    answered();
}

void RateAppViewController::answered()
{
    // A failed write is only logged, and the prompt is removed anyway.
    if (!platform::settings().synchronize())
        LogMessage(QStringLiteral("Dialogs"), 0, QStringLiteral("The rate prompt's answer could not be written"));
    emit removeRateView();
}
