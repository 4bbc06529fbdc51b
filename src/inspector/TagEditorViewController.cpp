#include "inspector/TagEditorViewController.h"

#include "controls/QWCoustomDrawBGView.h"
#include "platform/foundation/Bundle.h"
#include "support/ImageUtilities.h"
#include "theme/TextStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

const ThemeImage &titleStrip()
{
    static const ThemeImage strip
        = cutThemeImage(ThemeSheet {CGImageFromBundle(QStringLiteral("TagEditorVCTitleBG.png")),
                            CGImageFromBundle(QStringLiteral("TagEditorVCTitleBG@2x.png")), {}},
            QRectF(0, 0, 220, 30));
    return strip;
}

// The leading blanks of typed text: a completion keeps them, so the part
// the user typed stays where it was.
QString leadingBlanks(const QString &text)
{
    qsizetype count = 0;
    while (count < text.size() && text.at(count).isSpace())
        ++count;
    return text.left(count);
}

} // namespace

TagEditorViewController::TagEditorViewController(bool importTagMode, QWidget *parent)
    : QWidget(parent)
    , isImportTagModel_(importTagMode)
{
    resize(kContentSize);
    setAccessibleName(accessibleTitle());
    const int width = kContentSize.width();
    const int height = kContentSize.height();
    const QRect editorFrame
        = importTagMode ? QRect(2, 35, width - 4, height - 65) : QRect(2, 38, width - 4, height - 40);
    tagEditView_ = new QWTokenEditorView(editorFrame, this);
    tagEditView_->setDelegate(this);
    tagEditView_->setTextColor(Qt::black);
    tagEditView_->setAccessibleName(platform::localized(QStringLiteral("Tags")));
    if (importTagMode)
        makeButtons();
}

TagEditorViewController::~TagEditorViewController()
{
    if (autoCompletedVCWindow_)
        delete autoCompletedVCWindow_.data();
}

QString TagEditorViewController::accessibleTitle() const
{
    return platform::localized(QStringLiteral("Tags"));
}

void TagEditorViewController::makeButtons()
{
    btnCancel_ = new QPushButton(platform::localized(QStringLiteral("Cancel")), this);
    btnImport_ = new QPushButton(platform::localized(QStringLiteral("Import")), this);
    btnCancel_->setGeometry(QRect(30, kContentSize.height() - 28, 80, 24));
    btnImport_->setGeometry(QRect(116, kContentSize.height() - 28, 80, 24));
    btnImport_->setDefault(true);
    connect(btnImport_, &QPushButton::clicked, this, &TagEditorViewController::btnImportClick);
    connect(btnCancel_, &QPushButton::clicked, this, &TagEditorViewController::onBtnCancelClick);
}

void TagEditorViewController::setParentPopover(QWidget *popover)
{
    if (parentPopover_)
        parentPopover_->removeEventFilter(this);
    parentPopover_ = popover;
    if (popover)
        popover->installEventFilter(this);
}

void TagEditorViewController::setTagObjects(const QStringList &names)
{
    if (!isImportTagModel_ && !names.isEmpty())
        tagEditView_->setTokenValues(names);
}

void TagEditorViewController::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    controls::drawImage(painter, titleStrip(), QRectF(0, 2, 220, 30));
    TextStyle style;
    style.font = FontRegistry::font(QStringLiteral("LucidaGrande"), 14, 14);
    style.color = QColor(132, 132, 132);
    style.alignment = Qt::AlignCenter;
    style.shadowColor = Qt::white;
    style.shadowOffset = QPointF(0, 1);
    drawStyledText(painter, QRectF(0, 6, 220, 22), platform::localized(QStringLiteral("Tags")), style);
}

