#pragma once

#include "theme/QWThemeManager.h"

#include <QWidget>

class QWThemeClass;

// A fixed-size themed picture that swallows clicks. The main window makes
// one and reads its frame when it lays out its bar, but shows it nowhere.
class QWNavButton : public QWidget, public QWThemeBaseObjectProtocol {
    Q_OBJECT
public:
    static constexpr int kWidth = 53;
    static constexpr int kHeight = 23;

    // Keeps the frame's origin; the size is always kWidth × kHeight.
    explicit QWNavButton(const QRect &frame = {}, QWidget *parent = nullptr);
    ~QWNavButton() override;

    QWThemeClass *themeClass() const { return themeClass_; }
    void themeUpdate() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QWThemeClass *themeClass_ = nullptr;
};
