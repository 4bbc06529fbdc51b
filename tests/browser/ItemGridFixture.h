#pragma once

#include "ItemFixture.h"
#include "collectionfixture/TableCollection.h"

#include "browser/QWSectionItemView.h"
#include "browserdata/BrowserSettings.h"
#include "browserdata/QWViewSizeManager.h"
#include "database/DocumentEdits.h"
#include "testsupport/NoticeRecorder.h"

#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <memory>

// A grid of real item views over documents of a temporary library: one
// untitled section of `QWItemData` records, each with a stored thumbnail.
class ItemGridSource : public TableCollection {
public:
    ItemGridSource(QList<QWItemDataPtr> records, QWSectionContentLayoutManager *layout)
        : TableCollection({QStringList(records.size(), QString())}, layout)
        , records(std::move(records))
    {
        showHeaders = false;
    }

    QVariant collectionViewSectionItemObject(QWCollectionView *, const QWSectionIndexSet &pair) override
    {
        return pair.sectionIndex() == 0 && pair.itemIndex() >= 0 && pair.itemIndex() < records.size()
            ? QVariant::fromValue(records.at(pair.itemIndex()))
            : QVariant();
    }
    QWCollectionItemView *collectionViewWillDisplayItemViewIndexSet(
        QWCollectionView *view, QWCollectionItemView *current, const QWSectionIndexSet &pair) override
    {
        auto *item
            = current ? static_cast<QWSectionItemView *>(current) : view->dequeueReusableWithClass<QWSectionItemView>();
        item->setItemData(collectionViewSectionItemObject(view, pair).value<QWItemDataPtr>());
        item->setItemIndex(int(pair.itemIndex()));
        item->loadContent();
        return item;
    }

    QList<QWItemDataPtr> records;
};

using testsupport::NoticeRecorder;

class ItemGridTest : public ItemLibraryTest {
protected:
    void SetUp() override
    {
        ItemLibraryTest::SetUp();
        BrowserSettings::registerDefaults();
        showEveryIconPart();
        QWSectionItemView::resetHooks();
        QWSectionItemView::hooks().openFile = [this](const QString &path, const std::function<void()> &) {
            opened.append(path);
            return true;
        };
        QWSectionItemView::hooks().showAlert = [this](QWidget *, const QString &message) { alerts.append(message); };
        edits = std::make_unique<DocumentEdits>();
        // As the window wires them; the files' tags are written before the
        // test looks at them, and the grid's records follow a saved change
        // as the window's follower of the tag road has them follow.
        QWSectionItemView::hooks().editDocuments
            = [this](const std::vector<DBFileInfo *> &documents, const DocumentChange &change) {
                  const DocumentEditResult result = edits->apply(documents, change);
                  edits->waitForFileWrites();
                  if (result.changed)
                      reloadRecordsOf(documents);
                  return result;
              };
    }

    void TearDown() override
    {
        view.reset();
        source.reset();
        layout.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWSectionItemView::clearImageQueue();
        QWSectionItemView::resetHooks();
        edits.reset();
        QWViewSizeManager::resetForTesting();
        ItemLibraryTest::TearDown();
    }

    // A document whose thumbnail is already stored, so the loader only reads it.
    QWItemDataPtr thumbnailedItem(const QString &name)
    {
        QWItemDataPtr record = imageItem(name);
        QImage thumbnail(240, 160, QImage::Format_RGB32);
        thumbnail.fill(QColor(40, 90, 200));
        EXPECT_TRUE(thumbnail.save(record->thumbPath(), "PNG"));
        return record;
    }

    // Shows `count` documents in a grid and waits until their thumbnails are drawn.
    void build(int count, QSize viewport = {900, 600})
    {
        QList<QWItemDataPtr> records;
        for (int index = 0; index < count; ++index)
            records.append(thumbnailedItem(QStringLiteral("Document %1").arg(index)));
        show(records, viewport);
    }

    // Shows these documents in a grid and waits until their thumbnails are
    // drawn; the items take the view size manager's size unless given one
    // (a list's rows are as wide as the view).
    void show(const QList<QWItemDataPtr> &records, QSize viewport = {900, 600}, QSizeF itemSize = {})
    {
        const qsizetype count = records.size();
        mainContext().save();
        layout = std::make_unique<SizedLayout>(
            itemSize.isEmpty() ? QWViewSizeManager::viewSizeManager().itemSize() : itemSize, 0);
        source = std::make_unique<ItemGridSource>(records, layout.get());
        view = std::make_unique<QWCollectionView>();
        view->setFrameShape(QFrame::NoFrame);
        view->resize(viewport.width() + view->verticalScrollBar()->sizeHint().width(), viewport.height());
        view->show();
        view->setDataSource(source.get());
        view->setDelegate(source.get());
        view->reloadData();
        ASSERT_EQ(view->visibleItemViews().size(), count) << "every item on the first screen";
        dbtest::pumpUntil([&] {
            return std::all_of(
                records.cbegin(), records.cend(), [](const QWItemDataPtr &r) { return r->bLoadedResource(); });
        });
        paintAll();
    }

    // Draws every item once, so each knows where its parts went.
    void paintAll()
    {
        for (QWCollectionItemView *item : view->visibleItemViews()) {
            QImage canvas(item->size(), QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&canvas);
            static_cast<QWSectionItemView *>(item)->drawContent(painter);
        }
    }

    QWSectionItemView *item(int index) const
    {
        return static_cast<QWSectionItemView *>(view->itemViewWithIndexSet(QWSectionIndexSet(0, index)));
    }
    const QWItemDataPtr &record(int index) const { return source->records.at(index); }
    void reloadRecordsOf(const std::vector<DBFileInfo *> &documents) const
    {
        if (!source)
            return;
        for (const QWItemDataPtr &shown : source->records)
            if (std::find(documents.cbegin(), documents.cend(), shown->data().get()) != documents.cend())
                shown->reloadTagFromDBFileInfo();
    }

    // A point given in the item's own coordinates (y upward) as a widget one.
    static QPoint at(const QWSectionItemView *item, QPointF itemPoint)
    {
        return QPointF(itemPoint.x(), item->height() - itemPoint.y()).toPoint();
    }
    static QPoint centre(const QWSectionItemView *item, const QRectF &itemRect) { return at(item, itemRect.center()); }

    std::unique_ptr<DocumentEdits> edits;
    std::unique_ptr<SizedLayout> layout;
    std::unique_ptr<ItemGridSource> source;
    std::unique_ptr<QWCollectionView> view;
    QStringList opened;
    QStringList alerts;
};