// Whatever closes the pop-over (a key, a button, a click outside, the
// window going away) ends the import's wait and the completion list.
bool TagEditorViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentPopover_ && (event->type() == QEvent::Hide || event->type() == QEvent::Close)) {
        closeAutoCompletedWindow();
        endModalSession();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Closing ------------------------------------------------------------------

void TagEditorViewController::endModalSession()
{
    if (modalSession_)
        modalSession_->exit(returnCode_);
    modalSession_.clear();
}

void TagEditorViewController::closePopover()
{
    closeAutoCompletedWindow();
    if (parentPopover_)
        parentPopover_->close();
}

void TagEditorViewController::onTokenEditorViewEnterDone()
{
    if (!parentPopover_)
        return;
    if (isImportTagModel_) {
        returnCode_ = tagEditView_->bESCDown() ? Cancel : Import;
        endModalSession();
    }
    closePopover();
    if (delegate())
        delegate()->onTagEditorVCDone(this);
}

void TagEditorViewController::btnImportClick()
{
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
    return std::make_unique<QWTokenTagAttachmentCell>(text);
}

std::unique_ptr<QWTokenAttachmentCell> TagEditorViewController::onTokenEditorViewAttachmentType(
    QWTokenEditorView *, const QString &type)
{
    if (type == QLatin1String("QWTokenTagAttachmentCell"))
        return std::make_unique<QWTokenTagAttachmentCell>();
    return nullptr;
}

void TagEditorViewController::onTokenEditorViewTextDidChange(QWTokenEditorView *)
{
    const QStringList names = tagEditView_->tokenValues();
    if (delegate())
        delegate()->onTagEditorVCValueChangeValue(this, names);
    // The owner may have made tags of new names: the list reads them again.
    if (names != namesAtLastChange_ && autoCompletedVC_)
        autoCompletedVC_->invalidateNames();
    namesAtLastChange_ = names;
}

// ---- Completion ------------------------------------------------------------------

void TagEditorViewController::makeAutoCompletedWindow()
{
    if (autoCompletedVCWindow_)
        return;
    // A window of its own that never takes the keyboard and counts as a
    // pop-over, so a click in it closes nothing.
    auto *content = new QWCoustomDrawBGView(QRect(0, 0, 144, 124), window());
    content->setWindowFlags(
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    content->setAttribute(Qt::WA_ShowWithoutActivating);
    content->setAttribute(Qt::WA_TranslucentBackground);
    content->setProperty("QWPopoverWindow", true);
    content->setAccessibleName(platform::localized(QStringLiteral("Tag names")));
    content->setDrawBackgroudWithSelector([](QWCoustomDrawBGView *view, QPainter &painter, const QRect &) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(view->rect()), 5, 5);
        painter.fillPath(path, QColor::fromRgbF(1, 1, 1, 0.8));
    });
    autoCompletedVC_ = AutoCompletedViewController::initWithTagModel(content);
    autoCompletedVC_->setDelegate(this);
    if (lookUp_)
        autoCompletedVC_->setLookUp(lookUp_);
    autoCompletedVCWindow_ = content;
}

void TagEditorViewController::showAutoCompletedWindow()
{
    const QSize size = autoCompletedVC_->viewSize();
    const QPoint anchor = tagEditView_->mapToGlobal(tagEditView_->selectRangeLocation().toPoint());
    autoCompletedVCWindow_->setGeometry(QRect(anchor + QPoint(0, 1), size + QSize(4, 4)));
    autoCompletedVC_->updateViewSize(size);
    autoCompletedVCWindow_->show();
    autoCompletedVCWindow_->raise();
}

void TagEditorViewController::closeAutoCompletedWindow()
{
    if (autoCompletedVCWindow_)
        autoCompletedVCWindow_->hide();
}

std::optional<QString> TagEditorViewController::onTokenEditorPartValueChangeValue(
    QWTokenEditorView *, const std::optional<QString> &value)
{
    if (!value) {
        closeAutoCompletedWindow();
        return std::nullopt;
    }
    makeAutoCompletedWindow();
    const QString blanks = leadingBlanks(*value);
    const std::optional<QString> name = autoCompletedVC_->doSearchValue(value->mid(blanks.size()));
    if (!name || name->isEmpty()) {
        closeAutoCompletedWindow();
        return name;
    }
    showAutoCompletedWindow();
    return blanks + *name;
}

std::optional<QString> TagEditorViewController::onTokenEditorPartKeyDownKeyCode(QWTokenEditorView *, int code)
{
    if (!autoCompletedVCWindow_ || !autoCompletedVCWindow_->isVisible())
        return std::nullopt;
    return autoCompletedVC_->doMoveRecordByKeyCode(code);
}

void TagEditorViewController::onTokenEditorAutoCompletedDone(QWTokenEditorView *)
{
    closeAutoCompletedWindow();
}

void TagEditorViewController::onAutoCompletedViewValueChangeVC(const QString &name, AutoCompletedViewController *)
{
    tagEditView_->updateCurrentPartValue(name);
}
