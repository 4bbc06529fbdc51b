#pragma once

#include <QSizeF>
#include <QWidget>

class QCheckBox;
class QPushButton;
class QSpinBox;

// The cut panel over the page editor while it crops: the crop's size,
// Constrain (keep the page's proportions), Apply and Cancel.
class QWCropSettingView : public QWidget {
    Q_OBJECT
public:
    explicit QWCropSettingView(QWidget *parent = nullptr);

    void setCropSize(const QSizeF &size);
    QSizeF cropSize() const;
    void setConstrain(bool constrain);
    QCheckBox *constrainBox() const { return constrain_; }
    QPushButton *applyButton() const { return apply_; }
    QPushButton *cancelButton() const { return cancel_; }

signals:
    void cropSizeEdited(const QSizeF &size);
    void constrainToggled(bool constrain);
    void applyClicked();
    void cancelClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSpinBox *width_ = nullptr;
    QSpinBox *height_ = nullptr;
    QCheckBox *constrain_ = nullptr;
    QPushButton *apply_ = nullptr;
    QPushButton *cancel_ = nullptr;
};
