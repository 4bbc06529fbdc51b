#pragma once

#include "browser/ItemRename.h"
#include "browser/QWSectionItemViewOverLayerToolBar.h"
#include "browserdata/QWItemData.h"
#include "collectionview/QWCollectionItemView.h"
#include "database/DocumentEdits.h"
#include "platform/foundation/OwnedHook.h"

#include <QColor>
#include <QLineEdit>
#include <QPointer>
#include <QRegion>
#include <QTimer>

#include <functional>

class DBFileInfo;
class QMimeData;
class QPainter;
class QWFlagPickerView;
class QWViewSizeManager;
struct TextStyle;

// The view the collection view places for one document: its thumbnail in a
// themed frame with title, rating, tags and colour label (icon mode), a row
// of columns (list mode), or the reduced look of a SafeBox file. It keeps
// the rectangles it last drew into for hit tests, and handles the mouse on
// them: selection, opening, rating, colour label, tags, renaming in place,
// dragging documents out and dropping tags in. What the user chose for the
// documents goes to the editDocuments hook; the view never saves.
class QWSectionItemView : public QWCollectionItemView {
    Q_OBJECT

public:
    // What the main window supplies, each for as long as the object that
    // answers it lives; each has a working default.
    struct Hooks {
        // Opens a document's file; false when nothing could open it. A
        // program that was started and could not open it is told later, on
        // this thread, through `failed`.
        platform::OwnedHook<bool(const QString &path, const std::function<void()> &failed)> openFile;
        // Shows the tag editor for the view's document next to `anchor`
        // (global coordinates); it reports back through
        // onTagEditorVCValueChange and removeTagEditorPopver.
        platform::OwnedHook<void(QWSectionItemView *view, const QRect &anchor)> showTagEditor;
        // Tells the user why a rename did not happen, as a sheet on `window`.
        platform::OwnedHook<void(QWidget *window, const QString &message)> showAlert;
        // Runs the colour-label picker; the chosen flag or
        // QWFlagPickerView::kNotFound.
        platform::OwnedHook<int(QWFlagPickerView *picker, const QMouseEvent *event)> runFlagPicker;
        // Applies what the user chose for documents (a rating, a colour
        // label, a title, tags) and says what came of it; the window hands
        // it to its document edits. Without it a choice changes only what
        // the views show.
        platform::OwnedHook<DocumentEditResult(
            const std::vector<DBFileInfo *> &documents, const DocumentChange &change)>
            editDocuments;
    };
    static Hooks &hooks();
    // Puts every hook back to its default.
    static void resetHooks();
    // What the user is told when nothing opened a document's file; the log
    // notes it without naming a document of the SafeBox.
    static QString noteNotOpened(const QWItemData &item);

    // The single click waits this long for a second one.
    static constexpr int kSingleClickMilliseconds = 200;

    explicit QWSectionItemView(QWidget *parent = nullptr);
    ~QWSectionItemView() override;

    // Empties the queue of records waiting for thumbnails.
    static void clearImageQueue();
    // Frames drawn once per size and shared by all item views.
    static int cachedFrameCount();

    const QWItemDataPtr &itemData() const { return itemData_; }
    // A recycled view gives up its old record's place in the loader queue.
    void setItemData(const QWItemDataPtr &record);
    int itemIndex() const { return itemIndex_; }
    void setItemIndex(int index) { itemIndex_ = index; }
    bool isSafeBoxItem() const { return itemData_ && itemData_->isSafeBoxItem(); }

    // Copies the record's display values, picks the kind badge and queues
    // the thumbnail.
    void loadContent();
    void addResourceToQueue();

    void setSelected(bool selected) override;
    bool willSelectByPoint(const QPointF &point) const override;
    bool willSelectByRect(const QRectF &rect) const override;
    bool trackMouseEnterWithEvent(QMouseEvent *event) override;
    void mouseEntered(QMouseEvent *event) override;
    void mouseExited(QMouseEvent *event) override;

    // The document frame in icon mode (y upward).
    QRectF frameRect() const;
    QRectF actualFrameRect() const { return actualFrameRect_; }
    QRectF actualImageRect() const { return actualImageRect_; }
    QRectF actualTextRect() const { return actualTextRect_; }
    QRectF actualTagRect() const { return actualTagRect_; }
    QRectF actualRateRect() const { return actualRateRect_; }
    QString fileTypeStr() const { return fileTypeStr_; }
    QColor fileTypeColor() const { return fileTypeColor_; }
    bool isMouseIn() const { return isMouseIn_; }
    void setDragDropping(bool dropping);

    // Draws the item in its current look, recording where each part went;
    // the painter is in the view's own widget coordinates.
    void drawContent(QPainter &painter);

    // Clicks.
    void onSingleClick();
    void onDoubleClick();
    bool isSingleClickPending() const { return singleClickTimer_.isActive(); }

    // Rating: stars for a point (y upward) against the last drawn strip.
    int ratingByPoint(const QPointF &point) const;
    // Colour label: applies a flag chosen in the picker.
    void onFlagChange(int flag);
    // Opens the picker next to `anchor` (y upward) for the click `event`
    // and applies the choice.
    void openFlagPicker(const QRectF &anchor, const QMouseEvent *event);

