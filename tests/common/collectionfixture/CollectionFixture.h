#pragma once

#include "collectionfixture/TableCollection.h"

#include <QApplication>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>

// A shown collection view whose viewport is exactly the size asked for,
// over a table of titles laid out in 100-point squares under 26-point headers.
class CollectionFixture : public testing::Test {
protected:
    void SetUp() override
    {
        TitleItemView::alive = 0;
        TitleItemView::created = 0;
    }

    void TearDown() override
    {
        view.reset();
        flushDeletes();
    }

    void build(const QList<QStringList> &sections, QSize viewport = {500, 400})
    {
        table = std::make_unique<TableCollection>(sections, &layout);
        view = std::make_unique<QWCollectionView>();
        view->setFrameShape(QFrame::NoFrame);
        view->resize(viewport.width() + view->verticalScrollBar()->sizeHint().width(), viewport.height());
        view->show();
        view->setDataSource(table.get());
        view->setDelegate(table.get());
        view->reloadData();
    }

    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Every item view on screen sits where its pair's rectangle says.
    void expectViewsWhereTheirItemsAre()
    {
        for (const QWSectionIndexSet &pair : view->visibleItemIndexSets()) {
            const QWCollectionItemView *item = view->itemViewWithIndexSet(pair);
            ASSERT_NE(item, nullptr) << pair.description().toStdString();
            const QRectF expected = view->viewRectToWidget(view->itemRectWithSectionIndexSet(pair));
            EXPECT_EQ(item->geometry(), expected.toRect()) << pair.description().toStdString();
            EXPECT_TRUE(item->isVisible());
        }
    }

    SizedLayout layout {{100, 100}, 26};
    std::unique_ptr<TableCollection> table;
    std::unique_ptr<QWCollectionView> view;
};
