// The mouse, drags, renaming and tags of the browser's item view.
#include "browser/ItemDragPayload.h"
#include "browser/ItemGeometry.h"
#include "browser/ItemRename.h"
#include "browser/ItemTagging.h"
#include "browser/QWFlagPickerView.h"
#include "browser/QWSectionItemView.h"
#include "browser/QWSectionItemViewOverLayerToolBar.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "database/DBRecords.h"
#include "logger/Logger.h"
#include "platform/fileinfo/Applications.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"
#include "support/DocumentPrograms.h"
#include "support/TakenName.h"
#include "theme/TextStyle.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QToolTip>
#include <QUrl>

using namespace itemgeometry;

namespace {

// Command is Ctrl and Control is Meta on this platform.
constexpr Qt::KeyboardModifier kControl = Qt::MetaModifier;
// Length of both the hover bar's fade in and its fade out, so the two animations match.
constexpr int kFadeMilliseconds = 150;
// The colour-label tab of a list row, y upward.
constexpr QRectF kListFlagTab {0, 14, 32, 20};

// The rename field's colours: its own ground, and a selection of the accent
// paled towards that ground with the plain text on it, so the chosen name
// stands apart from a selected row, which the accent fills.
QPalette renameFieldColours(QPalette colours)
{
    const QColor ground = colours.color(QPalette::Base);
    const QColor accent = colours.color(QPalette::Highlight);
    // Each colour channel is 60% ground and 40% accent; on a white ground with an accent red of 0,
    // the mark's red is 0.6 × 1 + 0.4 × 0 = 0.6.
    const auto paled = [](float under, float over) { return 0.6f * under + 0.4f * over; };
    const QColor mark = QColor::fromRgbF(paled(ground.redF(), accent.redF()), paled(ground.greenF(), accent.greenF()),
        paled(ground.blueF(), accent.blueF()));
    // Only the Active and Inactive groups are changed, so a disabled field keeps the palette's own
    // highlight.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Highlight, mark);
        // Selected text is drawn in the group's plain text colour, which stays readable on the
        // paled mark.
        colours.setColor(group, QPalette::HighlightedText, colours.color(group, QPalette::Text));
    }
    return colours;
}

// The whole name chosen with the cursor before it: a name wider than the
// field shows its beginning, where the field would scroll to its end.
void selectFromStart(QLineEdit &field)
{
    const int length = int(field.text().size());
    // A negative length selects backwards from the end, which leaves the cursor at the start; for
    // a 12-character name the selection runs from 12 back to 0.
    field.setSelection(length, -length);
}

// Builds the hooks used until something assigns through hooks(). Only openFile, showAlert and
// runFlagPicker are filled here, so showTagEditor and editDocuments stay empty, and every caller
// below checks them before use.
QWSectionItemView::Hooks defaultHooks()
{
    QWSectionItemView::Hooks hooks;
    hooks.openFile = [](const QString &path, const std::function<void()> &failed) {
        // A file no program takes is refused at once; otherwise the
        // desktop's opener says by its end whether anything opened it.
        const platform::fileinfo::ApplicationsForType programs = platform::fileinfo::applicationsForFile(path);
        // A false return makes the caller report the failure at once, without waiting for the
        // desktop's opener.
        if (programs.defaultApplication.isEmpty() && programs.otherApplications.isEmpty())
            return false;
        // The opener answers later; failed runs only when nothing opened the file and a callback
        // was given.
        documentprograms::openWithDesktop(QUrl::fromLocalFile(path), [failed](bool opened) {
            if (!opened && failed)
                failed();
        });
        return true;
    };
    hooks.showAlert = [](QWidget *window, const QString &message) {
        // Window-modal and opened without blocking, the box deletes itself when closed, so no
        // caller keeps it.
        auto *box = new QMessageBox(QMessageBox::Warning, QString(), message, QMessageBox::Ok, window);
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    hooks.runFlagPicker
        = [](QWFlagPickerView *picker, const QMouseEvent *event) { return picker->trackForEvent(event); };
    return hooks;
}

} // namespace

