#include "LibraryWindowFixture.h"

#include "browser/QWSectionItemView.h"
#include "browserdata/QWViewSizeManager.h"
#include "sidebar/QWNode.h"
#include "sidebar/QWSideBarOutlineView.h"
#include "sidebar/SideBarModel.h"
#include "testsupport/TempHome.h"
#include "testsupport/XInput.h"

#include <QDir>
#include <QDrag>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QTimer>

namespace {

constexpr int kWaitMs = 20000;

QString writePdf(const QString &title)
{
    const QString path = testsupport::homePath() + QStringLiteral("/watched/") + title + QStringLiteral(".pdf");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("Sans"), 48));
    painter.drawText(QRect(0, 0, writer.width(), writer.height() / 2), Qt::AlignCenter, title);
    return path;
}

// The real window under a window manager, with documents dragged out of the
// document view by the real pointer onto rows of the library side bar.
class DocumentDragUnderWindowManager : public LibraryWindowTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the X display of scripts/xvfb-tests";
        LibraryWindowTest::SetUp();
        indexedDocument(writePdf(QStringLiteral("Letter")));
        indexedDocument(writePdf(QStringLiteral("Invoice")));
        ASSERT_TRUE(context().save());
        QWViewSizeManager::viewSizeManager().setItemScale(50);
        openPlaced();
        sideBar().selectNode(sideBar().documentsNode());
        ASSERT_TRUE(xinput::settled(controller->window()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return itemsInView() == 2; }, kWaitMs));
    }

    QPoint rowCentre(QWNode *node) const
    {
        QWSideBarOutlineView *view = controller->librarySideBar()->view();
        return view->viewport()->mapToGlobal(view->visualRect(sideBar().model()->indexForNode(node)).center());
    }
    // Where to press on the first document's picture to drag it, once its
    // thumbnail is drawn; a null point until then.
    QPoint firstPicture() const
    {
        auto *view = qobject_cast<QWSectionItemView *>(controller->collectionView()->itemViewWithIndexSet({0, 0}));
        if (!view || !view->itemData() || !view->itemData()->bLoadedResource())
            return {};
        return view->mapToGlobal(view->actualImageRect().center().toPoint());
    }
};

// A drag that ends on a side-bar row, refused there, leaves the document
// view listening: the select-all key selects every document afterwards. The
// locked SafeBox says why it keeps nothing.
TEST_F(DocumentDragUnderWindowManager, TheDocumentViewListensAgainAfterADropOnASideBarRow)
{
    struct Row {
        const char *name;
        QWNode *(SideBarDataSource::*node)() const;
        const char *notice;
    };
    for (const Row &row : {Row {"tags", &SideBarDataSource::tagsNode, nullptr},
             Row {"safebox", &SideBarDataSource::safeBoxNode,
                 "The SafeBox is not open. Open it first, then drop the documents on it again."}}) {
        SCOPED_TRACE(row.name);
        // The grid may be laid out anew once its pictures are drawn, moving
        // the picture from where a press aimed at it would land and begin
        // no drag.
        const QPoint picture = xinput::settledPoint([&] { return firstPicture(); }, kWaitMs);
        ASSERT_FALSE(picture.isNull()) << "the document's picture shows and stays in place";
        QSignalSpy moved(&sideBar(), &SideBarDataSource::moveDataToSafeBox);
        xinput::DragWatch watch;
        {
            // However the drag goes, it ends; timed from its start.
            QObject underWay;
            QTimer::singleShot(kWaitMs, &underWay, [] { QDrag::cancel(); });
            ASSERT_TRUE(xinput::drag(picture, rowCentre((sideBar().*row.node)()), 12));
        }
        ASSERT_TRUE(watch.seen()) << "the press began no drag of the document";
        // The row answered the drop, with its notice if any, before the drag
        // ended.
        const auto alert = [this] { return controller->window()->findChild<QMessageBox *>(); };
        if (row.notice) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return alert() && alert()->isVisible(); }, kWaitMs))
                << "the drop on the locked SafeBox said nothing";
            EXPECT_EQ(alert()->text(), QString::fromUtf8(row.notice));
            xinput::keepScreen(QStringLiteral(APP_GRAB_DIR), QStringLiteral("document-drag-safebox-locked"));
            alert()->accept();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !alert(); }, kWaitMs));
        } else {
            EXPECT_EQ(alert(), nullptr);
        }
        EXPECT_EQ(moved.count(), 0) << "documents went into a locked SafeBox";
        EXPECT_TRUE(controller->collectionView()->inputEnabled());
        controller->collectionView()->deselect();
        controller->collectionView()->setFocus();
        ASSERT_TRUE(xinput::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller->collectionView()->selectedIndexs().size() == 2; }, 5000));
        xinput::keepScreen(QStringLiteral(APP_GRAB_DIR), QStringLiteral("document-drag-") + QLatin1String(row.name));
        EXPECT_EQ(sideBar().selectedNode(), sideBar().documentsNode());
    }
}

} // namespace
