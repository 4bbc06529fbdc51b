/*
 * Builds and runs the content of the tag pop-over. Each edit in the token editor is checked by
 * typedtags and, if accepted, reported to the delegate. A completion list is fed from the editor's
 * partial values and key presses, and in import mode there are Import and Cancel buttons. The
 * editor can only finish once setParentPopover has given it a window, which tagpopover::attach
 * does. Return or Escape, the buttons, and the window hiding or closing all lead to closing the
 * completion list and, in import mode, ending the shared modal session. Fill, border and title
 * colours are read from the current theme each time they are used.
 */
#include "inspector/TagEditorViewController.h"

#include "controls/QWCoustomDrawBGView.h"
#include "controls/ThemePalette.h"
#include "inspector/TagPopoverWindow.h"
#include "inspector/TypedTags.h"
#include "platform/foundation/Bundle.h"
#include "support/ImageUtilities.h"
#include "theme/TextStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

const ThemeImage &titleStrip()
{
    // Built once on first use and kept for the process; the 220 by 30 cut matches the strip
    // paintEvent draws.
    static const ThemeImage strip
        = cutThemeImage(ThemeSheet {CGImageFromBundle(QStringLiteral("TagEditorVCTitleBG.png")),
                            CGImageFromBundle(QStringLiteral("TagEditorVCTitleBG@2x.png")), {}},
            QRectF(0, 0, 220, 30));
    return strip;
}

// The pop-over's colours: the light theme's are fixed to match its title
// art; a dark theme's come from its palette, as that art would glare there.
struct PopoverColours {
    QColor fill;
    QColor border;
    QColor title;
    QColor titleShadow;
    QColor text;
};

PopoverColours popoverColours()
{
    // An alpha of 0xF4, 244 of 255, leaves the fill almost opaque.
    if (!themepalette::currentThemeIsDark())
        return {QColor(0xF6, 0xF7, 0xF9, 0xF4), QColor(0xC4, 0xC8, 0xCF), QColor(132, 132, 132), Qt::white, Qt::black};
    const QPalette palette = themepalette::paletteOfCurrentTheme();
    QColor fill = palette.color(QPalette::Window);
    // The dark fill uses the same alpha as the light one.
    fill.setAlpha(0xF4);
    // The border is the window colour made 70% lighter; the title shadow is black here and white
    // in the light theme.
    return {fill, palette.color(QPalette::Window).lighter(170), palette.color(QPalette::PlaceholderText), Qt::black,
        palette.color(QPalette::Text)};
}

void drawTitleStrip(QPainter &painter, const QRectF &strip)
{
    // The light theme draws the bitmap strip; a dark theme draws the gradient below instead.
    if (!themepalette::currentThemeIsDark()) {
        controls::drawImage(painter, titleStrip(), strip);
        return;
    }
    const QColor window = themepalette::paletteOfCurrentTheme().color(QPalette::Window);
    QLinearGradient gradient(strip.topLeft(), strip.bottomLeft());
    // The strip runs from 35% lighter than the window at the top to 12% lighter at the bottom.
    gradient.setColorAt(0, window.lighter(135));
    gradient.setColorAt(1, window.lighter(112));
    painter.fillRect(strip, gradient);
    painter.fillRect(QRectF(strip.left(), strip.bottom() - 1, strip.width(), 1), window.darker(150));
}

} // namespace

TagEditorViewController::TagEditorViewController(bool importTagMode, QWidget *parent)
    : QWidget(parent)
    , isImportTagModel_(importTagMode)
    , completion_(AutoCompletedViewController::Mode::Tag, platform::localized(QStringLiteral("Tag names")))
{
    completion_.setListDelegate(this);
    resize(kContentSize);
    setAccessibleName(accessibleTitle());
    const int width = kContentSize.width();
    const int height = kContentSize.height();
    // With the 220 by 160 size, import mode gives y 35 and a height of 95, ending at 130 and
    // leaving room for the buttons at 132. Otherwise the editor spans y 38 to 158. Both keep a
    // 2-pixel margin at each side.
    const QRect editorFrame
        = importTagMode ? QRect(2, 35, width - 4, height - 65) : QRect(2, 38, width - 4, height - 40);
    tagEditView_ = new QWTokenEditorView(editorFrame, this);
    tagEditView_->setDelegate(this);
    // The text colour is read once here, unlike the fill and title colours, which are read each
    // time stylePopover and paintEvent run.
    tagEditView_->setTextColor(popoverColours().text);
    tagEditView_->setAccessibleName(platform::localized(QStringLiteral("Tags")));
    if (importTagMode)
        makeButtons();
}

