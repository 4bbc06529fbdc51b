#pragma once

#include "RoadFixture.h"

#include "app/AppMenuController.h"
#include "app/LibrarySideBarHookup.h"
#include "app/MainWindowController.h"
#include "app/SubSideBarHookup.h"
#include "browserdata/QWDataSourceSortManager.h"
#include "collectionview/QWCollectionView.h"
#include "database/QWCoreDataAction.h"
#include "import/QWFileImportQueue.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SubSideBarDataSource.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The real main window over a library in the test's HOME. A test seeds the
// library first, then opens the window, which waits for the side bar's first
// load and the restoration of the last run, as the program does at start.
class LibraryWindowTest : public RoadTest {
protected:
    void SetUp() override
    {
        RoadTest::SetUp();
        QWThemeManager::themeManager().updateThemeByName(QStringLiteral("dark"));
    }
    void TearDown() override
    {
        close();
        QWCoreDataAction::cleanUp();
        RoadTest::TearDown();
    }

    MainWindowController &open()
    {
        menus = new AppMenuController;
        controller = std::make_unique<MainWindowController>(menus);
        controller->window()->resize(1000, 700);
        controller->window()->show();
        QSignalSpy restored(controller.get(), &MainWindowController::restoredLastState);
        QSignalSpy shown(controller.get(), &MainWindowController::nodeDocumentsShown);
        if (!controller->isRestored()) {
            EXPECT_TRUE(restored.wait(10000)) << "the window never restored the last run";
        }
        // The restored selection is painted before its documents fill the view.
        if (controller->hasDocumentsToShow()) {
            EXPECT_TRUE(shown.wait(10000)) << "the restored selection's documents never showed";
        }
        return *controller;
    }
    // The window opened at one place on the screen and asked for the focus;
    // the caller waits for the window manager as far as its test needs.
    MainWindowController &openPlaced()
    {
        open();
        controller->window()->move(40, 40);
        controller->window()->activateWindow();
        return *controller;
    }
    void close()
    {
        if (!controller)
            return;
        controller->fileImportQueue().waitUntilAllOperationsAreFinished();
        platform::dispatch::drainMainQueue();
        controller.reset();
    }
    // Quits as the program does and starts again with the settings read
    // back from disk.
    MainWindowController &restart()
    {
        controller->onApplicationWillExit();
        close();
        EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().synchronize());
        platform::UserDefaults::resetStandardUserDefaults();
        AppDefaults::registerApplicationDefaults();
        // The sort settings too are read again, as a new process reads them.
        QWDataSourceSortManager::resetForTesting();
        return open();
    }

    SideBarDataSource &sideBar() const { return *controller->librarySideBar()->dataSource(); }

    // The titles of the documents the document view shows, sorted.
    QStringList shownTitles() const
    {
        QStringList titles;
        for (const QWSectionDataPtr &section : controller->documentSections().sections())
            for (const QVariant &data : section->datas())
                if (const QWItemDataPtr item = data.value<QWItemDataPtr>())
                    titles.append(item->data()->title());
        titles.sort();
        return titles;
    }
    // The items the document view lays out, over all its sections.
    qint64 itemsInView() const
    {
        qint64 count = 0;
        for (qsizetype section = 0; section < controller->documentSections().sections().size(); ++section)
            count += controller->collectionView()->itemCountWithSectionIndex(section);
        return count;
    }

    // The items of a menu as a person reads them: the title without its
    // indent, "(off)" after one that cannot be chosen, "-" for a separator.
    static QStringList menuChoices(const QMenu &menu)
    {
        QStringList choices;
        for (const QAction *item : menu.actions())
            choices.append(item->isSeparator() ? QStringLiteral("-")
                                               : item->text().trimmed() + (item->isEnabled() ? "" : " (off)"));
        return choices;
    }

    // Waits until the second side bar has read its trees.
    bool waitForSecondSideBar() const
    {
        return QTest::qWaitFor([this] { return controller->subSideBar()->dataSource()->isDataLoaded(); }, 10000);
    }

    // A collection holding the folder "Garden", which holds the document
    // of that title, and a smart folder beside them; saved.
    std::shared_ptr<DBFileInfo> documentInACollection(const QString &title)
    {
        auto projects = folder(QStringLiteral("Projects"));
        projects->setType(DBNode::Collection);
        auto garden = folder(QStringLiteral("Garden"), projects.get());
        folder(QStringLiteral("Recent"))->setType(DBNode::SmartFolder);
        auto filed = document(title);
        filed->setNode(garden.get());
        EXPECT_TRUE(context().save());
        return filed;
    }

    static void favorite(const platform::objectstore::ManagedObjectPtr &record, int dataType)
    {
        auto stored = insert<DBFavorite>("DBFavorite");
        stored->setDataType(dataType);
        stored->setDataURI(record->objectID().uriRepresentation().toString());
    }

    // The window's menus; they live as long as the window.
    AppMenuController *menus = nullptr;
    std::unique_ptr<MainWindowController> controller;
};