QWSectionItemView::Hooks &QWSectionItemView::hooks()
{
    // Function-local static built on first call; assignments through the returned reference hold
    // for the rest of the process.
    static Hooks hooks = defaultHooks();
    return hooks;
}

void QWSectionItemView::resetHooks()
{
    // Overwrites every hook, including any that were assigned since, with the defaults.
    hooks() = defaultHooks();
}

// ---- Mouse -------------------------------------------------------------

void QWSectionItemView::mousePressEvent(QMouseEvent *event)
{
    pressOnItem(event, false);
}

void QWSectionItemView::mouseDoubleClickEvent(QMouseEvent *event)
{
    pressOnItem(event, true);
}

void QWSectionItemView::pressOnItem(QMouseEvent *event, bool doubleClick)
{
    // Shared by single and double presses, so each press starts from cleared tracking state.
    tracking_ = Tracking::None;
    pressOnFlagTab_ = false;
    pressMoved_ = false;
    // A click waiting for its time is no click once the button goes down
    // again: that press may be the start of a drag.
    singleClickTimer_.stop();
    // An ignored event goes on to the parent widget, so the grid handles presses this item does
    // not take.
    if (!itemData_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Item rectangles are y-upward, as globalRect's flip shows, so the press is kept in the same
    // space as actualTextRect_ and its siblings.
    const QPointF point = itemPoint(event->position());
    firstMouseDownPoint_ = point;
    const bool listMode = viewSizeManager_.isListMode();
    // In tile mode, a press the item does not select by only counts when it lands on the label
    // tab.
    if (!listMode && !willSelectByPoint(point)) {
        // The label tab opens its picker when the button comes up.
        pressOnFlagTab_ = flagTabRect(frameRect()).contains(point) && !isSafeBoxItem();
        if (pressOnFlagTab_)
            event->accept();
        else
            event->ignore();
        return;
    }
    // Checked before any selection change, so a Control press leaves the selection to the
    // collection view.
    if (event->modifiers() & kControl) {
        // The collection view's menu click.
        event->ignore();
        return;
    }
    event->accept();
    // Read before doSelectedWithEvent changes the selection, because a title press only asks for a
    // rename on an item that was already selected.
    const bool wasSelected = selected();
    doSelectedWithEvent(event);
    // Under a tile's title the stars take a press only below their tips; a
    // list row's stars stand beside its title.
    if ((listMode ? actualRateRect_ : rateTargetRect(actualRateRect_)).contains(point)) {
        tracking_ = Tracking::Rating;
        trackRate(point, false);
        return;
    }
    if (doubleClick) {
        singleClickTimer_.stop();
        onDoubleClick();
        return;
    }
    // No tracking is set here, so the release starts no click timer and the press only selects.
    if (actualTextRect_.contains(point) && !wasSelected)
        return;
    // traceMouseDraggedEvent lets a tile drag start only from its image.
    pressWasOnImage_ = actualImageRect_.contains(point);
    tracking_ = Tracking::Button;
    // In list mode the label tab's press is tracked as a Button press and is resolved on release.
    pressOnFlagTab_ = listMode && kListFlagTab.contains(point) && !isSafeBoxItem();
}

void QWSectionItemView::mouseMoveEvent(QMouseEvent *event)
{
    // Moves after tracking has ended, for example once a drag has run, are ignored.
    if (!(event->buttons() & Qt::LeftButton) || tracking_ == Tracking::None) {
        event->ignore();
        return;
    }
    const QPointF point = itemPoint(event->position());
    if (tracking_ == Tracking::Rating) {
        trackRate(point, false);
        return;
    }
    pressMoved_ = true;
    hideHoverBar(false);
    // A false answer means a drag has run or been ruled out, so later moves are ignored until the
    // next press.
    if (!traceMouseDraggedEvent(point))
        tracking_ = Tracking::None;
}

void QWSectionItemView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Tracking is cleared before anything else, so every path out of the release leaves it at
    // None.
    const Tracking tracking = std::exchange(tracking_, Tracking::None);
    if (tracking == Tracking::Rating) {
        // The final position is saved as well as drawn.
        trackRate(itemPoint(event->position()), true);
        return;
    }
    // Only a press let go where it began is a click: the rename or the tag
    // editor it asks for waits until a double click can no longer come.
    if (tracking == Tracking::Button && !pressMoved_ && !pressOnFlagTab_)
        singleClickTimer_.start();
    // A list-mode tab press still tracked as Button opens the picker wherever the button comes up.
    // A tile's tab press, whose tracking is None, opens it only if released inside the tab.
    if (pressOnFlagTab_) {
        pressOnFlagTab_ = false;
        const QPointF point = itemPoint(event->position());
        const QRectF tab = viewSizeManager_.isListMode() ? kListFlagTab : flagTabRect(frameRect());
        if (tab.contains(point) || tracking == Tracking::Button)
            openFlagPicker(tab, event);
    }
}

