#include "dialogs/DialogSheet.h"

#include "controls/INAppStoreWindow.h"
#include "controls/ScreenPlacement.h"

#include <QPropertyAnimation>
#include <QWidget>

namespace dialogsheet {

void begin(QDialog *sheet, QWidget *parent)
{
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QWidget *window = parent ? parent->window() : nullptr;
    if (window) {
        sheet->setParent(window, sheet->windowFlags() | Qt::Sheet);
        sheet->setWindowModality(Qt::WindowModal);
    } else {
        sheet->setWindowModality(Qt::ApplicationModal);
    }
    sheet->adjustSize();
    if (auto *titled = qobject_cast<INAppStoreWindow *>(window))
        titled->positionSheet(sheet);
    else if (window)
        sheet->move(window->geometry().center() - QPoint(sheet->width() / 2, window->height() / 2 - 24));
    else
        screenplacement::centreOnScreen(sheet);
    sheet->open();
}

QRect frameKeepingTopAndCentre(const QRect &current, const QSize &currentContent, const QSize &content)
{
    const QSize size(content.width() + current.width() - currentContent.width(),
        content.height() + current.height() - currentContent.height());
    return QRect(QPoint(current.x() + (current.width() - size.width()) / 2, current.y()), size);
}

void resizeKeepingTopAndCentre(QWidget *window, const QSize &content)
{
    const QRect target = frameKeepingTopAndCentre(window->geometry(), window->size(), content);
    window->setMinimumSize(0, 0);
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (!window->isVisible()) {
        window->setGeometry(target);
        return;
    }
    auto *animation = new QPropertyAnimation(window, "geometry", window);
    animation->setDuration(150);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace dialogsheet
