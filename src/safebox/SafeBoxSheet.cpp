#include "safebox/SafeBoxSheet.h"

#include "controls/INAppStoreWindow.h"
#include "controls/ScreenPlacement.h"

#include <QEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

SafeBoxSheet::SafeBoxSheet(QWidget *parent)
    : QDialog(parent)
    , pages_(new QStackedWidget(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(pages_);
}

void SafeBoxSheet::beginSheetOn(QWidget *parent, CompletedBlock completed)
{
    completed_ = std::move(completed);
    QWidget *window = parent ? parent->window() : nullptr;
    if (window && window != parentWidget())
        setParent(window, windowFlags());
    open();
    if (auto *appWindow = dynamic_cast<INAppStoreWindow *>(window))
        appWindow->positionSheet(this);
}

QWidget *SafeBoxSheet::currentPage() const
{
    return pages_->currentWidget();
}

void SafeBoxSheet::addPage(QWidget *page)
{
    pages_->addWidget(page);
    page->installEventFilter(this);
}

// A notice shown or hidden on the page in view changes its height: the
// sheet follows, so that no line of it is cut.
bool SafeBoxSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest && watched == pages_->currentWidget())
        fitTo(pages_->currentWidget());
    return QDialog::eventFilter(watched, event);
}

// Wrapped lines take the height they need at the page's width.
void SafeBoxSheet::fitTo(QWidget *page)
{
    QSize size = page->sizeHint().expandedTo(page->minimumSize());
    if (page->hasHeightForWidth())
        size.setHeight(std::max(size.height(), page->heightForWidth(size.width())));
    const QRect before = geometry();
    pages_->setFixedSize(size);
    adjustSize();
    if (isVisible())
        screenplacement::keepTopAndCentre(this, before);
}

// Only the shown page counts for the size, and the sheet keeps its top edge
// and horizontal centre while it grows or shrinks to it.
void SafeBoxSheet::showPage(QWidget *page)
{
    for (int i = 0; i < pages_->count(); ++i) {
        QWidget *one = pages_->widget(i);
        one->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    }
    page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    pages_->setCurrentWidget(page);
    fitTo(page);
    if (QWidget *focus = page->focusWidget() ? page->focusWidget() : page->nextInFocusChain(); focus && isVisible())
        focus->setFocus(Qt::OtherFocusReason);
}

void SafeBoxSheet::endSheet(int returnCode)
{
    if (ended_)
        return;
    ended_ = true;
    done(returnCode);
    close();
    if (completed_)
        completed_(returnCode);
}

void SafeBoxSheet::reject()
{
    if (!isBusy())
        QDialog::reject();
}