// Works from firstMouseDownPoint_, the position of the press that began the click, not from where
// the pointer is now.
void QWSectionItemView::onSingleClick()
{
    if (!itemData_)
        return;
    // Without a collection view the count is 0, so a title click still renames.
    const qsizetype selectedCount = collectionView() ? collectionView()->selectedIndexs().size() : 0;
    if (actualTextRect_.contains(firstMouseDownPoint_)) {
        // With two or more items selected, a title click does nothing.
        if (selectedCount < 2)
            rename();
        return;
    }
    if (actualTagRect_.contains(firstMouseDownPoint_) && hooks().showTagEditor) {
        // The flag is cleared again by removeTagEditorPopver.
        tagEditorShown_ = true;
        hooks().showTagEditor(this, globalRect(actualTagRect_));
    }
}

void QWSectionItemView::onDoubleClick()
{
    if (!itemData_ || !hooks().openFile)
        return;
    // The view may show another document, or be gone, by the time a
    // program has failed.
    const auto tell = [view = QPointer<QWSectionItemView>(this), item = itemData_] {
        const QString message = noteNotOpened(*item);
        if (hooks().showAlert)
            hooks().showAlert(view ? view->window() : nullptr, message);
    };
    // tell runs here when openFile refuses the file, or later through the opener's callback.
    if (!hooks().openFile(itemData_->filePath(), tell))
        tell();
}

QString QWSectionItemView::noteNotOpened(const QWItemData &item)
{
    LogMessageSimple(QStringLiteral("No program opened %1").arg(item.pathForLog()));
    // The file's name, without its folder, fills the %@ placeholder of the localized text.
    return platform::format(platform::localized(QStringLiteral("No program on this computer could open \"%@\".")),
        QFileInfo(item.filePath()).fileName());
}

QRect QWSectionItemView::globalRect(const QRectF &itemRect) const
{
    // Flips an item rectangle into widget space; in a 200-high view, an item rect at y 10 with
    // height 20 has its widget top at 200 − 10 − 20 = 170.
    const QRectF widgetRect(
        itemRect.x(), height() - itemRect.y() - itemRect.height(), itemRect.width(), itemRect.height());
    return QRect(mapToGlobal(widgetRect.topLeft().toPoint()), widgetRect.size().toSize());
}

DocumentEditResult QWSectionItemView::editDocuments(const QList<QWItemDataPtr> &items, const DocumentChange &change)
{
    std::vector<DBFileInfo *> documents;
    for (const QWItemDataPtr &item : items) {
        // Items without a record are skipped, so the hook sees only documents the database holds.
        if (item && item->data())
            documents.push_back(item->data().get());
    }
    // With nothing to change or no hook, a default-constructed result comes back.
    if (documents.empty() || !hooks().editDocuments)
        return {};
    return hooks().editDocuments(documents, change);
}

// ---- Rating and colour label ---------------------------------------------

int QWSectionItemView::ratingByPoint(const QPointF &point) const
{
    // Below the strip's left edge the rating is 0, past its right edge 5. Inside, the offset is
    // rounded up to whole kStarStep units, so an offset of 1.5 steps gives 2 stars and the exact
    // left edge gives 0.
    const QRectF &strip = actualRateRect_;
    if (point.x() < strip.left())
        return 0;
    if (point.x() > strip.right())
        return 5;
    return std::min(5, int(std::ceil((point.x() - strip.left()) / kStarStep)));
}

