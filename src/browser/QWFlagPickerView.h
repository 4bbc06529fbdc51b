#pragma once

#include <QFont>
#include <QList>
#include <QWidget>

class QEventLoop;
class QMouseEvent;

// The list of colour flags that drops out of an item's flag strip: one row
// per flag with its image and name, the row under the pointer sliding its
// image into view, a button release on a row choosing that flag. It runs
// its own modal loop as a pop-up and returns the choice.
class QWFlagPickerView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kNotFound = -1;
    static constexpr double kHeight = 160;
    static constexpr double kRowHeight = 20;
    static constexpr double kHiddenImageX = -16;

    // One row, in the picker's coordinates with y upward.
    struct Row {
        int flag = 0;
        double y = 0;
        double imageX = kHiddenImageX;
    };

    explicit QWFlagPickerView(QPointF origin, QWidget *parent = nullptr);

    // The font of the flags' names.
    static QFont nameFont();
    // The picker's width: the longest flag name and the image beside it,
    // measured on `device` (the picker itself, so that it measures what it
    // draws), or on the screen when there is none.
    static double maxWidth(const QPaintDevice *device = nullptr);

    // Builds the rows: the seven colours in their fixed order without
    // `labelIndex`, then "no flag" last.
    void showLayerByLabelIndex(int labelIndex);
    const QList<Row> &rows() const { return rows_; }
    // The row whose band holds the point (y upward), or null.
    const Row *layerWithPoint(QPointF point) const;

    // Shows the picker and waits for a choice: the chosen flag, or
    // kNotFound for a release outside the rows, Escape or the picker
    // closing (a click elsewhere or the application losing focus).
    // `event` is the click that opened the picker; the choice is made by
    // the events after it.
    int trackForEvent(const QMouseEvent *event);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void keepOnScreen();
    QPointF pickerPoint(QPointF widgetPoint) const;
    void hover(const Row *row);
    void finish(int result);

    QList<Row> rows_;
    int hovered_ = -1;
    int result_ = kNotFound;
    QEventLoop *loop_ = nullptr;
};
