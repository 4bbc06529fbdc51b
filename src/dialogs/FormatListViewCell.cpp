#include "dialogs/FormatListViewCell.h"
#include "platform/foundation/NotificationCenter.h"

const QString FormatListViewCell::kCheckChangeNotification = QStringLiteral("FormatListViewCellCheckChange");

FormatListViewCell::FormatListViewCell(const QString &title, int kindID, QListWidget *list)
    : QListWidgetItem(title, list)
{
    QListWidgetItem::setData(Qt::UserRole, kindID);
    setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
}

int FormatListViewCell::kindID() const
{
    return data(Qt::UserRole).toInt();
}

void FormatListViewCell::btnCheck()
{
    platform::NotificationCenter::defaultCenter().post(
        kCheckChangeNotification, QVariant::fromValue(static_cast<void *>(this)));
}

// The list's check box writes its state through here: only a real change of
// it is posted, not the first state given or another role.
void FormatListViewCell::setData(int role, const QVariant &value)
{
    const bool isCheckChange = role == Qt::CheckStateRole && data(role).isValid() && data(role) != value;
    QListWidgetItem::setData(role, value);
    if (isCheckChange)
        btnCheck();
}