void QWSectionItemView::trackRate(const QPointF &point, bool finish)
{
    const int rate = ratingByPoint(point);
    // The item takes the new rating at once, so stars follow the pointer while dragging.
    if (rate != itemData_->rate()) {
        itemData_->setRate(rate);
        update();
    }
    // Only the release saves, and it saves even when the rating did not change.
    if (finish)
        editDocuments({itemData_}, documentchange::Rating {rate});
}

void QWSectionItemView::openFlagPicker(const QRectF &anchor, const QMouseEvent *event)
{
    const QRect tab = globalRect(anchor);
    // The picker opens 7 pixels right of the tab, vertically centred on it.
    const QPoint origin(tab.right() + 7, tab.center().y() - int(QWFlagPickerView::kHeight / 2));
    // The picker is a stack object, so the hook must return its choice before this method returns.
    QWFlagPickerView picker(origin, this);
    picker.setAccessibleName(tr("Colour label"));
    picker.showLayerByLabelIndex(0);
    const int flag = hooks().runFlagPicker ? hooks().runFlagPicker(&picker, event) : QWFlagPickerView::kNotFound;
    // kNotFound means the picker was dismissed without a choice, and the label is left alone.
    if (flag != QWFlagPickerView::kNotFound)
        onFlagChange(flag);
}

void QWSectionItemView::onFlagChange(int flag)
{
    if (!itemData_)
        return;
    // The label is set on the item first, for drawing, and then saved through editDocuments.
    itemData_->setLabel(flag);
    editDocuments({itemData_}, documentchange::Label {flag});
    update();
}

// ---- Dragging out ----------------------------------------------------------

QList<QWItemDataPtr> QWSectionItemView::draggedItems() const
{
    QWCollectionView *view = collectionView();
    // With one item or none selected, only this item is dragged, or nothing if it has no data.
    if (!view || view->selectedIndexs().size() < 2)
        return itemData_ ? QList<QWItemDataPtr> {itemData_} : QList<QWItemDataPtr> {};
    QList<QWItemDataPtr> items;
    // With several selected, every selected entry that resolves to item data is dragged, in the
    // selection's order, whether or not it includes this item.
    for (const QWSectionIndexSet &pair : view->selectedIndexs()) {
        if (QWItemDataPtr item = view->itemDataAtIndexSet(pair).value<QWItemDataPtr>())
            items.append(item);
    }
    return items;
}

QMimeData *QWSectionItemView::dragMimeData() const
{
    itemdrag::Payload payload;
    payload.safeBox = viewSizeManager_.itemViewType() == ItemViewType::SafeBoxFiles;
    for (const QWItemDataPtr &item : draggedItems()) {
        payload.paths.append(item->filePath());
        // Drags from the SafeBoxFiles view carry file paths only, with no object URIs.
        if (!payload.safeBox && item->data())
            payload.objectURIs.append(item->data()->objectID().uriRepresentation());
    }
    return itemdrag::mimeData(payload);
}

bool QWSectionItemView::traceMouseDraggedEvent(const QPointF &point)
{
    const bool listMode = viewSizeManager_.isListMode();
    // A tile press off the image never drags, but tracking continues.
    if (!listMode && !pressWasOnImage_)
        return true;
    // Before the pointer leaves the slop distance, tracking continues; once past it, tracking ends
    // whether or not a drag starts.
    if (!itemdrag::leftSlop(firstMouseDownPoint_, point, listMode ? itemdrag::kListSlop : itemdrag::kIconSlop))
        return true;
    // A tile whose resource is not loaded ends tracking without a drag.
    if (listMode || itemData_->bLoadedResource())
        startDrag();
    return false;
}

