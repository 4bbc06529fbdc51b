// The window's edits of documents on real files: tags dropped on them reach
// the files through the program's own tag writer, and a watched document
// renamed in the inspector stays one document once its folder is synced.
#include "WindowPanelsFixture.h"

#include "app/AppMenuController.h"
#include "app/SubSideBarHookup.h"
#include "browser/ItemDragPayload.h"
#include "controls/MAAttachedWindow.h"
#include "database/DBHelper.h"
#include "database/DocumentEdits.h"
#include "indexfolder/QWIndexFolderSyncer.h"
#include "inspector/PropertyViewController.h"
#include "inspector/TagEditorViewController.h"
#include "inspector/TagPopoverWindow.h"
#include "metadata/FileMeta.h"
#include "platform/foundation/NotificationCenter.h"
#include "sidebar/SubSideBarDataSource.h"
#include "testsupport/NoticeRecorder.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>

#include <algorithm>
#include <chrono>

namespace {

bool writeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("%PDF-1.4\n") > 0;
}

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

// The library's documents that are not in the Trash, by path.
QStringList documentPaths()
{
    QStringList paths;
    for (const auto &object :
        DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"), RecordFilter {})) {
        const auto document = recordCast<DBFileInfo>(object);
        if (document && !document->isTrash())
            paths.append(document->path());
    }
    return sorted(paths);
}

QStringList recordTags(const DBFileInfo &document)
{
    QStringList names;
    for (const DBTag *tag : document.tags())
        names.append(tag->name());
    return sorted(names);
}

class WindowFilesTest : public WindowPanelsTest {
protected:
    QString fileOf(const char *title) const { return DBHelper::CombinFileAbsolutePath(records[title].get()); }
    QStringList fileTags(const char *title) const { return sorted(FileMeta::getUserTagsNoRestore(fileOf(title))); }

    // Drops the selected documents on a row of the second side bar, as a
    // drag from the document view does.
    bool dropSelectionOn(QWNode *row)
    {
        QMimeData dragged;
        dragged.setData(itemdrag::kResourceItemsType, "documents");
        SideBarDropRequest request;
        request.mimeData = &dragged;
        request.action = Qt::MoveAction;
        request.fromThisProcess = true;
        const bool accepted = subSideBar().acceptDrop(request, row, -1);
        controller->documentEdits().waitForFileWrites();
        QCoreApplication::processEvents();
        return accepted;
    }
    bool showRow(QWNode *row, const QStringList &titles)
    {
        subSideBar().selectNodes({row});
        return waitForShown(titles);
    }
    SubSideBarDataSource &subSideBar() const { return *controller->subSideBar()->dataSource(); }
    QWNode *tagRow(const QString &name) const
    {
        const auto &rows = subSideBar().tagsRoot()->children();
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const QWNodePtr &row) {
            const auto record = row->dataRecord<DBTag>();
            return record && record->name() == name;
        });
        return found != rows.end() ? found->get() : nullptr;
    }
};

TEST_F(WindowFilesTest, DocumentsDroppedOnATagOrUntaggedHaveTheirFilesRetagged)
{
    for (const char *title : {"t1", "t2", "t3"})
        records.insert(QString::fromLatin1(title),
            document(QString::fromLatin1(title), QStringLiteral("/Documents/%1.pdf").arg(QLatin1String(title))));
    auto old = tag(QStringLiteral("Old"));
    tag(QStringLiteral("Work"));
    records["t2"]->addTagsObject(old.get());
    ASSERT_TRUE(context().save());
    for (const char *title : {"t1", "t2", "t3"})
        ASSERT_TRUE(writeFile(fileOf(title))) << title;
    // A file system without user attributes keeps no tags in files.
    if (FileMeta::setUserTags({QStringLiteral("Old")}, fileOf("t2")))
        GTEST_SKIP() << "the test folder's file system keeps no user attributes";
    open();
    subSideBar().switchByNodeType(QWNodeTypeTags);
    QWNode *work = tagRow(QStringLiteral("Work"));
    ASSERT_NE(work, nullptr);

    // From the untagged documents onto "Work".
    ASSERT_TRUE(showRow(subSideBar().untagNode(), {"t1", "t3"})) << shownTitles().join(u',').toStdString();
    select({"t1", "t3"});
    ASSERT_TRUE(dropSelectionOn(work));
    EXPECT_EQ(recordTags(*records["t1"]), QStringList {"Work"});
    EXPECT_EQ(recordTags(*records["t3"]), QStringList {"Work"});
    EXPECT_EQ(fileTags("t1"), QStringList {"Work"});
    EXPECT_EQ(fileTags("t3"), QStringList {"Work"});
    EXPECT_EQ(fileTags("t2"), QStringList {"Old"}) << "a document not dragged is left alone";

    // From "Work" onto "Untagged": every tag comes off.
    ASSERT_TRUE(showRow(work, {"t1", "t3"})) << shownTitles().join(u',').toStdString();
    select({"t3"});
    ASSERT_TRUE(dropSelectionOn(subSideBar().untagNode()));
    EXPECT_TRUE(recordTags(*records["t3"]).isEmpty());
    EXPECT_TRUE(fileTags("t3").isEmpty()) << fileTags("t3").join(u',').toStdString();
    EXPECT_EQ(fileTags("t1"), QStringList {"Work"});
}

