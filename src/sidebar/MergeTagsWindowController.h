#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// The sheet that asks for the name of the tag several tags merge into: OK
// only while the name is a tag no live tag of the library already has.
class MergeTagsWindowController : public QDialog {
    Q_OBJECT
public:
    // (return code: 1 OK, 0 Cancel; the name after OK, null after Cancel).
    using CompletedBlock = std::function<void(int returnCode, const QString &name)>;

    explicit MergeTagsWindowController(QWidget *parent = nullptr);

    // Runs the sheet on `window`; `completedBlock`, when given, hears how
    // it ended. The sheet deletes itself once closed.
    void beginSheedModelForWindow(QWidget *window, CompletedBlock completedBlock);
    // OK ends the sheet with return code 1, Cancel (and Escape) with 0.
    void onBtnOKClick();
    void onBtnCancelClick();

    QString name() const;
    QLineEdit *nameField() const { return txtValue_; }
    QPushButton *defaultButton() const { return defaultButton_; }
    // Says why OK is off when the name is taken; hidden otherwise.
    QLabel *notice() const { return notice_; }

private:
    void onNameChanged();
    void windowSheetDidEnd(int returnCode);

    QLineEdit *txtValue_;
    QPushButton *defaultButton_;
    QLabel *notice_;
    CompletedBlock completedBlock_;
};
