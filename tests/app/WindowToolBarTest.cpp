/*
 * Tests of the tool bar above the document grid. WindowToolBarTest seeds two PDFs and a text file,
 * shows the Documents node, and reads the grouping buttons through the parallel buttons() and
 * datas() lists, where each entry's "Tag" is a grouping type. The tests check that the lit
 * grouping holds across nodes and a restart, that the bar cross-fades when a tile's documents
 * open, and that the navigation buttons keep their theme class and whole title in both themes at
 * pixel ratios 1 and 2. Tool bar grabs are saved under APP_GRAB_DIR.
 */
#include "WindowPanelsFixture.h"

#include "app/BoardTiles.h"
#include "browserdata/QWDataSourceSortManager.h"
#include "controls/QWButtonGroups.h"
#include "controls/QWHorizontalStretchButton.h"
#include "controls/QWThemeImageButton.h"
#include "import/QWFileFormatManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeManager.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QTest>

#include <optional>

namespace {

// The tool bar over the documents: the grouping buttons, Back and the
// library button, on a library of two PDFs and a text file.
class WindowToolBarTest : public WindowPanelsTest {
protected:
    void openSeeded()
    {
        records.insert(QStringLiteral("report"), document(QStringLiteral("report")));
        // The txt extension gives the text file a kind of its own, so grouping by kind yields two
        // sections.
        records["report"]->setPathExtension(QStringLiteral("txt"));
        openWith({"alpha", "beta"});
        showDocuments();
    }
    void showDocuments()
    {
        showNode(sideBar().documentsNode());
        ASSERT_TRUE(waitForShown({"alpha", "beta", "report"})) << shownTitles().join(u',').toStdString();
    }
    QWButtonGroups &groups() const
    {
        return *controller->window()->findChild<QWButtonGroups *>(QStringLiteral("btnGroupButtons"));
    }
    QWHorizontalStretchButton *button(const char *name) const
    {
        return controller->window()->findChild<QWHorizontalStretchButton *>(QString::fromLatin1(name));
    }
    // The tag of the lit grouping button; none when no button is lit.
    std::optional<int> litGrouping() const
    {
        // Returns the tag of the first highlighted button. An index beyond datas() yields an empty
        // map and so a tag of 0.
        for (size_t i = 0; i < groups().buttons().size(); ++i)
            if (groups().buttons()[i]->isHightlight())
                return groups().datas().value(int(i)).toMap().value(QStringLiteral("Tag")).toInt();
        return std::nullopt;
    }
    void clickGrouping(int tag)
    {
        // Clicks every button carrying the tag; if no button carries it, nothing is clicked.
        for (size_t i = 0; i < groups().buttons().size(); ++i)
            if (groups().datas().value(int(i)).toMap().value(QStringLiteral("Tag")).toInt() == tag)
                QTest::mouseClick(groups().buttons()[i], Qt::LeftButton, {}, groups().buttons()[i]->rect().center());
    }
    qsizetype sections() const { return controller->documentSections().sections().size(); }
};

// Grouping tags carried by the buttons' entries: 1 by title, 5 by kind, and 2 by tags, which no
// button stands for.
constexpr int kByTitle = 1;
constexpr int kByKind = 5;
constexpr int kByTags = 2;

TEST_F(WindowToolBarTest, TheLitGroupingIsTheOneShownHereOnAnotherNodeAndAfterARestart)
{
    openSeeded();
    ASSERT_EQ(QWDataSourceSortManager::shareDataSourceSortManager().groupSortType(), kByTitle);
    EXPECT_EQ(litGrouping(), kByTitle) << "lit from the start";
    // Grouped by title, the three documents make three sections.
    EXPECT_EQ(sections(), 3);

    clickGrouping(kByKind);
    EXPECT_EQ(litGrouping(), kByKind);
    EXPECT_EQ(sections(), 2) << "the PDFs and the text file";
    showNode(sideBar().recentNode());
    showNode(sideBar().collectionsNode());
    EXPECT_EQ(litGrouping(), kByKind);
    showDocuments();
    EXPECT_EQ(litGrouping(), kByKind);
    EXPECT_EQ(sections(), 2) << "back on the node, grouped as the lit button says";

    // After the restart the kind grouping must come back, both lit and applied.
    restart();
    showDocuments();
    EXPECT_EQ(litGrouping(), kByKind);
    EXPECT_EQ(sections(), 2);
    clickGrouping(kByTitle);
    EXPECT_EQ(sections(), 3) << "a click on another button regroups";
    // A grouping that no button stands for lights none.
    QWDataSourceSortManager::shareDataSourceSortManager().setGroupSortType(kByTags);
    EXPECT_EQ(litGrouping(), std::nullopt);
}

// A tile's documents fade the bar over without holding the interface
// thread: Back, the grouping buttons and the view button come in clear and
// grow whole while the library button and the centre title fade and are
// then hidden. A node shown meanwhile keeps the bar it shows.
TEST_F(WindowToolBarTest, ATilesDocumentsFadeTheBarOver)
{
    openSeeded();
    // Flagged with the side bar closed shows the centre title and the library button, while Back
    // and the grouping buttons stay hidden.
    showNode(sideBar().flaggedNode());
    controller->setBLeftSideBarExpand(false);
    QWidget *title = controller->labCenterTitle();
    QWidget *library = button("btnLibraryNav");
    QWidget *back = button("btnBack");
    auto *viewMode = controller->window()->findChild<QWidget *>(QStringLiteral("btnViewMode"));
    ASSERT_TRUE(title && library && back && viewMode);
    ASSERT_TRUE(title->isVisible() && library->isVisible());
    ASSERT_FALSE(back->isVisible() || groups().isVisible());
    // A widget with no opacity effect counts as fully opaque, 1.0.
    const auto opacity = [](QWidget *widget) {
        const auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };

    // Entering the tile's documents shows Back and the grouping buttons at once, but at opacity 0,
    // to fade in.
    controller->boardTiles()->enterSubLayerSetting();
    for (QWidget *arriving : {back, static_cast<QWidget *>(&groups())}) {
        EXPECT_TRUE(arriving->isVisible()) << arriving->objectName().toStdString();
        EXPECT_EQ(opacity(arriving), 0.0) << arriving->objectName().toStdString();
    }
    EXPECT_TRUE(title->isVisible() && library->isVisible()) << "they fade before they go";
    ASSERT_TRUE(QTest::qWaitFor([&] { return title->isHidden() && library->isHidden(); }, 10000));
    // Each effect is removed once its fade ends.
    for (QWidget *widget : {back, static_cast<QWidget *>(&groups()), viewMode, title, library})
        EXPECT_EQ(widget->graphicsEffect(), nullptr) << widget->objectName().toStdString();
    EXPECT_TRUE(back->isVisible() && groups().isVisible() && viewMode->isVisible());

    controller->boardTiles()->back();
    ASSERT_TRUE(title->isVisible());
    controller->boardTiles()->enterSubLayerSetting();
    showNode(sideBar().trashNode());
    // Showing another node while the fade is running drops the effect and keeps that node's own
    // bar.
    EXPECT_EQ(title->graphicsEffect(), nullptr) << "the fade stopped where it was";
    EXPECT_TRUE(title->isVisible());
    EXPECT_FALSE(back->isVisible());
}

// Drawn at both pixel ratios in each theme, a live switch between them
// included: each button wears the theme in force and shows its whole title.
TEST_F(WindowToolBarTest, BackAndTheLibraryButtonShowTheirWholeTitlesInBothThemes)
{
    openSeeded();
    // The text file's kind tile opens: Back leads to the tiles again.
    const int textKind = QWFileFormatManager::fileFormatManager().kindIDByExtenstion(QStringLiteral("txt"));
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("SectionFileTypeViewClick"), QVariantMap {{QStringLiteral("ID"), textKind}});
    QWHorizontalStretchButton *back = button("btnBack");
    QWHorizontalStretchButton *library = button("btnLibraryNav");
    ASSERT_TRUE(back && library);
    EXPECT_TRUE(back->isVisible());
    // Back fades in: it is looked at once it is whole.
    ASSERT_TRUE(QTest::qWaitFor([&] { return back->graphicsEffect() == nullptr; }, 10000));
    const struct {
        QWHorizontalStretchButton *button;
        const char *themeClass;
    } buttons[] = {{back, "BackNavButton"}, {library, "LibraryNavButton"}};
    QDir().mkpath(QStringLiteral(APP_GRAB_DIR));
    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE((theme + QString::number(ratio)).toStdString());
            for (const auto &each : buttons) {
                EXPECT_EQ(each.button->themeClass(), QWThemeClass::themeClassWithName(QLatin1String(each.themeClass)));
                // The image is sized in device pixels and tagged with the ratio, so render draws
                // at logical size; for example, an 80 by 24 button at ratio 2 gives 160 by 48.
                QImage image(each.button->size() * ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::transparent);
                each.button->render(&image);
                // A shown title equal to the full title means the button did not shorten it.
                EXPECT_EQ(each.button->shownTitle(), each.button->title()) << each.themeClass;
            }
            for (size_t i = 0; i < groups().buttons().size(); ++i)
                EXPECT_EQ(groups().buttons()[i]->themeClass(),
                    QWThemeClass::themeClassWithName(QStringLiteral("ButtonGroupsItem")));
            const auto *add = controller->window()->findChild<QWThemeImageButton *>(QStringLiteral("addButton"));
            ASSERT_TRUE(add);
            EXPECT_EQ(add->themeClass(), QWThemeClass::themeClassWithName(QStringLiteral("BottomAddButton")));
            QWidget &bar = *controller->centerViewToolBar();
            QImage grab(bar.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            grab.setDevicePixelRatio(ratio);
            bar.render(&grab);
            // Each grab is saved under the theme and ratio in its name, such as
            // tool-bar-back-dark-2x.png.
            EXPECT_TRUE(grab.save(QStringLiteral(APP_GRAB_DIR "/tool-bar-back-%1-%2x.png").arg(theme).arg(ratio)));
        }
    }
}

} // namespace
