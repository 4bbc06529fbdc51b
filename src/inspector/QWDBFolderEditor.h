#pragma once

#include "controls/ControlSupport.h"
#include "theme/TextStyle.h"

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QWidget>

class QWDBFolderEditor;

// Supplies the menu a folder editor pops up.
class QWDBFolderEditorDelegate {
public:
    virtual ~QWDBFolderEditorDelegate() = default;
    // The menu to show, made for this click (the editor deletes it once
    // closed); null shows nothing.
    virtual QMenu *folderEditorPopMenu(QWDBFolderEditor *) { return nullptr; }
};

// An icon and a one-line title that show a hover background and, on a click
// or Space, pop up the menu its delegate supplies just below its corner.
class QWDBFolderEditor : public QWidget, public controls::AccessibleControl {
    Q_OBJECT
public:
    explicit QWDBFolderEditor(const QRect &frame = QRect(), QWidget *parent = nullptr);

    QString title() const { return title_; }
    // An empty title keeps the previous text size and draws no text.
    void setTitle(const QString &title);
    QSizeF textSize() const { return textSize_; }
    QImage icon() const { return icon_; }
    void setIcon(const QImage &icon);
    QSizeF iconOffSet() const { return iconOffSet_; }
    void setIconOffSet(const QSizeF &offset) { iconOffSet_ = offset; }
    // Whether the hover background shows; the click works either way (a
    // disabled widget takes no click at all).
    bool hoverEnabled() const { return hoverEnabled_; }
    void setHoverEnabled(bool enabled);
    void setTextStyle(const TextStyle &style);
    // The hover background drawn as a box in these colours, for a theme the
    // light pill picture does not suit; an invalid fill brings the picture
    // back.
    void setHoverColours(const QColor &fill, const QColor &edge);
    template<class Owner> void setDelegate(Owner *owner) { delegate_.reset(owner); }
    QWDBFolderEditorDelegate *delegate() const { return delegate_.get(); }
    // The menu popped up last, while it is open.
    QMenu *openMenu() const { return openMenu_; }
    // Where the menu's top left corner goes, in screen coordinates.
    QPoint menuPosition() const;
    bool isMouseIn() const { return isMouseIn_; }

    QAccessible::Role accessibleRole() const override { return QAccessible::ButtonMenu; }
    QString accessibleTitle() const override { return title_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void popMenu();
    qreal titleX() const;
    void drawHoverBackground(QPainter &painter) const;

    QString title_;
    QImage icon_;
    QSizeF iconOffSet_;
    QSizeF textSize_;
    TextStyle textStyle_;
    QColor hoverFill_;
    QColor hoverEdge_;
    bool hoverEnabled_ = true;
    bool isMouseIn_ = false;
    bool keyboardFocus_ = false;
    controls::DelegatePointer<QWDBFolderEditorDelegate> delegate_;
    QPointer<QMenu> openMenu_;
};
