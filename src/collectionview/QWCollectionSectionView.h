#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>

class QPainter;
class QWidget;
class QWCollectionItemView;
class QWCollectionView;
class QWSectionContentLayoutManager;

// Base of every view the collection view shows for a section. It is no widget:
// it keeps its frame (view coordinates) and the list of its item views, and
// only its header is a widget, pinned to the top of the visible part of the
// section. The collection view paints its background.
class QWCollectionSectionView : public QObject {
    Q_OBJECT

public:
    explicit QWCollectionSectionView(QObject *parent = nullptr);
    ~QWCollectionSectionView() override;

    void setupCollectionView(QWCollectionView *view) { collectionView_ = view; }
    QWCollectionView *collectionView() const { return collectionView_; }
    QWSectionContentLayoutManager *layoutManager() const { return layoutManager_; }
    void setLayoutManager(QWSectionContentLayoutManager *manager) { layoutManager_ = manager; }
    bool selected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }
    bool fixedHeaderView() const { return fixedHeaderView_; }
    void setFixedHeaderView(bool fixed) { fixedHeaderView_ = fixed; }

    QRectF frame() const { return frame_; }
    virtual void setFrame(const QRectF &frame);

    // The header widget, owned by the section view.
    QWidget *headerView() const { return headerView_; }
    void setHeaderView(QWidget *header);
    // Where the header sits, in the section's coordinates.
    QPointF headerOrigin() const { return headerOrigin_; }
    void setHeaderOrigin(const QPointF &origin);
    void trackHeaderViewWithVisibleRect(const QRectF &track);

    // The item views only, never the header.
    const QList<QWCollectionItemView *> &subviews() const { return itemViews_; }
    // Adds below every other item view, so the header stays above the items.
    void addSubview(QWCollectionItemView *item);
    // Whether the collection view shows it.
    bool isAttached() const { return attached_; }
    void setAttached(bool attached);
    // Takes its item views out first, then leaves the collection view.
    void removeFromSuperview();

    // Draws the section's background into `rect` (widget coordinates).
    virtual void paint(QPainter &painter, const QRectF &rect);

private:
    friend class QWCollectionItemView;
    void removeSubview(QWCollectionItemView *item);
    void placeHeader();

    QPointer<QWCollectionView> collectionView_;
    QWSectionContentLayoutManager *layoutManager_ = nullptr;
    QPointer<QWidget> headerView_;
    QList<QWCollectionItemView *> itemViews_;
    QRectF frame_;
    QPointF headerOrigin_;
    bool selected_ = false;
    bool fixedHeaderView_ = false;
    bool attached_ = false;
};

// A section without header that draws nothing.
class QWNotTitleSectionView : public QWCollectionSectionView {
    Q_OBJECT

public:
    using QWCollectionSectionView::QWCollectionSectionView;
    void paint(QPainter &, const QRectF &) override { }
};
