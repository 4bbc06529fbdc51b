/*
 * Builds a fixed-size toolbar of five theme image buttons in a row and keeps it at the bottom
 * centre of its parent. The panel filters its parent's events to follow resizes, moves that filter
 * when the parent changes, and places itself again when shown. Only the merge button is kept, so
 * its enabled state stands for whether merging is allowed. The background is a theme sprite drawn
 * by a free function handed to the base view.
 */
#include "inspector/SelectionPanel.h"

#include "controls/QWThemeImageButton.h"
#include "platform/foundation/Bundle.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeObject.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

using platform::localized;

namespace {

// Buttons are 28 square and 10 from the top. The first starts at x=21 and each next one 49
// further, giving lefts of 21, 70, 119, 168 and 217. The last ends at 245, inside the width of
// 266.
constexpr int kButtonSize = 28;
constexpr int kButtonTop = 10;
constexpr int kFirstButtonLeft = 21;
constexpr int kButtonStep = 49;

void drawToolBarBackground(QWCoustomDrawBGView *view, QPainter &painter, const QRect &)
{
    const QWThemeObject *object = QWThemeObject::themeObjectWithName(QStringLiteral("MSToolBarBG"));
    const QWSpriteImage *sprite = object ? object->spriteImage() : nullptr;
    // When the theme object, its sprite or the normal image is missing, nothing is drawn.
    if (const ThemeImage image = sprite ? sprite->normal() : nullptr)
        image->draw(painter, QRectF(view->rect()));
}

} // namespace

SelectionPanel::SelectionPanel(Actions actions, QWidget *parent)
    : QWCoustomDrawBGView(QRect(0, 0, kWidth, kHeight), parent)
{
    setObjectName(QStringLiteral("actionContentView"));
    setAccessibleName(localized(QStringLiteral("Actions on the selected documents")));
    setDrawBackgroudWithSelector(&drawToolBarBackground);
    // The parent's resizes then reach eventFilter and keep the panel in place.
    if (parent)
        parent->installEventFilter(this);
    int x = kFirstButtonLeft;
    addThemeButton(x, QStringLiteral("MSButton_Tag"), QStringLiteral("Tags"), std::move(actions.tags));
    x += kButtonStep;
    addThemeButton(x, QStringLiteral("MSButton_QuickLook"), QStringLiteral("Quick Look"), std::move(actions.quickLook));
    x += kButtonStep;
    mergeButton_ = addThemeButton(
        x, QStringLiteral("MSButton_Merge"), QStringLiteral("Merge PDF Documents"), std::move(actions.mergePDFs));
    x += kButtonStep;
    addThemeButton(x, QStringLiteral("MSButton_Share"), QStringLiteral("Share"), std::move(actions.share));
    x += kButtonStep;
    addThemeButton(
        x, QStringLiteral("MSButton_Delete"), QStringLiteral("Move to Trash"), std::move(actions.moveToTrash));
}

QWThemeImageButton *SelectionPanel::addThemeButton(
    int x, const QString &themeClass, const QString &name, std::function<void(QWidget *)> action)
{
    auto *button = new QWThemeImageButton(QRect(x, kButtonTop, kButtonSize, kButtonSize), this);
    button->setThemeClass(QWThemeClass::themeClassWithName(themeClass));
    button->setAccessibleName(localized(name));
    button->setToolTip(localized(name));
    // A null action is allowed, and the click then does nothing.
    button->setupAction([action = std::move(action)](QWThemeImageButton *sender) {
        if (action)
            action(sender);
    });
    return button;
}

void SelectionPanel::setCanMerge(bool canMerge)
{
    // mergeButton_ is set in the constructor, so it is never null here.
    mergeButton_->setEnabled(canMerge);
}

bool SelectionPanel::canMerge() const
{
    return mergeButton_->isEnabled();
}

QRect SelectionPanel::frameInParent(const QSize &parentSize)
{
    // For a parent of 800 by 600: x = round(534 / 2) = 267 and y = 600 − 28 − 50 = 522. A
    // difference of 535 gives 267.5, which rounds to 268. A parent narrower than 266 gives a
    // negative x.
    const int x = int(std::lround((parentSize.width() - kWidth) / 2.0));
    return {x, parentSize.height() - kBottomMargin - kHeight, kWidth, kHeight};
}

void SelectionPanel::updatePosition()
{
    if (!parentWidget())
        return;
    const QRect frame = frameInParent(parentWidget()->size());
    // The geometry is set only when it differs, so repeated events cause no needless move or
    // resize.
    if (frame != geometry())
        setGeometry(frame);
}

QString SelectionPanel::accessibleTitle() const
{
    return accessibleName();
}

bool SelectionPanel::allPDF(const std::vector<QWItemDataPtr> &items)
{
    // An empty list gives false, and a null item fails the test.
    return !items.empty() && std::all_of(items.begin(), items.end(), [](const QWItemDataPtr &item) {
        return item && item->pathExtension().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
    });
}

bool SelectionPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        updatePosition();
    return QWCoustomDrawBGView::eventFilter(watched, event);
}

bool SelectionPanel::event(QEvent *event)
{
    // ParentAboutToChange arrives while the old parent is still set, so the filter leaves it.
    // ParentChange arrives with the new parent already set, so the filter goes on that one.
    if (event->type() == QEvent::ParentAboutToChange && parentWidget())
        parentWidget()->removeEventFilter(this);
    if (event->type() == QEvent::ParentChange && parentWidget())
        parentWidget()->installEventFilter(this);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        updatePosition();
    return QWCoustomDrawBGView::event(event);
}
