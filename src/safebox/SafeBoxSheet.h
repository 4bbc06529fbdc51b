#pragma once

#include <QDialog>

#include <functional>

class QStackedWidget;

// The frame every SafeBox sheet shares: a window-modal dialog that drops
// from under its window's title bar, shows one page at a time, takes each
// page's size while keeping its top edge and horizontal centre, and, when it
// ends, closes, reports its return code once and deletes itself.
class SafeBoxSheet : public QDialog {
    Q_OBJECT
public:
    using CompletedBlock = std::function<void(int returnCode)>;

    explicit SafeBoxSheet(QWidget *parent = nullptr);

    // Runs the sheet on the window of `parent`; `completed` may be empty.
    void beginSheetOn(QWidget *parent, CompletedBlock completed);
    QWidget *currentPage() const;
    // A sheet that is working refuses Escape and the window's close.
    void reject() override;

protected:
    // Adds a page, hidden until shown.
    void addPage(QWidget *page);
    void showPage(QWidget *page);
    // Ends the sheet with `returnCode` and closes it.
    void endSheet(int returnCode);
    virtual bool isBusy() const { return false; }
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitTo(QWidget *page);

    QStackedWidget *pages_;
    CompletedBlock completed_;
    bool ended_ = false;
};
