#pragma once

#include "search/QWSmartFolderView.h"

#include <QByteArray>
#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

// The sheet in which the user makes or edits a smart folder: its name, all
// or any rules, and the rule list, with OK and Cancel. It stores nothing:
// its callback gets the new rules and the name, and the opener keeps them.
// It deletes itself once closed.
class QWSmartFolderWindowController : public QDialog, public QWSmartFolderViewDelegate {
    Q_OBJECT
public:
    // (return code: 1 OK, 0 Cancel; the rules' archive and the name after
    // OK, empty after Cancel).
    using CompletedBlock = std::function<void(int code, const QByteArray &archive, const QString &name)>;

    explicit QWSmartFolderWindowController(QWidget *parent = nullptr);

    // Opens the sheet on `window`, window-modal, placed under its title bar.
    void beginSheedWithWindow(QWidget *window, CompletedBlock completedBlock);
    // A null archive starts a new folder; one that cannot be read opens as
    // a new folder and says so.
    void setSmartData(const QByteArray &archive);
    // A null name is ignored.
    void setTitle(const QString &title);
    QString title() const;
    // The archive of the rules shown now.
    QByteArray smartData() const;

    // OK closes the sheet with return code 1, Cancel with 0; the callback
    // hears of it as the sheet ends.
    void btnOKClick();
    void btnCancelClick();
    // The all/any pop-up: the list matches all rules unless "any" is chosen.
    void btnChangeClick();

    void updateSmartFolderViewHeightAddHeight(qreal height, qreal delta) override;

    QWSmartFolderView *smartFolderView() const { return smartFolderView_; }
    QLineEdit *txtSmartName() const { return txtSmartName_; }
    QComboBox *checkBoxBtn() const { return checkBoxBtn_; }
    QPushButton *btnOK() const { return btnOK_; }
    QPushButton *btnCancel() const { return btnCancel_; }
    // The line that says the stored rules could not be read; hidden otherwise.
    QLabel *noticeLabel() const { return noticeLabel_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls();
    void layoutControls();
    // Tab runs from the name to the rules, top to bottom, then to the buttons.
    void chainFocus();
    void showName(const QString &name);
    void startNewFolder();
    // The tallest the sheet may be where it stands; 0 when unknown.
    qreal availableHeight() const;
    void windowDidEnd(int returnCode);

    QWSmartFolderView *smartFolderView_ = nullptr;
    QScrollArea *listScroller_ = nullptr;
    QLabel *nameLabel_ = nullptr;
    QLineEdit *txtSmartName_ = nullptr;
    QLabel *matchLabel_ = nullptr;
    QComboBox *checkBoxBtn_ = nullptr;
    QLabel *matchTailLabel_ = nullptr;
    QLabel *noticeLabel_ = nullptr;
    QPushButton *btnOK_ = nullptr;
    QPushButton *btnCancel_ = nullptr;
    QString title_;
    CompletedBlock completedBlock_;
};