    // Renaming in place; the main window's rename command calls rename().
    void rename();
    // Applies a name typed for the item: a refusal or a taken name is shown
    // on `window`, a new title or file name goes to the document edits.
    static itemrename::Result applyTypedName(const QWItemDataPtr &item, const QString &typed, QWidget *window);
    QLineEdit *editTextField() const { return editTextField_; }
    bool isRenaming() const;
    // Ends the edit: applies the typed name unless `cancelled`.
    void endEditing(bool cancelled);
    void removeEditTextField();

    // Tags from the tag editor.
    void onTagEditorVCValueChange(const QStringList &names);
    // Gives the document exactly the tags `names` through the editDocuments
    // hook; whether it changed. A failed save is told to the user, and the
    // change stays in the record for the next save.
    bool updateTagObjectToFileInfo(const QStringList &names, DBFileInfo *fileInfo);
    void removeTagEditorPopver();
    bool isTagEditorShown() const { return tagEditorShown_; }

    // Dragging out: the documents a drag from here carries (this one, or
    // the collection view's selection when several are selected) and the
    // data for them.
    QList<QWItemDataPtr> draggedItems() const;
    QMimeData *dragMimeData() const;
    // Follows a move of the held button; false once it is no longer followed.
    bool traceMouseDraggedEvent(const QPointF &point);
    bool isDragDropping() const { return isDragDroping_; }

    // Tags dropped on the item: the records they go to.
    QList<QWItemDataPtr> tagDropTargets() const;
    // Adds the tags the text names to the targets; false when none resolved.
    bool dropTags(const QString &text);

    QWSectionItemViewOverLayerToolBar *hoverBar() const { return hoverBar_; }

signals:
    // The view was recycled for another document: what was opened for the
    // old one (the tag editor) closes rather than edit the new one.
    void itemDataReplaced();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A title cut to the item's width is shown whole in a tool tip.
    bool event(QEvent *event) override;

private:
    // How the held button is followed after a press.
    enum class Tracking { None, Button, Rating };

    void pressOnItem(QMouseEvent *event, bool doubleClick);
    void trackRate(const QPointF &point, bool finish);
    void startDrag();
    void showHoverBar();
    void hideHoverBar(bool animated);
    QRect globalRect(const QRectF &itemRect) const;
    // Hands a change of the items' documents to the editDocuments hook.
    static DocumentEditResult editDocuments(const QList<QWItemDataPtr> &items, const DocumentChange &change);
    void pickBadge();
    void drawIconMode(QPainter &painter, bool safeBox);
    void drawListViewMode(QPainter &painter);
    void drawFrame(QPainter &painter, const QRectF &frame);
    void drawFlag(QPainter &painter, const QRectF &imageRect, const QRectF &clip);
    void drawThumbnail(QPainter &painter, const QRectF &rect);
    // The unset stars show under the pointer where `offerUnset`.
    void drawRating(QPainter &painter, const QRectF &strip, bool offerUnset);
    // Whether the theme gives the document's kind a badge, and with it a veil.
    bool hasBadge() const { return !fileTypeStr_.isEmpty() && fileTypeColor_.isValid(); }
    void drawVeil(QPainter &painter, const QRectF &frame);
    void drawBadge(QPainter &painter);
    // The mark of a document whose file is gone, over its picture's place.
    void drawMissingMark(QPainter &painter, const QRectF &frame, bool isListView);
    void drawText(QPainter &painter, const QRectF &rect, const QString &text, const TextStyle &style);
    QString titleText() const;
    QString tagText() const;
    QRectF toWidget(const QRectF &rect) const;
    void updateThumbnailArea();
    QRect shadowedArea(const QRectF &imageRect) const;
    bool mayShow(const QRectF &widgetRect) const;

    // The width of the text last measured for one row, so that repainting
    // an item measures nothing; `style` belongs to the shared look that
    // `lookStamp` names.
    struct MeasuredText {
        QString text;
        const TextStyle *style = nullptr;
        quint64 lookStamp = 0;
        double width = 0;
        double of(const QString &shown, const TextStyle &style, quint64 lookStamp);
    };

    QWItemDataPtr itemData_;
    int itemIndex_ = 0;
    // What the paint under way repaints, in widget coordinates; empty when
    // drawing is not for a paint event.
    QRegion repainted_;
    MeasuredText titleWidth_;
    MeasuredText tagWidth_;
    MeasuredText dateWidth_;
    QWViewSizeManager &viewSizeManager_;
    bool isMouseIn_ = false;
    bool isDragDroping_ = false;
    QRectF actualFrameRect_;
    QRectF actualImageRect_;
    QRectF actualTextRect_;
    QRectF actualTagRect_;
    QRectF actualRateRect_;
    QColor fileTypeColor_;
    QString fileTypeStr_;

    QPointF firstMouseDownPoint_;
    bool pressWasOnImage_ = false;
    // The button moved while down since the last press: no click.
    bool pressMoved_ = false;
    bool pressOnFlagTab_ = false;
    Tracking tracking_ = Tracking::None;
    QTimer singleClickTimer_;
    QPointer<QLineEdit> editTextField_;
    bool isCancelTitleEditing_ = false;
    bool tagEditorShown_ = false;
    QPointer<QWSectionItemViewOverLayerToolBar> hoverBar_;
};
