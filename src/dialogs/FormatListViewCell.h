#pragma once

#include <QListWidgetItem>

// A row of the preferences' Formats list: a kind's name and its check box.
// A change of the check box is posted as "FormatListViewCellCheckChange"
// with the cell as object, so the list's owner keeps its own record.
class FormatListViewCell : public QListWidgetItem {
public:
    static const QString kCheckChangeNotification;

    FormatListViewCell(const QString &title, int kindID, QListWidget *list);

    int kindID() const;
    // The check box's action.
    void btnCheck();
    void setData(int role, const QVariant &value) override;
};
