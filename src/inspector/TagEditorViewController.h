#pragma once

#include "controls/ControlSupport.h"
#include "controls/MAAttachedWindow.h"
#include "controls/QWCoustomDrawBGView.h"
#include "controls/QWTokenEditorView.h"
#include "inspector/AutoCompletedViewController.h"
#include "inspector/AutoCompletedWindow.h"

#include <QEventLoop>
#include <QPointer>
#include <QPushButton>
#include <QVariant>
#include <QWidget>

class TagEditorViewController;

// What the tag editor tells its owner.
class TagEditorViewControllerDelegate {
public:
    virtual ~TagEditorViewControllerDelegate() = default;
    // The tag list changed: the distinct names, sorted.
    virtual void onTagEditorVCValueChangeValue(TagEditorViewController *, const QStringList &) { }
    // Return or Escape ended the editing; the pop-over is closed already.
    virtual void onTagEditorVCDone(TagEditorViewController *) { }
};

// The content of the small pop-over in which tags are edited: the title,
// a token editor of tag tokens with a completion list of the library's tag
// names and, before an import, Import and Cancel buttons.
class TagEditorViewController : public QWidget,
                                public QWTokenEditorViewDelegate,
                                public AutoCompletedViewControllerDelegate,
                                public controls::AccessibleControl {
    Q_OBJECT
public:
    static constexpr QSize kContentSize {220, 160};
    enum ReturnCode { Cancel = 0, Import = 1 };

    explicit TagEditorViewController(bool importTagMode = false, QWidget *parent = nullptr);
    // Gives the window that shows an editor the current theme's fill and border.
    static void stylePopover(MAAttachedWindow *popover);
    ~TagEditorViewController() override;

    template<class Owner> void setDelegate(Owner *owner) { delegate_.reset(owner); }
    TagEditorViewControllerDelegate *delegate() const { return delegate_.get(); }
    // The window that shows this editor; closing it ends the editing.
    QWidget *parentPopover() const { return parentPopover_; }
    void setParentPopover(QWidget *popover);
    QVariant data() const { return data_; }
    void setData(const QVariant &data) { data_ = data; }
    bool isImportTagModel() const { return isImportTagModel_; }
    int returnCode() const { return returnCode_; }

    void setTagObjects(const QStringList &names);
    QStringList tagObjects() const { return tagEditView_->tokenValues(); }
    QWTokenEditorView *tagEditView() const { return tagEditView_; }
    AutoCompletedViewController *autoCompletedVC() const { return completion_.list(); }
    // The window of the completion list, made on first use; hidden while
    // the list is closed.
    QWidget *autoCompletedVCWindow() const { return completion_.window(); }
    bool isAutoCompletedWindowOpen() const { return completion_.isOpen(); }

    void btnImportClick();
    void onBtnCancelClick();

    // Token editor delegate.
    std::unique_ptr<QWTokenAttachmentCell> onTokenEditorViewCellForString(
        QWTokenEditorView *editor, const QString &text) override;
    std::unique_ptr<QWTokenAttachmentCell> onTokenEditorViewAttachmentType(
        QWTokenEditorView *editor, const QString &type) override;
    void onTokenEditorViewTextDidChange(QWTokenEditorView *editor) override;
    void onTokenEditorViewEnterDone() override;
    std::optional<QString> onTokenEditorPartValueChangeValue(
        QWTokenEditorView *editor, const std::optional<QString> &value) override;
    std::optional<QString> onTokenEditorPartKeyDownKeyCode(QWTokenEditorView *editor, int code) override;
    void onTokenEditorAutoCompletedDone(QWTokenEditorView *editor) override;
    // Completion list delegate.
    void onAutoCompletedViewValueChangeVC(const QString &name, AutoCompletedViewController *list) override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Pane; }
    QString accessibleTitle() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void makeButtons();
    void closeAutoCompletedWindow();
    // In import mode: ends the application's shared modal session, the
    // import's wait, with the return code.
    void endModalSession();
    void closePopover();

    bool isImportTagModel_;
    int returnCode_ = Cancel;
    QWTokenEditorView *tagEditView_ = nullptr;
    QPointer<QWidget> parentPopover_;
    controls::DelegatePointer<TagEditorViewControllerDelegate> delegate_;
    QVariant data_;
    AutoCompletedWindow completion_;
    // The tags the owner last heard of.
    QStringList acceptedTags_;
    QPushButton *btnImport_ = nullptr;
    QPushButton *btnCancel_ = nullptr;
};
