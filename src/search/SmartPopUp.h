#pragma once

#include <QComboBox>
#include <QIcon>
#include <QStyleOptionComboBox>
#include <QVariant>

// A rule row's pop-up: a combo box whose items carry a value (a title, an
// operator key, a tag or a path), may be indented, and may leave their
// image out of the closed button.
class SmartPopUp : public QComboBox {
    Q_OBJECT
public:
    // The role of an item's indentation level (roots 0).
    static constexpr int kDepthRole = Qt::UserRole + 1;

    explicit SmartPopUp(QWidget *parent = nullptr);

    // An item of a long list, added with the others at once.
    struct ValueItem {
        QString title;
        QVariant value;
        int depth = 0;
    };

    void addValueItem(const QString &title, const QVariant &value, const QIcon &icon = {}, int depth = 0);
    // Appends the items in one change of the list, each with `icon`.
    void addValueItems(const QList<ValueItem> &items, const QIcon &icon = {});
    // The first item carrying exactly `value`; -1 when none does.
    int indexOfValue(const QVariant &value) const;
    QVariant currentValue() const { return currentData(); }
    // The closed button shows no image, only the title.
    void setShowsCurrentIcon(bool shows) { showsCurrentIcon_ = shows; }
    // Selects `index`, or the first item when it names no item.
    void selectIndexOrFirst(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // How far the label's type may shrink to show a title whole.
    static constexpr qreal kSmallestLabelScale = 0.8;
    void fitLabel(QStyleOptionComboBox &option, QPainter &painter) const;

    bool showsCurrentIcon_ = true;
};
