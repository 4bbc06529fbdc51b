#pragma once

#include "search/SearchSuggestions.h"
#include "theme/ThemeImage.h"

#include <QListView>
#include <QStringListModel>
#include <QWidget>

#include <array>
#include <functional>

class QWThemeImageButton;

// How one row of the suggestion list is drawn: its kind's icon, its title
// and the rule under it.
class SearchResultTableViewCell {
public:
    ThemeImage icon;
    QString title;

    // The row's cell frame (the row less its spacing); the title turns white
    // on the selection.
    void drawWithFrame(QPainter &painter, const QRectF &frame, bool highlighted) const;
};

// The suggestion list. It never takes the keyboard, which stays in the
// search field; it fills its selected row in the selection blue beneath the
// rows; a left press on a row selects and chooses it.
class SearchResultTableView : public QListView {
    Q_OBJECT
public:
    // Rows are 30 points high with 2 points between them.
    static constexpr int kRowSpacing = 2;

    explicit SearchResultTableView(QWidget *parent = nullptr);
    // The selected row; -1 when none.
    int selectedRow() const;
    void selectRow(int row);

signals:
    void mouseClickRowChange(int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// The search field's suggestion pop-over: the kind tabs over the list of
// suggestions. Its window never takes the keyboard from the field: it is a
// frameless tool window shown without activation, and counts as a pop-over
// window so a click in it closes nothing.
class SearchResultViewController : public QWidget {
    Q_OBJECT
public:
    explicit SearchResultViewController(QWidget *parent = nullptr);

    // A row was clicked: the value it gives the field.
    void setOnValueChange(std::function<void(const QString &value)> handler) { onValueChange_ = std::move(handler); }

    SearchSuggestions &suggestions() { return suggestions_; }
    SearchResultTableView *tableView() const { return tableView_; }
    QString doSearchValue(const QString &text);
    QString doMoveRecordByKeyCode(int key);
    QString selectedRowDataType() const { return suggestions_.selectedRowDataType(); }
    // Lights the kind tab of that tag (1 tags, 2 file types, 3 authors) and
    // puts the others out; any other tag puts out all.
    void selectButtonByTag(int tag);
    // A row's title, and the icon of its kind, lit on the selected row.
    void tableViewWillDisplayCell(SearchResultTableViewCell &cell, int row) const;
    // Shows the pop-over under `anchor` (global coordinates of the field's
    // magnifier end) without activating it.
    void popUpBelow(const QRect &anchor);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void makeTabs();
    void onButtonClick(QWThemeImageButton *tab);
    void onTableViewMouseClickRowChange(int row);
    void layoutSubViews();
    void reloadRows();

    SearchSuggestions suggestions_;
    QStringListModel titles_;
    SearchResultTableView *tableView_ = nullptr;
    std::array<QWThemeImageButton *, 3> tabs_ {};
    std::function<void(const QString &)> onValueChange_;
};