void QWSectionItemView::startDrag()
{
    const QList<QWItemDataPtr> items = draggedItems();
    if (items.isEmpty())
        return;
    const bool listMode = viewSizeManager_.isListMode();
    // A list row drags a snapshot of the whole row; a tile drags its preview at the image's size.
    const QRectF source = listMode ? QRectF(0, 0, width(), height()) : actualImageRect_;
    const QImage picture = listMode ? grab().toImage() : itemData_->previewImage();
    auto *drag = new QDrag(this);
    drag->setMimeData(dragMimeData());
    // The drag image also receives the number of items being dragged.
    const QImage image = itemdrag::dragImage(picture, source.size(), items.size(), devicePixelRatioF());
    drag->setPixmap(QPixmap::fromImage(image));
    drag->setHotSpot(itemdrag::dragHotSpot());
    // Copy only: a receiver must never move a library file away.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    // The pointer left during the drag without a move over the grid.
    if (!rect().contains(mapFromGlobal(QCursor::pos())))
        mouseExited(nullptr);
}

// ---- Renaming --------------------------------------------------------------

bool QWSectionItemView::isRenaming() const
{
    // The field is hidden and cleared when an edit ends, so an existing field alone does not mean
    // a rename is in progress.
    return editTextField_ && editTextField_->isVisible();
}

void QWSectionItemView::rename()
{
    if (!itemData_)
        return;
    // The field is built once and reused; removeEditTextField clears the pointer, so the next
    // rename builds it again.
    if (!editTextField_) {
        editTextField_ = new QLineEdit(this);
        editTextField_->setFrame(false);
        // A frameless field draws no ground of its own.
        editTextField_->setAutoFillBackground(true);
        editTextField_->setBackgroundRole(QPalette::Base);
        editTextField_->setAttribute(Qt::WA_MacShowFocusRect, false);
        editTextField_->setFont(FontRegistry::font(QStringLiteral("LucidaGrande"), 11, 11));
        editTextField_->setAccessibleName(tr("Document name"));
        // The filter is what lets eventFilter catch Return and Escape.
        editTextField_->installEventFilter(this);
        // Focus taken by another window (the alert of a refused name) leaves
        // the edit open.
        connect(editTextField_, &QLineEdit::editingFinished, this, [this] {
            // editingFinished also fires when focus leaves. While this window is inactive, the
            // edit stays open.
            if (isActiveWindow())
                endEditing(false);
        });
    }
    const bool listMode = viewSizeManager_.isListMode();
    editTextField_->setPalette(renameFieldColours(palette()));
    // Left-aligned in a list row, centred under a tile.
    editTextField_->setAlignment(listMode ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    // A list row's field takes the title's whole column, so the title drawn
    // under it never shows beside it.
    QRectF area = actualTextRect_;
    if (listMode)
        area = area.united(listTitleRect(listColumns(width()), width()));
    else if (area.isEmpty())
        area = QRectF(0, 0, width(), 17);
    // Same y flip as globalRect, kept within the widget rather than mapped to the screen.
    const QRectF widgetArea(area.x(), height() - area.y() - area.height(), area.width(), area.height());
    // Widened 2 pixels on each side and 1 above and below, so the edited text sits where the drawn
    // title was.
    editTextField_->setGeometry(widgetArea.adjusted(-2, -1, 2, 1).toRect());
    editTextField_->setText(itemData_->title());
    // An earlier Escape must not cancel this new edit.
    isCancelTitleEditing_ = false;
    editTextField_->show();
    editTextField_->raise();
    editTextField_->setFocus(Qt::OtherFocusReason);
    selectFromStart(*editTextField_);
}

// Return and Escape end the edit and go no further: the line edit would
// pass Return on to the grid, whose Return starts the next rename.
bool QWSectionItemView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == editTextField_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            endEditing(key == Qt::Key_Escape);
            // Returning true consumes the key, so neither the field nor the grid sees it.
            return true;
        }
    }
    return QWCollectionItemView::eventFilter(watched, event);
}

bool QWSectionItemView::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWCollectionItemView::event(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    // A title counts as cut only when its measured width exceeds the text rect by more than half a
    // point.
    const bool isTitleCut = itemData_ && !isRenaming() && titleWidth_.width > actualTextRect_.width() + 0.5;
    if (isTitleCut && toWidget(actualTextRect_).contains(help->pos()))
        QToolTip::showText(help->globalPos(), titleText(), this, toWidget(actualTextRect_).toRect());
    else
        QToolTip::hideText();
    // Every tooltip event is taken here, so the base class never shows one of its own.
    return true;
}