// Renamed in the inspector, a document of a watched folder moves its file;
// the watch then reports the folder changed, and its sync must find the
// document it already knows under the new name rather than a new one.
// A watched folder's sync shows the documents again, but not while a tag
// pop-over is open over one of them.
TEST_F(WindowFilesTest, ASyncShowsTheDocumentsAgainOnlyWhileNoTagPopoverIsOpen)
{
    openWith({"a"});
    showNode(sideBar().documentsNode());
    ASSERT_TRUE(waitForShown({"a"}));
    const auto syncEndsWithTagPopover = [&](bool popoverOpen) {
        QPointer<MAAttachedWindow> popover;
        if (popoverOpen)
            popover = tagpopover::attach(new TagEditorViewController(false), QPointF(200, 200));
        QSignalSpy shown(controller.get(), &MainWindowController::nodeDocumentsShown);
        platform::NotificationCenter::defaultCenter().post(IndexFolderSyncFinished);
        platform::dispatch::drainMainQueue();
        QCoreApplication::processEvents();
        delete popover.data();
        return !shown.isEmpty();
    };
    EXPECT_FALSE(syncEndsWithTagPopover(true)) << "shown again under the open pop-over";
    EXPECT_TRUE(syncEndsWithTagPopover(false));
}

TEST_F(WindowFilesTest, AWatchedDocumentRenamedInTheInspectorStaysOneDocument)
{
    using namespace std::chrono_literals;
    const QString watched = testsupport::homePath() + QStringLiteral("/Watched");
    ASSERT_TRUE(writeFile(watched + QStringLiteral("/a.pdf")));
    QWIndexFolderSyncer::setIdleLookInterval(50ms);
    open();
    testsupport::NoticeRecorder synced(IndexFolderSyncFinished);
    // As the Add Folder command asks: the side bar watches the folder and syncs it.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("AddIndexFolder"),
        QVariantMap {{QStringLiteral("Path"), watched}, {QStringLiteral("Type"), QStringLiteral("Folder")},
            {QStringLiteral("Title"), QStringLiteral("Watched")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !synced.objects.isEmpty(); }, 30000)) << "the first sync never ended";
    ASSERT_EQ(documentPaths(), QStringList {watched + QStringLiteral("/a.pdf")});
    showNode(sideBar().documentsNode());
    ASSERT_TRUE(waitForShown({"a"})) << shownTitles().join(u',').toStdString();

    select({"a"});
    const qsizetype syncsBefore = synced.objects.size();
    PropertyViewController *inspector = controller->propertyViewController();
    inspector->delegate()->onTitleChange(inspector, QStringLiteral("c"));
    const QString renamed = watched + QStringLiteral("/c.pdf");
    ASSERT_TRUE(QFileInfo::exists(renamed));
    EXPECT_TRUE(QTest::qWaitFor([&] { return synced.objects.size() > syncsBefore; }, 30000))
        << "the watch never reported the rename";
    platform::dispatch::drainMainQueue();
    QCoreApplication::processEvents();

    EXPECT_EQ(documentPaths(), QStringList {renamed});
    showNode(sideBar().documentsNode());
    EXPECT_TRUE(waitForShown({"c"})) << shownTitles().join(u',').toStdString();
}

} // namespace