TagEditorViewController::~TagEditorViewController() = default;

QString TagEditorViewController::accessibleTitle() const
{
    return platform::localized(QStringLiteral("Tags"));
}

void TagEditorViewController::makeButtons()
{
    btnCancel_ = new QPushButton(platform::localized(QStringLiteral("Cancel")), this);
    btnImport_ = new QPushButton(platform::localized(QStringLiteral("Import")), this);
    // Both buttons are 24 high at y 132, ending 4 pixels above the bottom; Cancel spans x 30 to
    // 110 and Import spans 116 to 196.
    btnCancel_->setGeometry(QRect(30, kContentSize.height() - 28, 80, 24));
    btnImport_->setGeometry(QRect(116, kContentSize.height() - 28, 80, 24));
    btnImport_->setDefault(true);
    connect(btnImport_, &QPushButton::clicked, this, &TagEditorViewController::btnImportClick);
    connect(btnCancel_, &QPushButton::clicked, this, &TagEditorViewController::onBtnCancelClick);
}

void TagEditorViewController::stylePopover(MAAttachedWindow *popover)
{
    const PopoverColours colours = popoverColours();
    popover->setBackgroundColor(colours.fill);
    popover->setBorderColor(colours.border);
}

void TagEditorViewController::setParentPopover(QWidget *popover)
{
    // The old window loses the filter, so its hiding or closing no longer ends this editor.
    if (parentPopover_)
        parentPopover_->removeEventFilter(this);
    parentPopover_ = popover;
    if (popover)
        popover->installEventFilter(this);
}

void TagEditorViewController::setTagObjects(const QStringList &names)
{
    // Import mode starts empty whatever is passed; an empty list leaves both the editor and
    // acceptedTags_ as they are.
    if (isImportTagModel_ || names.isEmpty())
        return;
    tagEditView_->setTokenValues(names);
    // The editor's own values are kept, since these are what a refused edit restores.
    acceptedTags_ = tagEditView_->tokenValues();
}

void TagEditorViewController::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The title text rect, y 6 and 22 high, sits centred inside this strip, which is y 2 and 30
    // high.
    drawTitleStrip(painter, QRectF(0, 2, 220, 30));
    const PopoverColours colours = popoverColours();
    TextStyle style;
    style.font = FontRegistry::font(QStringLiteral("LucidaGrande"), 14, 14);
    style.color = colours.title;
    style.alignment = Qt::AlignCenter;
    style.shadowColor = colours.titleShadow;
    style.shadowOffset = QPointF(0, 1);
    drawStyledText(painter, QRectF(0, 6, 220, 22), platform::localized(QStringLiteral("Tags")), style);
}

// Whatever closes the pop-over (a key, a button, a click outside, the
// window going away) ends the import's wait and the completion list.
bool TagEditorViewController::eventFilter(QObject *watched, QEvent *event)
{
    // Both Hide and Close are handled, so a window hidden without closing still ends the editing.
    if (watched == parentPopover_ && (event->type() == QEvent::Hide || event->type() == QEvent::Close)) {
        closeAutoCompletedWindow();
        endModalSession();
    }
    // The event is not consumed, so the window still handles it.
    return QWidget::eventFilter(watched, event);
}

// ---- Closing ------------------------------------------------------------------