void QWSectionItemView::endEditing(bool cancelled)
{
    if (!isRenaming())
        return;
    isCancelTitleEditing_ = cancelled;
    // The text is read before the field is removed, which destroys it.
    const QString typed = editTextField_->text();
    removeEditTextField();
    // Focus returns to the grid, so keyboard navigation continues after the edit.
    if (collectionView())
        collectionView()->setFocus(Qt::OtherFocusReason);
    if (isCancelTitleEditing_ || !itemData_)
        return;
    const itemrename::Result result = applyTypedName(itemData_, typed, window());
    // Any outcome other than Unchanged gives the item's accessible name its current title.
    if (result.outcome != itemrename::Outcome::Unchanged)
        setAccessibleName(itemData_->title());
    // A refused name stays in the field, to be mended rather than typed again.
    if (result.outcome == itemrename::Outcome::Unchanged && !result.error.isEmpty()) {
        // rename() builds a new field, because removeEditTextField has cleared the old one.
        rename();
        editTextField_->setText(typed);
        selectFromStart(*editTextField_);
    }
    update();
}

itemrename::Result QWSectionItemView::applyTypedName(const QWItemDataPtr &item, const QString &typed, QWidget *window)
{
    // Unchanged with an error means the name was refused and is shown to the user. NameTaken gets
    // its own message. Failed is only logged. A changed title or renamed file is saved unless the
    // item is a safe-box item.
    const itemrename::Result result = itemrename::renameItem(*item, typed);
    switch (result.outcome) {
    case itemrename::Outcome::Unchanged:
        if (!result.error.isEmpty() && hooks().showAlert)
            hooks().showAlert(window, result.error);
        break;
    case itemrename::Outcome::NameTaken:
        if (hooks().showAlert)
            hooks().showAlert(window, takenNameMessage(result.name));
        break;
    case itemrename::Outcome::Failed:
        LogMessageSimple(QStringLiteral("Rename of %1 failed: %2").arg(item->pathForLog(), result.error));
        break;
    case itemrename::Outcome::TitleChanged:
    case itemrename::Outcome::FileRenamed:
        if (!item->isSafeBoxItem())
            editDocuments({item}, itemrename::recordChange(*item, result));
        break;
    }
    return result;
}

void QWSectionItemView::removeEditTextField()
{
    if (!editTextField_)
        return;
    // Hidden first, so the focus change it causes does not end the edit again.
    QLineEdit *field = editTextField_;
    // With the pointer cleared first, isRenaming is false while the field goes, and the filter and
    // connection are removed before hide can fire editingFinished.
    editTextField_ = nullptr;
    field->removeEventFilter(this);
    field->disconnect(this);
    field->hide();
    // deleteLater, because this may run inside the field's own signal or event handler.
    field->deleteLater();
}

// ---- Tags ------------------------------------------------------------------

void QWSectionItemView::onTagEditorVCValueChange(const QStringList &names)
{
    if (!itemData_ || !itemData_->data())
        return;
    // The window follows the saved change everywhere it shows, this item too.
    updateTagObjectToFileInfo(names, itemData_->data().get());
}

bool QWSectionItemView::updateTagObjectToFileInfo(const QStringList &names, DBFileInfo *fileInfo)
{
    // Returns whether the hook reported a change; with no record or no hook, nothing is saved and
    // the answer is false.
    if (!fileInfo || !hooks().editDocuments)
        return false;
    const DocumentEditResult result = hooks().editDocuments({fileInfo}, documentchange::Tags {names});
    // A failed save shows its error over this window.
    if (!result.saved() && hooks().showAlert)
        hooks().showAlert(window(), result.saveError);
    return result.changed;
}

void QWSectionItemView::removeTagEditorPopver()
{
    tagEditorShown_ = false;
}

