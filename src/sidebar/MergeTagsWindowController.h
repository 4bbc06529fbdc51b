#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The sheet that asks for the name of the tag several tags merge into: OK
// only while the name is a tag no live tag of the library already has.
class MergeTagsWindowController : public QDialog {
    Q_OBJECT
public:
    explicit MergeTagsWindowController(QWidget *parent = nullptr);

    QString name() const;
    QLineEdit *nameField() const { return txtValue_; }
    QPushButton *defaultButton() const { return defaultButton_; }
    // Says why OK is off when the name is taken; hidden otherwise.
    QLabel *notice() const { return notice_; }

private:
    void onNameChanged();

    QLineEdit *txtValue_;
    QPushButton *defaultButton_;
    QLabel *notice_;
};
