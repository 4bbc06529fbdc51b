#include "SubSideBarFixture.h"

#include "platform/foundation/Bundle.h"
#include "sidebar/QWSideBarOutlineView.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeManager.h"

#include <QDir>

namespace {

using namespace sbtest;

// Answers the view's row heights and dresses its cells as the window does.
struct RowHeights : SubSideBarRowHeights {
    void outlineViewWillDisplayCell(
        QWSideBarOutlineView *, SideBarCellContent &content, QWNode *node, bool selected) override
    {
        source->dressCell(content, node, selected);
    }
};

// Both trees drawn in both generated themes at pixel ratios 1 and 2, kept
// under the build's grab folder for a person to look at.
class SubSideBarGrabTest : public SubSideBarFixture {
protected:
    void SetUp() override
    {
        SubSideBarFixture::SetUp();
        previousResources = platform::Bundle::mainBundle().resourcePath();
        platform::Bundle::mainBundle().setResourcePath(QStringLiteral(SIDEBAR_RESOURCE_DIR));
    }

    void TearDown() override
    {
        view.reset();
        QWThemeManager::themeManager().resetForTesting();
        platform::Bundle::mainBundle().setResourcePath(previousResources);
        SubSideBarFixture::TearDown();
    }

    QImage grab(const QString &name, qreal ratio)
    {
        QImage image(view->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        view->render(&image);
        QDir().mkpath(QStringLiteral(SIDEBAR_GRAB_DIR));
        image.save(QStringLiteral(SIDEBAR_GRAB_DIR "/%1-%2x.png").arg(name).arg(ratio));
        return image;
    }

    QColor colourInRow(const QImage &image, QWNode *node) const
    {
        const QRect row = view->visualRect(sub->model()->indexForNode(node));
        const qreal ratio = image.devicePixelRatio();
        return image.pixelColor(int((row.right() - 4) * ratio), int(row.center().y() * ratio));
    }

    QString previousResources;
    std::unique_ptr<QWSideBarOutlineView> view;
    RowHeights heights;
};

TEST_F(SubSideBarGrabTest, BothTreesInBothThemes)
{
    auto red = storedTag(QStringLiteral("red"));
    storedTag(QStringLiteral("Invoices"));
    storedGroup(QStringLiteral("Colours"), {red});
    auto collection = storedNode(QStringLiteral("Projects"), DBNode::Collection);
    storedChild(QStringLiteral("Garden"), DBNode::Folder, collection);
    storedNode(QStringLiteral("Receipts"), DBNode::Folder);
    storedNode(QStringLiteral("Recent PDFs"), DBNode::SmartFolder);
    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        loadSub();
        view = std::make_unique<QWSideBarOutlineView>();
        view->resize(220, 260);
        heights.source = sub.get();
        view->setSideBarDelegate(&heights);
        view->setModel(sub->model());
        view->setSelectionModel(sub->selectionModel());
        view->setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("LSubSideBarView")));
        QObject::connect(sub.get(), &SubSideBarDataSource::expandRequested, view.get(), &QTreeView::expand);
        for (const int tree : {int(QWNodeTypeCollections), int(QWNodeTypeTags)}) {
            sub->switchByNodeType(tree);
            view->expandAll();
            QWNode *chosen = subNode(tree == QWNodeTypeTags ? QStringLiteral("red") : QStringLiteral("Garden"));
            sub->selectNode(chosen);
            QWNode *other = subNode(tree == QWNodeTypeTags ? QStringLiteral("Invoices") : QStringLiteral("Receipts"));
            const QString name
                = QStringLiteral("subsidebar-%1-%2")
                      .arg(tree == QWNodeTypeTags ? QStringLiteral("tags") : QStringLiteral("collections"), theme);
            for (qreal ratio : {1.0, 2.0}) {
                SCOPED_TRACE(name.toStdString() + " " + std::to_string(ratio));
                const QImage image = grab(name, ratio);
                EXPECT_NE(colourInRow(image, chosen), colourInRow(image, other)) << "the chosen row is marked";
                EXPECT_EQ(view->visualRect(sub->model()->indexForNode(sub->rootNode()->childAt(0))).height(),
                    int(SubSideBarDataSource::kFirstRowHeight));
            }
        }
        view.reset();
        sub.reset();
    }
}

} // namespace