QList<QWItemDataPtr> QWSectionItemView::tagDropTargets() const
{
    // On a selected item the tags go to the whole selection; on any other
    // item to that item alone.
    if (selected())
        return draggedItems();
    return itemData_ ? QList<QWItemDataPtr> {itemData_} : QList<QWItemDataPtr> {};
}

bool QWSectionItemView::dropTags(const QString &text)
{
    std::vector<platform::objectstore::ObjectID> tags = itemtags::tagsFromDropText(text);
    // Text that yields no tags refuses the drop.
    if (tags.empty())
        return false;
    const QList<QWItemDataPtr> targets = tagDropTargets();
    const DocumentEditResult result = editDocuments(targets, documentchange::AddedTags {std::move(tags)});
    if (!result.saved() && hooks().showAlert)
        hooks().showAlert(window(), result.saveError);
    // True once tags were found, even if saving them failed, so the drop is still accepted as a
    // copy.
    return true;
}

void QWSectionItemView::dragEnterEvent(QDragEnterEvent *event)
{
    // Only tag drags are taken, and never on a safe-box item or an empty view.
    if (!itemData_ || isSafeBoxItem() || !event->mimeData()->hasFormat(itemdrag::kTagNodeType)) {
        event->ignore();
        return;
    }
    setDragDropping(true);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void QWSectionItemView::dragMoveEvent(QDragMoveEvent *event)
{
    // Moves are accepted only while isDragDroping_ is set.
    if (!isDragDroping_) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void QWSectionItemView::dragLeaveEvent(QDragLeaveEvent *)
{
    setDragDropping(false);
}

void QWSectionItemView::dropEvent(QDropEvent *event)
{
    const QString text = QString::fromUtf8(event->mimeData()->data(itemdrag::kTagNodeType));
    if (dropTags(text)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    // The dropping state is cleared whether or not the drop was taken.
    setDragDropping(false);
}

// ---- Hover bar -------------------------------------------------------------

void QWSectionItemView::showHoverBar()
{
    const bool several = collectionView() && collectionView()->selectedIndexs().size() > 1;
    // No bar in list mode, with several items selected, without an item, or when a bar already
    // shows.
    if (viewSizeManager_.isListMode() || several || !itemData_ || hoverBar_)
        return;
    const QRectF frame = frameRect().adjusted(1, 1, -1, -1);
    // The frame is inset by 1 point, and the bar takes the frame's bottom strip, y being upward.
    const QRectF barRect(frame.x(), frame.y(), frame.width(), QWSectionItemViewOverLayerToolBar::kHeight);
    const QRectF widgetRect(barRect.x(), height() - barRect.y() - barRect.height(), barRect.width(), barRect.height());
    hoverBar_ = new QWSectionItemViewOverLayerToolBar(widgetRect.toRect(), this);
    hoverBar_->itemData = itemData_;
    hoverBar_->isSelected = selected();
    // The bar starts fully transparent and fades to opaque over kFadeMilliseconds. The animation
    // belongs to the bar and deletes itself when it stops.
    auto *effect = new QGraphicsOpacityEffect(hoverBar_);
    effect->setOpacity(0);
    hoverBar_->setGraphicsEffect(effect);
    hoverBar_->show();
    auto *fade = new QPropertyAnimation(effect, "opacity", hoverBar_);
    fade->setDuration(kFadeMilliseconds);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void QWSectionItemView::hideHoverBar(bool animated)
{
    if (!hoverBar_)
        return;
    QWSectionItemViewOverLayerToolBar *bar = hoverBar_;
    // The pointer is cleared at once, so a new bar can be shown while the old one fades.
    hoverBar_ = nullptr;
    bar->itemData.reset();
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(bar->graphicsEffect());
    // Without animation, or without an opacity effect to animate, the bar goes at once.
    if (!animated || !effect) {
        bar->hide();
        bar->deleteLater();
        return;
    }
    auto *fade = new QPropertyAnimation(effect, "opacity", bar);
    fade->setDuration(kFadeMilliseconds);
    fade->setEndValue(0.0);
    // The bar is deleted only when its fade has finished.
    connect(fade, &QPropertyAnimation::finished, bar, &QObject::deleteLater);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}