void TagEditorViewController::endModalSession()
{
    QPointer<QEventLoop> &session = tagpopover::shareModalSession();
    // Outside import mode, or once the session has ended or is gone, nothing happens.
    if (!isImportTagModel_ || !session)
        return;
    // The import's exec returns returnCode_ as its result, so the code must be set before this
    // call.
    session->exit(returnCode_);
    // Clearing the session makes later calls do nothing. For example, btnImportClick ends the
    // session with Import, and the Close that closePopover then causes reaches eventFilter, which
    // finds no session and cannot exit a second time.
    session.clear();
}

void TagEditorViewController::closePopover()
{
    closeAutoCompletedWindow();
    if (parentPopover_)
        parentPopover_->close();
}

void TagEditorViewController::onTokenEditorViewEnterDone()
{
    // Without a window, Return or Escape does nothing and the delegate is not told.
    if (!parentPopover_)
        return;
    if (isImportTagModel_) {
        // Escape gives Cancel and Return gives Import. Closing the window in any other way leaves
        // the default Cancel.
        returnCode_ = tagEditView_->bESCDown() ? Cancel : Import;
        endModalSession();
    }
    // The session ends before the window closes, and the delegate hears of it only after the
    // window is closed.
    closePopover();
    if (delegate())
        delegate()->onTagEditorVCDone(this);
}

void TagEditorViewController::btnImportClick()
{
    // Import is set first because endModalSession passes returnCode_ to the waiting loop.
    returnCode_ = Import;
    endModalSession();
    closePopover();
}

void TagEditorViewController::onBtnCancelClick()
{
    returnCode_ = Cancel;
    endModalSession();
    closePopover();
}

// ---- Tokens ---------------------------------------------------------------------

std::unique_ptr<QWTokenAttachmentCell> TagEditorViewController::onTokenEditorViewCellForString(
    QWTokenEditorView *, const QString &text)
{
    // Each typed string becomes a tag token cell.
    return std::make_unique<QWTokenTagAttachmentCell>(text);
}

std::unique_ptr<QWTokenAttachmentCell> TagEditorViewController::onTokenEditorViewAttachmentType(
    QWTokenEditorView *, const QString &type)
{
    // Only the tag cell type can be restored by name; any other type gives null.
    if (type == QLatin1String("QWTokenTagAttachmentCell"))
        return std::make_unique<QWTokenTagAttachmentCell>();
    return nullptr;
}

void TagEditorViewController::onTokenEditorViewTextDidChange(QWTokenEditorView *)
{
    QString reason;
    // The whole list is checked at once, and a single refused tag rejects the edit.
    const std::optional<QStringList> names = typedtags::accepted(tagEditView_->tokenValues(), &reason);
    if (!names) {
        // The field keeps the tags it had and says why the new one went.
        typedtags::showRefusal(tagEditView_, reason);
        // The editor goes back to the last accepted list, which drops the refused edit.
        tagEditView_->setTokenValues(acceptedTags_);
        return;
    }
    // The editor's values, not the returned list, are what the delegate is told of and what a
    // later refusal restores.
    acceptedTags_ = tagEditView_->tokenValues();
    if (delegate())
        delegate()->onTagEditorVCValueChangeValue(this, acceptedTags_);
}

// ---- Completion ------------------------------------------------------------------

void TagEditorViewController::closeAutoCompletedWindow()
{
    completion_.close();
}

std::optional<QString> TagEditorViewController::onTokenEditorPartValueChangeValue(
    QWTokenEditorView *editor, const std::optional<QString> &value)
{
    // The completion list decides what becomes of the part being typed and returns it to the
    // editor.
    return completion_.complete(editor, value);
}

std::optional<QString> TagEditorViewController::onTokenEditorPartKeyDownKeyCode(QWTokenEditorView *, int code)
{
    // Arrow and similar keys move the selection in the completion list, which may return a value
    // for the current part.
    return completion_.moveByKeyCode(code);
}

void TagEditorViewController::onTokenEditorAutoCompletedDone(QWTokenEditorView *)
{
    closeAutoCompletedWindow();
}

void TagEditorViewController::onAutoCompletedViewValueChangeVC(const QString &name, AutoCompletedViewController *)
{
    // Picking a name in the list replaces the part being typed.
    tagEditView_->updateCurrentPartValue(name);
}
