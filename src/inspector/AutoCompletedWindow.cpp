/*
 * A frameless, focus-less window that shows a completion list under a token editor's caret. The
 * window and its list are built on the first completion, and later completions reuse them.
 * complete searches the typed text, then either shows the window below the caret and answers the
 * completion or hides the window. A delegate set before the list exists is kept and applied once
 * the list is built.
 */
#include "inspector/AutoCompletedWindow.h"

#include "controls/QWTokenEditorView.h"
#include "controls/ScreenPlacement.h"
#include "controls/ThemePalette.h"
#include "controls/WindowShape.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// The leading blanks of typed text: a completion keeps them, so the part
// the user typed stays where it was.
QString leadingBlanks(const QString &text)
{
    qsizetype count = 0;
    // For example, "  ab" gives "  "; "ab" is searched, and the blanks are put back before the
    // name.
    while (count < text.size() && text.at(count).isSpace())
        ++count;
    return text.left(count);
}

QPainterPath outline(const QSize &size)
{
    QPainterPath path;
    // The rounded outline serves both to paint the background and to shape the window.
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 5, 5);
    return path;
}

QColor fill()
{
    // Light theme: white at 80 percent opacity; dark theme: the window colour lightened and at 90
    // percent opacity.
    if (!themepalette::currentThemeIsDark())
        return QColor::fromRgbF(1, 1, 1, 0.8);
    QColor colour = themepalette::paletteOfCurrentTheme().color(QPalette::Window).lighter(115);
    colour.setAlphaF(0.9f);
    return colour;
}

} // namespace

AutoCompletedWindow::AutoCompletedWindow(AutoCompletedViewController::Mode mode, QString accessibleName)
    : mode_(mode)
    , accessibleName_(std::move(accessibleName))
{
}

AutoCompletedWindow::~AutoCompletedWindow()
{
    // QPointer turns null when the owner has already deleted the window, and deleting null does
    // nothing.
    delete window_.data();
}

void AutoCompletedWindow::setListDelegate(std::function<void(AutoCompletedViewController *)> apply)
{
    applyDelegate_ = std::move(apply);
    // When the list already exists the delegate is applied now; otherwise make applies it later.
    if (list_)
        applyDelegate_(list_);
}

void AutoCompletedWindow::make(QWidget *owner)
{
    // The window is built once and then only shown and hidden.
    if (window_)
        return;
    auto *content = new QWCoustomDrawBGView(QRect(0, 0, 144, 124), owner);
    content->setWindowFlags(
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    content->setAttribute(Qt::WA_ShowWithoutActivating);
    windowshape::makeTranslucentWhenComposited(content);
    content->setProperty("QWPopoverWindow", true);
    content->setAccessibleName(accessibleName_);
    content->setDrawBackgroudWithSelector([](QWCoustomDrawBGView *view, QPainter &painter, const QRect &) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(outline(view->size()), windowshape::fillFor(view, fill()));
    });
    list_ = new AutoCompletedViewController(mode_, content);
    if (applyDelegate_)
        applyDelegate_(list_);
    window_ = content;
}

void AutoCompletedWindow::showBelow(QWTokenEditorView *editor)
{
    // The window is sized from the current rows, so this must follow the search that filled them.
    const QSize size = list_->viewSize();
    const QPoint anchor = editor->mapToGlobal(editor->selectRangeLocation().toPoint()) + QPoint(0, 1);
    // Passing the line height lets the placement move the window above the line when there is no
    // room below it.
    const int lineHeight = editor->fontMetrics().height() + 2;
    window_->setGeometry(screenplacement::belowOrAboveLine(
        anchor, lineHeight, size + QSize(4, 4), screenplacement::availableArea(editor)));
    // The shape is applied after the geometry, so the outline uses the final size.
    windowshape::applyShape(window_, outline(window_->size()));
    list_->updateViewSize(size);
    window_->show();
    window_->raise();
}

std::optional<QString> AutoCompletedWindow::complete(QWTokenEditorView *editor, const std::optional<QString> &text)
{
    if (!text) {
        close();
        return std::nullopt;
    }
    make(editor->window());
    const QString blanks = leadingBlanks(*text);
    const std::optional<QString> name = list_->doSearchValue(text->mid(blanks.size()));
    // No match, or an empty name, hides the window; an empty name is still returned.
    if (!name || name->isEmpty()) {
        close();
        return name;
    }
    showBelow(editor);
    return blanks + *name;
}

std::optional<QString> AutoCompletedWindow::moveByKeyCode(int code)
{
    // While closed, arrows are not handled here even if the list still holds rows.
    if (!isOpen())
        return std::nullopt;
    return list_->doMoveRecordByKeyCode(code);
}

void AutoCompletedWindow::close()
{
    // Hiding keeps the window and its list for the next completion.
    if (window_)
        window_->hide();
}
