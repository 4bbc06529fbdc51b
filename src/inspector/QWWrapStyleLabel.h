#pragma once

#include "controls/ControlSupport.h"
#include "theme/TextStyle.h"

#include <QWidget>

#include <functional>

// Wrapping text that can act as a link: underlined under the pointer, a
// click (or Space) performs its action. Text that needs more lines than fit
// is cut on the last line that fits.
class QWWrapStyleLabel : public QWidget, public controls::AccessibleControl {
    Q_OBJECT
public:
    explicit QWWrapStyleLabel(const QRect &frame = QRect(), QWidget *parent = nullptr);

    QString title() const { return title_; }
    void setTitle(const QString &title);
    TextStyle textStyle() const { return textStyle_; }
    void setTextStyle(const TextStyle &style);
    TextStyle linkTextStyle() const { return linkTextStyle_; }
    void setLinkTextStyle(const TextStyle &style);
    bool isLink() const { return isLink_; }
    void setIsLink(bool isLink);
    void setupLinkAction(std::function<void(QWWrapStyleLabel *)> action) { linkAction_ = std::move(action); }
    bool isMouseIn() const { return isMouseIn_; }

    // The lines the title takes at `width`, laid out in `font` with word wrapping.
    static int lineCount(const QString &text, const QFont &font, qreal width);

    QAccessible::Role accessibleRole() const override { return isLink_ ? QAccessible::Link : QAccessible::StaticText; }
    QString accessibleTitle() const override { return title_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void follow();

    QString title_;
    TextStyle textStyle_;
    TextStyle linkTextStyle_;
    bool isLink_ = false;
    bool isMouseIn_ = false;
    std::function<void(QWWrapStyleLabel *)> linkAction_;
};
