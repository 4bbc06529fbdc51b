#pragma once

#include "browserdata/QWItemData.h"
#include "collectionview/QWCollectionView.h"
#include "controls/ControlSupport.h"
#include "controls/QWCoustomDrawBGView.h"
#include "controls/QWCoustomStyleLabel.h"
#include "controls/QWRatingView.h"
#include "controls/QWTokenEditorView.h"
#include "database/DocumentChange.h"
#include "database/FileStateReader.h"
#include "database/NodeKind.h"
#include "inspector/AutoCompletedWindow.h"
#include "inspector/InspectorValues.h"
#include "inspector/QWDBFolderEditor.h"
#include "inspector/QWDateTextFiledExtend.h"
#include "inspector/QWTextEditorView.h"
#include "inspector/QWWrapStyleLabel.h"
#include "inspector/SelectionReads.h"
#include "inspector/ShownDocumentChanges.h"

#include <QHash>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class DBFileInfo;
class DocumentEdits;
class PropertyViewController;
class QWImageButton;

// What the inspector hands to the main window: the changes it does not
// write itself. Fields whose change goes here stay disabled while no
// delegate is set.
class PropertyViewControllerDelegate {
public:
    virtual ~PropertyViewControllerDelegate() = default;
    virtual void onTitleChange(PropertyViewController *, const QString &) { }
    // A colour label 0 (none) to 7 was picked.
    virtual void onFlagChange(PropertyViewController *, int) { }
    virtual void onRateChange(PropertyViewController *, int) { }
    // A folder was picked: the value its menu item carried, or none.
    virtual void onFolderChange(PropertyViewController *, const QVariant &) { }
    // The folder field was clicked: fill the empty menu with one item per
    // folder (its data the folder); a pick comes back as onFolderChange.
    virtual void onFolderNameMenu(PropertyViewController *, QMenu *) { }
};

