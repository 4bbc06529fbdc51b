#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

// The sheet that asks, when folders are dropped, whether to keep their
// structure as folders in the library or to import their files flat; it
// remembers the answer and can stop asking.
class KeepWindowAskController : public QDialog {
    Q_OBJECT
public:
    // Window-modal over `parent`; deletes itself once closed.
    explicit KeepWindowAskController(QWidget *parent = nullptr);

    QCheckBox *checkBtn() const { return checkBtn_; }
    QPushButton *yesButton() const { return yesButton_; }
    QPushButton *noButton() const { return noButton_; }

    // Keep the structure: the sheet ends with 1.
    void clickYES();
    // Import flat: the sheet ends with 0.
    void clickNO();
    void checkBtnClick();
    // Closed unanswered (its close button, Escape): nothing is imported, and
    // the sheet ends with kCancelled.
    static constexpr int kCancelled = -1;
    void reject() override;

private:
    void awakeFromNib();

    QCheckBox *checkBtn_ = nullptr;
    QPushButton *yesButton_ = nullptr;
    QPushButton *noButton_ = nullptr;
};
