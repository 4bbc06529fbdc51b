// What the user chose of the main window's view lasts through what happens
// around it: a search typed and cleared, a theme switched, a file saved over
// outside the program.
#include "WindowPanelsFixture.h"

#include "app/WindowToolBar.h"
#include "browserdata/BrowserSettings.h"
#include "database/DBHelper.h"
#include "documents/NodeViewMemory.h"
#include "search/MainWindowSearch.h"
#include "sidebar/SubSideBarDataSource.h"
#include "theme/QWThemeManager.h"

#include <QFile>

#include <functional>

namespace {

class WindowViewChoicesTest : public WindowPanelsTest {
protected:
    void showDocuments(const QStringList &titles)
    {
        showNode(sideBar().documentsNode());
        ASSERT_TRUE(waitForShown(titles));
    }
    static QWViewSizeManager &sizes() { return QWViewSizeManager::viewSizeManager(); }
};

// Documents left once (so that the window remembers its view), shown again,
// then put in a list grouped by size: a search typed and cleared gives the
// list back as it was chosen.
TEST_F(WindowViewChoicesTest, ClearingASearchShowsDocumentsInTheViewChosen)
{
    openWith({"alpha", "beta"});
    showDocuments({"alpha", "beta"});
    sizes().setDisplayMode(QWViewSizeManager::kDisplayModeIcon);
    showNode(sideBar().trashNode());
    ASSERT_TRUE(waitForShown({}));
    showDocuments({"alpha", "beta"});
    sizes().setDisplayMode(QWViewSizeManager::kDisplayModeList);
    controller->toolBar()->onGroupButtonsClick({{QStringLiteral("Tag"), int(QWGroupSortTypeSize)}});

    SearchRun &search = controller->search()->run();
    search.onSearchTextEditorDidChange({{SearchValue::Text, QStringLiteral("alpha")}});
    ASSERT_TRUE(waitForShown({"alpha"}));
    search.onSearchTextEditorDidChange({});
    ASSERT_TRUE(waitForShown({"alpha", "beta"}));
    EXPECT_EQ(sizes().displayMode(), QWViewSizeManager::kDisplayModeList);
    EXPECT_EQ(NodeViewMemory::currentSortInfo().value(QStringLiteral("GroupType")).toInt(), int(QWGroupSortTypeSize));
    ASSERT_FALSE(controller->documentSections().sections().isEmpty());
    EXPECT_TRUE(controller->documentSections().sections().first()->title().startsWith(QStringLiteral("From ")));
}

// The theme changes the looks, not what is chosen: in the library's
// documents as under a tag of the second side bar.
TEST_F(WindowViewChoicesTest, SwitchingTheThemeKeepsTheSelection)
{
    auto red = tag(QStringLiteral("red"));
    for (const char *title : {"one", "two", "three"})
        records.insert(QString::fromLatin1(title), document(QString::fromLatin1(title)));
    records["one"]->addTagsObject(red.get());
    records["two"]->addTagsObject(red.get());
    ASSERT_TRUE(context().save());
    open();
    SubSideBarDataSource &second = *controller->subSideBar()->dataSource();
    ASSERT_TRUE(waitForSecondSideBar());
    const QString redRow = red->objectID().uriRepresentation().toString();
    const struct {
        const char *name;
        std::function<void()> show;
        QStringList shown;
    } cases[] = {
        {"Documents", [&] { showNode(sideBar().documentsNode()); }, {"one", "three", "two"}},
        {"a tag",
            [&] {
                showNode(sideBar().tagsNode());
                second.selectNodes({second.foundNodeByURI(second.tagsRoot(), redRow)});
            },
            {"one", "two"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        ASSERT_TRUE(waitForShown(c.shown));
        select({"one", "two"});
        ASSERT_EQ(selectedTitles().size(), 2);
        for (const char *theme : {"light", "dark"}) {
            SCOPED_TRACE(theme);
            QWThemeManager::themeManager().updateThemeByName(QString::fromLatin1(theme));
            platform::dispatch::drainMainQueue();
            QCoreApplication::processEvents();
            QStringList selected = selectedTitles();
            selected.sort();
            EXPECT_EQ(selected, (QStringList {"one", "two"}));
        }
    }
}

// A file saved over by another program shows its new size in its row of the
// list without being shown alone in the inspector.
TEST_F(WindowViewChoicesTest, TheListFollowsAFileChangedOutside)
{
    openWith({"Edited"});
    showDocuments({"Edited"});
    sizes().setDisplayMode(QWViewSizeManager::kDisplayModeIcon);
    const QString path = DBHelper::CombinFileAbsolutePath(records["Edited"].get());
    QFile file(path);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3072, 'x'));
    file.close();
    sizes().setDisplayMode(QWViewSizeManager::kDisplayModeList);
    ASSERT_TRUE(QTest::qWaitFor([&] { return records["Edited"]->metadata()->fileSize() == 3072; }, 10000))
        << "the record kept the size it had";
    const auto pair = pairOf(QStringLiteral("Edited"));
    ASSERT_TRUE(pair);
    const QWItemDataPtr item = controller->documentSections()
                                   .sections()
                                   .at(pair->sectionIndex())
                                   ->datas()
                                   .at(pair->itemIndex())
                                   .value<QWItemDataPtr>();
    ASSERT_TRUE(item);
    EXPECT_TRUE(QTest::qWaitFor([&] { return item->fileSize() == 3072; }, 10000)) << "the row kept the size it had";
}

} // namespace
