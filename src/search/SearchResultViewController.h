#pragma once

#include "search/SearchSuggestions.h"

#include <QWidget>

#include <functional>

class QListWidget;
class QToolButton;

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
    QString doSearchValue(const QString &text);
    QString doMoveRecordByKeyCode(int key);
    QString selectedRowDataType() const { return suggestions_.selectedRowDataType(); }
    // Shows the pop-over under `anchor` (global coordinates of the field's
    // magnifier end) without activating it.
    void popUpBelow(const QRect &anchor);

private:
    void reloadRows();
    void selectTab(int dataType);

    SearchSuggestions suggestions_;
    QListWidget *tableView_ = nullptr;
    QList<QToolButton *> tabs_;
    std::function<void(const QString &)> onValueChange_;
};