// The right-hand pane of the main window: the selected documents' values in
// nine themed sections, and the editors of their title, dates, folder,
// colour label, rating, authors, tags and description.
class PropertyViewController : public QWidget,
                               public QWCoustomStyleLabelDelegate,
                               public QWRatingViewDelegate,
                               public QWDBFolderEditorDelegate,
                               public QWTextEditorViewDelegate,
                               public QWDateTextFiledExtendDelegate,
                               public QWTokenEditorViewDelegate,
                               public AutoCompletedViewControllerDelegate,
                               public controls::AccessibleControl {
    Q_OBJECT
public:
    static const QString kAutoCompletedWindowResign;

    explicit PropertyViewController(QWidget *parent = nullptr);
    ~PropertyViewController() override;

    // Shows or hides the sections for a new selection; fills nothing. An
    // edit in progress is first written to the documents it began on.
    void showItemDatas(const std::vector<QWItemDataPtr> &items, ItemViewType viewType);
    // Fills every field from the selection: at once what one step of the
    // interface thread can read, a larger selection in steps, its values
    // applied together at the end; a newer selection drops an unfinished fill.
    void refreshDatas();
    // Whether a fill is still reading the selection.
    bool isFilling() const { return filling_.has_value(); }
    // How long one step may hold the interface thread; within a frame.
    void setStepBudget(std::chrono::nanoseconds budget) { stepBudget_ = budget; }
    void layoutViews();

    template<class Owner> void setDelegate(Owner *owner)
    {
        delegate_.reset(owner);
        updateDelegateFields();
    }
    void clearDelegate();
    PropertyViewControllerDelegate *delegate() const { return delegate_.get(); }
    // Where edits of documents go; without it the inspector writes nothing.
    void setDocumentEdits(DocumentEdits *edits) { documentEdits_ = edits; }
    // The browser: its item views of the documents the inspector changed
    // (their tags, authors, description or dates) are redrawn. Not owned.
    QWCollectionView *collectionView() const { return collectionView_; }
    void setCollectionView(QWCollectionView *view) { collectionView_ = view; }

    // The record operations of the tag and author editors, over the document
    // edits: each says whether it changed the documents. A failure is said
    // beside its editor. A change of authors whose save failed stays in the
    // records for the next save and counts as made; one of tags is taken
    // back whole, and the tag field shows the documents' tags again.
    bool updateTagObjectToFileInfo(const QStringList &names, DBFileInfo *fileInfo);
    bool updateAuthorsObjectToFileInfo(const QStringList &names, DBFileInfo *fileInfo);
    // Several documents, saved in steps: the authors the editor showed as
    // theirs (those all of them share) give way to `names`; each keeps its
    // other authors.
    bool updateAuthorsObjectToFileInfo(
        const QStringList &names, const std::vector<std::shared_ptr<DBFileInfo>> &fileInfos);
    // Registers the open completion window with the application (null when
    // it closes), so a click elsewhere closes it.
    void setAutoCompletedWindowRegistrar(std::function<void(QWidget *)> registrar)
    {
        registerCompletionWindow_ = std::move(registrar);
    }

    const std::vector<QWItemDataPtr> &cacheDatas() const { return cacheDatas_; }
    ItemViewType viewType() const { return viewType_; }
    const InspectorValues &shownValues() const { return values_; }
    bool detailsShown() const;
    // The "more" button's action: hides or shows the details panel.
    void onBtnMoreClick();

    // The sections, top to bottom, while shown.
    const std::vector<QWCoustomDrawBGView *> &views() const { return views_; }
    QWCoustomDrawBGView *fileNameContentView() const { return fileNameContentView_; }
    QWCoustomStyleLabel *labFileName() const { return labFileName_; }
    // The details' captions, "File Type:" to "Last Opened:".
    const std::vector<QWCoustomStyleLabel *> &captions() const { return captions_; }
    QWCoustomStyleLabel *labSizeValue() const { return labSizeValue_; }
    QWCoustomStyleLabel *labFileTypeValue() const { return labFileTypeValue_; }
    QWCoustomStyleLabel *labLastOpenValue() const { return labLastOpenValue_; }
    QWDateTextFiledExtend *labDateCreateValue() const { return labDateCreateValue_; }
    QWDateTextFiledExtend *labDateModifiedValue() const { return labDateModifiedValue_; }
    QWWrapStyleLabel *labFromValue() const { return labFromValue_; }
    QWDBFolderEditor *folderNameViewValue() const { return folderNameViewValue_; }
    QWCoustomStyleLabel *modifitedViewValue() const { return modifitedViewValue_; }
    QWDBFolderEditor *flagViewValue() const { return flagViewValue_; }
    QWRatingView *ratingViewValue() const { return ratingViewValue_; }
    QWTokenEditorView *authorViewValue() const { return authorViewValue_; }
    QWTokenEditorView *tagViewValue() const { return tagViewValue_; }
    QWTextEditorView *descriptionViewValue() const { return descriptionViewValue_; }
    QWCoustomStyleLabel *labNoSelection() const { return labNoSelection_; }
    AutoCompletedWindow &completionOf(QWTokenEditorView *editor);

    // Label delegate.
    void onCoustomStyleLableMouseInDrawRectBG(QWCoustomStyleLabel *label, QPainter &painter) override;
    bool onCoustomStyleShouldEdit(QWCoustomStyleLabel *label) override;
    void onCoustomStyleLableValueChange(QWCoustomStyleLabel *label, const QString &newValue) override;
    // Rating delegate.
    void onRatingViewValueChanged(QWRatingView *view) override;
    // Folder and colour-label fields.
    QMenu *folderEditorPopMenu(QWDBFolderEditor *editor) override;
    // Description editor.
    void onTextEditorViewTextDidChange(QTextEdit *textView) override;
    void onTextEditorViewTextDidDone(QTextEdit *textView) override;
    // Date fields.
    void onDateTextFiledExtendChange(const QVariantMap &change) override;
    // Token editors.
    std::unique_ptr<QWTokenAttachmentCell> onTokenEditorViewCellForString(
        QWTokenEditorView *editor, const QString &text) override;
    std::unique_ptr<QWTokenAttachmentCell> onTokenEditorViewAttachmentType(
        QWTokenEditorView *editor, const QString &type) override;
    void onTokenEditorViewTextDidChange(QWTokenEditorView *editor) override;
    std::optional<QString> onTokenEditorPartValueChangeValue(
        QWTokenEditorView *editor, const std::optional<QString> &value) override;
    std::optional<QString> onTokenEditorPartKeyDownKeyCode(QWTokenEditorView *editor, int code) override;
    void onTokenEditorAutoCompletedDone(QWTokenEditorView *editor) override;
    // Completion lists.
    void onAutoCompletedViewValueChangeVC(const QString &name, AutoCompletedViewController *list) override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Pane; }
    QString accessibleTitle() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    enum Section { FileName, Details, Folder, Modified, Flag, Rating, Authors, Tags, Description, SectionCount };

    void makeSections();
    void makeDetails();
    void makeEditors();
    QWCoustomDrawBGView *makeSection(Section section, qreal height);
    QWCoustomStyleLabel *makeLabel(QWidget *parent, const QRectF &frame, const TextStyle &style);
    void drawSection(QWCoustomDrawBGView *view, QPainter &painter);
    void fillStep(quint64 fill);
    void queueFillStep(quint64 fill);
    bool takeNextRun(quint64 fill);
    void readMoreRuns(quint64 fill);
    void applyValues();
    void onLibrarySaved(const platform::Notification &notice);
    void refreshSavedChanges();
    bool holdsEdit(QWidget *editor) const;
    void applyFrom(const QString &from);
    void applyFlag(int label);
    void setFrame(QWidget *widget, const QRectF &yUpFrame);
    void updateUISizeByControl(QWidget *editor);
    void updateDelegateFields();
    void themeChanged();
    bool isLibrary() const { return viewType_ != ItemViewType::SafeBoxFiles; }
    bool editsDocuments() const { return isLibrary() && documentEdits_ && !cacheDatas_.empty() && !isFilling(); }

    void commitPendingEdits();
    void writeDescription();
    void writeTags();
    void writeAuthors();
    void writeDate(QWDateTextFiledExtend *field, const QVariantMap &change);
    void onFlagClick(QAction *item);
    void onFolderNameClick(QAction *item);
    void onLabFromClick();
    void closeCompletion();
    // A completion window lost the key: the inspector's own list closes.
    void onAutoCompletedWindowResign(const QVariant &window);
    std::vector<std::shared_ptr<DBFileInfo>> shownRecords() const;
    bool applyToRecord(DBFileInfo *fileInfo, const DocumentChange &change, QWidget *near);
    void tellRefusal(QWidget *near, const QString &reason);
    void applyInSteps(std::vector<std::shared_ptr<DBFileInfo>> records, const DocumentChange &change, QWidget *near);
    void applyToShown(const DocumentChange &change, QWidget *near);
    void redrawItemViewsOf(const std::vector<const DBFileInfo *> &records) const;
    void redrawItemViewsOf(const std::vector<QWItemDataPtr> &items) const;
    void readShownFile();

    std::vector<QWItemDataPtr> cacheDatas_;
    ItemViewType viewType_ = ItemViewType::PlainList;
    InspectorValues values_;
    // The fill under way: what it gathered, the next item, and its number,
    // which a newer selection changes.
    std::optional<inspector::SharedValues> filling_;
    size_t fillNext_ = 0;
    // The items before this one have their values read.
    size_t readUpTo_ = 0;
    // The run being gathered, and those being read after it.
    SelectionReads selectionReads_;
    std::deque<SelectionReads> readsAhead_;
    // A step of the fill is queued: a run read meanwhile waits for it.
    bool stepQueued_ = false;
    quint64 fillNumber_ = 0;
    std::chrono::nanoseconds stepBudget_ {4'000'000};
    QStringList sourceMutileValues_;
    QStringList shownAuthors_;
    QString shownDescription_;
    bool writingDescription_ = false;
    // Edits the inspector is saving: their saves need no refresh.
    int ownEditsUnderWay_ = 0;
    ShownDocumentChanges shownChanges_;
    bool savedChangesQueued_ = false;
    // The fill under way refreshes the shown documents after a change made
    // elsewhere: an editor the user is typing in keeps its text.
    bool keepEditorsInUse_ = false;
    // The fill under way follows a refused change of tags or authors: that
    // field shows what the documents carry even while the user types there.
    const QWidget *showStoredIn_ = nullptr;

    std::vector<QWCoustomDrawBGView *> sections_;
    std::vector<QWCoustomDrawBGView *> views_;
    QWCoustomDrawBGView *fileNameContentView_ = nullptr;
    QWidget *fileNameContentTopView_ = nullptr;
    QWCoustomStyleLabel *labFileName_ = nullptr;
    QWImageButton *btnMore_ = nullptr;
    std::vector<QWCoustomStyleLabel *> captions_;
    QWCoustomStyleLabel *labFileTypeValue_ = nullptr;
    QWCoustomStyleLabel *labSizeValue_ = nullptr;
    QWDateTextFiledExtend *labDateCreateValue_ = nullptr;
    QWDateTextFiledExtend *labDateModifiedValue_ = nullptr;
    QWCoustomStyleLabel *labLastOpenValue_ = nullptr;
    QWCoustomStyleLabel *labFrom_ = nullptr;
    QWWrapStyleLabel *labFromValue_ = nullptr;
    QWDBFolderEditor *folderNameViewValue_ = nullptr;
    QWCoustomStyleLabel *modifitedViewValue_ = nullptr;
    QWDBFolderEditor *flagViewValue_ = nullptr;
    QWRatingView *ratingViewValue_ = nullptr;
    QWTokenEditorView *authorViewValue_ = nullptr;
    QWTokenEditorView *tagViewValue_ = nullptr;
    QWTextEditorView *descriptionViewValue_ = nullptr;
    QWCoustomStyleLabel *labNoSelection_ = nullptr;
    QWCoustomDrawBGView *imgNoSelectionView_ = nullptr;

    AutoCompletedWindow tagCompletion_;
    AutoCompletedWindow authorCompletion_;
    QPointer<QWidget> registeredCompletion_;
    controls::DelegatePointer<PropertyViewControllerDelegate> delegate_;
    DocumentEdits *documentEdits_ = nullptr;
    FileStateReader fileStates_;
    QPointer<QWCollectionView> collectionView_;
    std::function<void(QWidget *)> registerCompletionWindow_;
};
