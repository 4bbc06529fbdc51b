#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QTableWidget;

// The window shown after a batch is saved: the files that could not be
// imported with how many were, or only how many were imported.
class ImportHintWindowController : public QDialog {
    Q_OBJECT
public:
    static inline const QString kPathColumn = QStringLiteral("PathValue");

    // Files imported under another name than their own, and those names.
    struct Renamed {
        QStringList paths;
        QStringList names;
    };

    // Deletes itself once closed. `reasons` says why each of `pathValues`
    // was not imported, in the same order.
    ImportHintWindowController(const QStringList &pathValues, qint64 sussCount, QWidget *parent = nullptr,
        const QStringList &reasons = {}, const Renamed &renamed = {});

    const QStringList &pathValues() const { return pathValues_; }
    const QStringList &reasons() const { return reasons_; }
    qint64 sussCount() const { return sussCount_; }
    // The page shown: the lost files' page or the all-imported page.
    QWidget *firstView() const { return firstView_; }
    QWidget *secondView() const { return secondView_; }
    QWidget *currentPage() const { return pathValues_.isEmpty() ? secondView_ : firstView_; }
    QLabel *importHintTextFiled() const { return importHintTextFiled_; }
    QLabel *importHintTextFiled2() const { return importHintTextFiled2_; }
    QTableWidget *tableView() const { return tableView_; }
    // The list of the files imported under another name; null without any.
    QTableWidget *renamedTableView() const { return renamedTableView_; }

    void btnOKClick();
    void checkBoxChange(bool checked);
    // Fits every column to the widest value of the selected rows, or of all
    // rows when none is selected.
    void tableViewDoubleAction();

private:
    void awakeFromNib();
    QWidget *makeFirstView();
    QWidget *makeSecondView();
    QWidget *makeFooter(QWidget *page, bool shown);
    QWidget *makeRenamedList(QWidget *page);

    void fillTable();

    QStringList pathValues_;
    QStringList reasons_;
    qint64 sussCount_ = 0;
    QWidget *firstView_ = nullptr;
    QWidget *secondView_ = nullptr;
    QLabel *importHintTextFiled_ = nullptr;
    QLabel *importHintTextFiled2_ = nullptr;
    QTableWidget *tableView_ = nullptr;
    Renamed renamed_;
    QTableWidget *renamedTableView_ = nullptr;
};
