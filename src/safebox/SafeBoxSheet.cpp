#include "safebox/SafeBoxSheet.h"

#include "controls/INAppStoreWindow.h"

#include <QStackedWidget>
#include <QVBoxLayout>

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
}

// Only the shown page counts for the size, and the sheet keeps its top edge
// and horizontal centre while it grows or shrinks to it.
void SafeBoxSheet::showPage(QWidget *page)
{
    const QRect before = geometry();
    for (int i = 0; i < pages_->count(); ++i) {
        QWidget *one = pages_->widget(i);
        one->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    }
    page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    pages_->setCurrentWidget(page);
    pages_->setFixedSize(page->sizeHint().expandedTo(page->minimumSize()));
    adjustSize();
    if (isVisible())
        move(before.center().x() - width() / 2, before.top());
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
