/*
 * Builds the fixed-size settings pane from the space figures of the SafeBox image, read once when
 * the pane is made, so it does not follow later changes. The usage text and level indicator come
 * from those figures. Both buttons go through reportChoice, which passes the choice to whatever
 * callback setupCallBack last set.
 */
#include "safebox/SafeBoxSettingViewController.h"

#include "controls/MAAttachedWindow.h"
#include "controls/ThemePalette.h"
#include "platform/foundation/Bundle.h"
#include "safebox/SafeBoxLevelIndicator.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using platform::localized;

// usage_ is computed from space_, so space_ must stay declared before usage_ in the class; members
// are initialised in declaration order.
SafeBoxSettingViewController::SafeBoxSettingViewController(
    const QString &safeBoxFolder, const QString &imagePath, QWidget *parent)
    : QWidget(parent)
    , safeBoxFolder_(safeBoxFolder)
    , space_(SafeBoxSpace::ofImage(imagePath))
    , usage_(safeboxspace::usageOf(space_))
{
    setAccessibleName(localized(QStringLiteral("SafeBox settings")));
    setFixedSize(kContentSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(8);
    auto *title = new QLabel(localized(QStringLiteral("SafeBox usage")), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    labUsageInfo = new QLabel(safeboxspace::usageText(usage_, space_.capacity), this);
    labUsageInfo->setAccessibleName(labUsageInfo->text());
    layout->addWidget(labUsageInfo);
    leveIndicator = new SafeBoxLevelIndicator(this);
    leveIndicator->setValue(safeboxspace::levelOf(usage_, space_.capacity));
    layout->addWidget(leveIndicator);
    layout->addStretch(1);
    // Each call makes one button from an untranslated text, localised here, with its accessible
    // name set to the shown text. The button is wired to the given member and appended below the
    // stretch, so the buttons sit at the bottom in the order added.
    const auto addChoice = [this, layout](const QString &text, void (SafeBoxSettingViewController::*action)()) {
        auto *button = new QPushButton(localized(text), this);
        button->setAccessibleName(button->text());
        connect(button, &QPushButton::clicked, this, action);
        layout->addWidget(button);
        return button;
    };
    btnResize = addChoice(QStringLiteral("Resize..."), &SafeBoxSettingViewController::btnResizeClick);
    btnChangePassword
        = addChoice(QStringLiteral("Change Password..."), &SafeBoxSettingViewController::btnChangePassword_clicked);
}

void SafeBoxSettingViewController::btnResizeClick()
{
    reportChoice(Resize);
}

void SafeBoxSettingViewController::btnChangePassword_clicked()
{
    reportChoice(ChangePassword);
}

void SafeBoxSettingViewController::reportChoice(Choice choice)
{
    // With no callback set, a click is dropped.
    if (callBackBlock_)
        callBackBlock_(choice);
}

// Colours come from the theme current at the time of the call and are set on both the pop-over
// frame and the view it holds.
void SafeBoxSettingViewController::stylePopover(MAAttachedWindow *popover)
{
    const QPalette palette = themepalette::paletteOfCurrentTheme();
    popover->setBackgroundColor(palette.color(QPalette::Window));
    popover->setBorderColor(palette.color(QPalette::Mid));
    popover->setBorderWidth(1);
    popover->view()->setPalette(palette);
}
