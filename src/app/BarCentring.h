#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Keeps chosen widgets of a bar centred across it without ever covering
// the bar's other widgets: those in the bar's left half hold its left end,
// those in its right half its right end, and a centred widget goes as near
// the middle as the room between them lets it. A widget wider than that
// room is cut to it; a button group first turns compact. Placed again
// whenever the bar or any of its widgets is resized, moved, shown or
// hidden.
class BarCentring : public QObject {
public:
    static constexpr int kGap = 8;

    // `centred` keep the widths they have now as the widths they want.
    BarCentring(QWidget *bar, const QList<QWidget *> &centred);

    // Where a widget `width` wide goes in a bar `barWidth` wide whose ends
    // up to `left` and from `right` are taken: centred when it can be,
    // else as near the middle as the room between them lets it.
    static int centredX(int barWidth, int left, int right, int width);

    void place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Centred {
        QPointer<QWidget> widget;
        int wantedWidth = 0;
    };
    bool isCentred(const QObject *object) const;
    void watch(QObject *child);

    QWidget *bar_;
    QList<Centred> centred_;
    bool placing_ = false;
};
