#pragma once

#include <QWidget>

// A row of ten cells of which the first `value` are lit: how full the
// SafeBox is. It never shows empty.
class SafeBoxLevelIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaximum = 10;

    explicit SafeBoxLevelIndicator(QWidget *parent = nullptr);

    int value() const { return value_; }
    // Clamped to 1 … 10.
    void setValue(int value);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int value_ = 1;
};
