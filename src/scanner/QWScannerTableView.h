#pragma once

#include "scanner/QWCGImageStoreObj.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QTableView>

// The pages of a scanner window as rows of a one-column table: the number
// shown (from 1) and the thumbnail.
class QWScannerPagesModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 200;

    explicit QWScannerPagesModel(const QList<QWPage> *pages, QObject *parent = nullptr)
        : QAbstractListModel(parent)
        , pages_(pages)
    {
    }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Tells the views that the rows changed (pages added, removed or redrawn).
    void reload();

private:
    const QList<QWPage> *pages_;
};

// Draws one page row: the thumbnail centred with a soft shadow, or a light
// grey rectangle while there is none, and the page's number beneath.
class QWScannerTableViewCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The thumbnail column. Delete removes the selected page; a page dragged out
// of the window is removed too.
class QWScannerTableView : public QTableView {
    Q_OBJECT
public:
    static const QString kDragType;

    explicit QWScannerTableView(QWidget *parent = nullptr);
    int dragRowIndex() const { return dragRowIndex_; }
    // What a drag that ended at `globalPoint` does: whether it removes the row.
    bool endsOutsideWindow(const QPoint &globalPoint) const;

signals:
    void deleteRow(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int dragRowIndex_ = -1;
};
