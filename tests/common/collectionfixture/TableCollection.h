#pragma once

#include "collectionview/QWCollectionItemView.h"
#include "collectionview/QWCollectionSectionView.h"
#include "collectionview/QWCollectionView.h"
#include "collectionview/QWSectionContentLayoutManager.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <memory>
#include <vector>

// The base grid with a chosen item size and header height.
class SizedLayout : public QWSectionContentLayoutManager {
public:
    SizedLayout(QSizeF size, double header)
        : size_(size)
        , header_(header)
    {
    }
    QSizeF itemViewSize() const override { return size_; }
    double sectionHeaderViewHeight() const override { return header_; }

private:
    QSizeF size_;
    double header_;
};

// An item view that paints a frame and its title, and counts how many of its
// kind exist.
class TitleItemView : public QWCollectionItemView {
    Q_OBJECT

public:
    explicit TitleItemView(QWidget *parent = nullptr);
    ~TitleItemView() override;

    static int alive;
    static int created;
    static int paints;

    void setTitle(const QString &title);
    QString title() const { return title_; }
    int entered = 0;
    int exited = 0;

    bool willSelectByPoint(const QPointF &point) const override;
    bool willSelectByRect(const QRectF &rect) const override;
    bool trackMouseEnterWithEvent(QMouseEvent *) override { return true; }
    void mouseEntered(QMouseEvent *) override { ++entered; }
    void mouseExited(QMouseEvent *) override { ++exited; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString title_;
};

// A section view with a 26-point header widget.
class HeaderSectionView : public QWCollectionSectionView {
    Q_OBJECT

public:
    explicit HeaderSectionView(QObject *parent = nullptr);
    void paint(QPainter &painter, const QRectF &rect) override;
};

// Sections of titles, stacked from the top of the content, laid out by one
// layout manager and shown with the two views above; it records what the
// collection view told it.
class TableCollection : public QWCollectionViewDataSource, public QWCollectionViewDelegate {
public:
    TableCollection(QList<QStringList> sections, QWSectionContentLayoutManager *layoutManager);

    // `sectionCount` sections of `perSection` titles "Item s-i".
    static QList<QStringList> makeSections(int sectionCount, int perSection);

    QList<QStringList> sections;
    QSet<qint64> collapsed;
    QWSectionContentLayoutManager *layoutManager;
    bool showHeaders = true;
    // Extra content below the last section.
    double bottomPadding = 0;
    bool answersLayoutManager = true;

    // What a reload selects.
    QList<QWSectionIndexSet> reloadSelection;
    int selectionNotices = 0;
    QList<int> keys;
    QList<int> swipes;
    QList<QWSectionIndexSet> menuRequests;
    int willDisplayItemCalls = 0;
    int drops = 0;
    int enters = 0;
    int concludes = 0;
    Qt::DropAction enterAnswer = Qt::CopyAction;
    // Whether a right click on an item gets a menu.
    bool givesMenu = false;

    qint64 collectionViewSectionCount(QWCollectionView *) override { return sections.size(); }
    qint64 collectionViewItemCount(QWCollectionView *, qint64 section) override;
    QVariant collectionViewSectionItemObject(QWCollectionView *, const QWSectionIndexSet &pair) override;
    QList<QWSectionIndexSet> collectionViewSelectionAfterReload(QWCollectionView *) override { return reloadSelection; }

    double collectionViewContentHeight(QWCollectionView *view) override;
    QRectF collectionViewSectionRect(QWCollectionView *view, qint64 section) override;
    QWSectionContentLayoutManager *collectionViewSectionLayoutManager(QWCollectionView *view, qint64) override;
    bool collectionViewSectionIsExpand(QWCollectionView *, qint64 section) override;
    QWCollectionSectionView *collectionViewWillDisplaySectionViewSectionIndex(
        QWCollectionView *view, QWCollectionSectionView *current, qint64 section) override;
    QWCollectionItemView *collectionViewWillDisplayItemViewIndexSet(
        QWCollectionView *view, QWCollectionItemView *current, const QWSectionIndexSet &pair) override;
    void collectionViewItemDidSelected(QWCollectionView *) override { ++selectionNotices; }
    QMenu *collectionViewMenu(QWCollectionView *, const QWSectionIndexSet &pair) override;
    void collectionViewKeyDown(QWCollectionView *, QKeyEvent *event) override;
    void collectionViewSwipeChange(QWCollectionView *, int type) override { swipes.append(type); }
    Qt::DropAction onCollectionViewDraggingEnter(QWCollectionView *, QDragEnterEvent *) override;
    bool onCollectionViewPerformDragOperation(QWCollectionView *, QDropEvent *) override;
    void onCollectionViewConcludeDragOperation(QWCollectionView *, QDropEvent *) override { ++concludes; }

private:
    void layOut(QWCollectionView *view);

    std::vector<QRectF> frames_;
};
