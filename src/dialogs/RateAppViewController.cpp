#include "dialogs/RateAppViewController.h"

#include "dialogs/DialogsSettings.h"
#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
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
const QColor kLayerColour(0, 0, 0, 153);

// The dimmed layer: every pointer event over it ends here, so nothing
// below it can be clicked while it is shown. It follows its parent's size.
class DimmedLayer : public QWidget {
public:
    DimmedLayer() { setAttribute(Qt::WA_NoMousePropagation); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), kLayerColour); }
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
        case QEvent::ParentChange:
            if (parentWidget())
                parentWidget()->installEventFilter(this);
            break;
        default:
            break;
        }
        return QWidget::event(event);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }
};

class Panel : public QWidget {
protected:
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
    view_->setObjectName(QStringLiteral("rateAppView"));
    view_->setAccessibleName(localized(QStringLiteral("Rate Paperloft 2")));
    buildPanel();
    auto *fade = new QGraphicsOpacityEffect(view_);
    fade->setOpacity(0);
    view_->setGraphicsEffect(fade);
    auto *animation = new QPropertyAnimation(fade, "opacity", view_);
    animation->setDuration(kFadeMilliseconds);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // A finished fade leaves no effect behind: the layer then paints as is.
    connect(animation, &QPropertyAnimation::finished, view_, [layer = view_] { layer->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

RateAppViewController::~RateAppViewController()
{
    delete view_;
}

void RateAppViewController::buildPanel()
{
    contentView_ = new Panel;
    contentView_->setParent(view_);
    contentView_->setObjectName(QStringLiteral("rateAppPanel"));
    contentView_->resize(kPanelSize);
    auto *layout = new QVBoxLayout(contentView_);
    layout->setContentsMargins(24, 20, 24, 16);
    auto *question = new QLabel(localized(QStringLiteral("Enjoying Paperloft 2?")), contentView_);
    QFont heading = question->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() + 2);
    question->setFont(heading);
    auto *hint
        = new QLabel(localized(QStringLiteral("Would you take a moment to rate it? It helps a lot.")), contentView_);
    hint->setWordWrap(true);
    for (QLabel *label : {question, hint}) {
        label->setStyleSheet(QStringLiteral("color: #333333; background: transparent;"));
        layout->addWidget(label);
    }
    layout->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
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

void RateAppViewController::layoutSubView()
{
    const auto centred = [](int outer, int inner) { return int(std::lround((outer - inner) / 2.0)); };
    contentView_->move(
        centred(view_->width(), contentView_->width()), centred(view_->height(), contentView_->height()));
}

void RateAppViewController::btnRateClick()
{
    DialogsSettings::setRated(true);
    const QUrl page(DialogsSettings::ratingPageURL());
    const QString scheme = page.scheme().toLower();
    if (page.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && pageOpener_)
        pageOpener_(page);
    answered();
}

void RateAppViewController::btnRemindClick()
{
    DialogsSettings::setRunningCount(0);
    answered();
}

void RateAppViewController::btnCancel()
{
    DialogsSettings::setRated(true);
    answered();
}

void RateAppViewController::answered()
{
    if (!platform::settings().synchronize())
        LogMessage(QStringLiteral("Dialogs"), 0, QStringLiteral("The rate prompt's answer could not be written"));
    emit removeRateView();
}
