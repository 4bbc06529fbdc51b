#pragma once

#include "theme/ThemeImage.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <vector>

class MAAttachedWindow;
class QWCoustomDrawBGView;
class QWThemeObject;
class SortListView;

// One sort field of the view-options pop-over's list: its title, the field
// it stands for, the pointer-over highlight and the check mark of the
// current field.
class SortListViewItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 22;

    SortListViewItem(QString title, int fileSortType, QWidget *parent = nullptr);

    QString title() const { return title_; }
    int fileSortType() const { return fileSortType_; }
    bool highlight() const { return highlight_; }
    void setHighlight(bool highlight);
    bool bDrawIconChecker() const { return bDrawIconChecker_; }
    void setBDrawIconChecker(bool checked);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString title_;
    int fileSortType_;
    bool highlight_ = false;
    bool bDrawIconChecker_ = false;
};

// The seven sort fields, top to bottom; a press on a row makes it the sort
// field. Up and Down move the highlight from the keyboard and Space or
// Return chooses the highlighted row.
class SortListView : public QWidget {
    Q_OBJECT
public:
    explicit SortListView(const QRect &frame = {}, QWidget *parent = nullptr);

    const std::vector<SortListViewItem *> &items() const { return items_; }
    SortListViewItem *lastMoveView() const { return lastMoveView_; }
    // Places the rows from the top down.
    void layoutSubView();
    // Marks the row of the current sort field.
    void refreshValue();
    // Makes the row's field the sort field when it is not already.
    void onSortListItemClick(SortListViewItem *item);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void moveHighlightTo(SortListViewItem *item);

    std::vector<SortListViewItem *> items_;
    SortListViewItem *lastMoveView_ = nullptr;
};

// The content of the view-options pop-over: icon or list display, the
// order of the sections, and the field and direction of the sort within a
// section. It changes the shared view-size and sort settings directly and
// announces each change for the main window.
class SortViewSettingController : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kContentSize {200, 300};
    static const QString kViewModeChangeNotification;
    static const QString kSectionSortChangeNotification;
    static const QString kFileSortChangeNotification;

    explicit SortViewSettingController(QWidget *parent = nullptr);

    SortListView *sortListView() const { return sortListView_; }
    QWCoustomDrawBGView *btnIconView() const { return btnIconView_; }
    QWCoustomDrawBGView *btnListView() const { return btnListView_; }
    QWCoustomDrawBGView *btnSectionSort() const { return btnSectionSort_; }
    QWCoustomDrawBGView *btnFileAscending() const { return btnFileAscending_; }
    QWCoustomDrawBGView *btnFileDescending() const { return btnFileDescending_; }

    // Shows the controller in a pop-over whose arrow points at `point` of
    // `window` (global screen coordinates without one), above it; the
    // pop-over closes when the user clicks outside it.
    MAAttachedWindow *showPopover(const QPointF &point, QWidget *window = nullptr);

    // The button presses, each acting on a left press only.
    void onIconViewEventHandle(QEvent *event);
    void onListViewEventHandle(QEvent *event);
    void onSectionSortEventHandle(QEvent *event);
    void onFileAEventHandle(QEvent *event);
    void onFileDEventHandle(QEvent *event);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using Handler = void (SortViewSettingController::*)(QEvent *);
    QWCoustomDrawBGView *makeButton(const QRect &frameUpward, const QString &name, Handler handler);
    void loadThemeObjects();
    void onDraw(QWCoustomDrawBGView *view, QPainter &painter);
    // The theme image a button shows now.
    ThemeImage buttonImage(const QWCoustomDrawBGView *view) const;
    void setDisplayMode(int mode);

    SortListView *sortListView_ = nullptr;
    QWCoustomDrawBGView *btnIconView_ = nullptr;
    QWCoustomDrawBGView *btnListView_ = nullptr;
    QWCoustomDrawBGView *btnSectionSort_ = nullptr;
    QWCoustomDrawBGView *btnFileAscending_ = nullptr;
    QWCoustomDrawBGView *btnFileDescending_ = nullptr;
    QWThemeObject *themeIconView_ = nullptr;
    QWThemeObject *themeListView_ = nullptr;
    QWThemeObject *themeSectionAButton_ = nullptr;
    QWThemeObject *themeSectionDButton_ = nullptr;
    QWThemeObject *themeFileAButton_ = nullptr;
    QWThemeObject *themeFileDButton_ = nullptr;
    QPointer<QWidget> hovered_;
    QPointer<QWidget> pressed_;
};
