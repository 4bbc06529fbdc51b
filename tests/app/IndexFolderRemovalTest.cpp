// Removing one watched folder, from its row or from the preferences, takes
// that folder away and nothing else: the other folders keep their rows in
// sight, the selection stays where its row still is, and the documents shown
// lose the removed folder's.
#include "WindowPanelsFixture.h"

#include "dialogs/DocumentSourceRemoval.h"
#include "dialogs/DocumentSources.h"
#include "indexfolder/QWIndexFolderSyncer.h"
#include "platform/foundation/NotificationCenter.h"
#include "testsupport/NoticeRecorder.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>

#include <chrono>

namespace {

class IndexFolderRemovalTest : public WindowPanelsTest {
protected:
    void SetUp() override
    {
        WindowPanelsTest::SetUp();
        QWIndexFolderSyncer::setIdleLookInterval(std::chrono::milliseconds(50));
    }

    // A watched folder holding one document of that title, added as the Add
    // Folder command adds it and synced.
    QString addFolder(const QString &title)
    {
        const QString path = testsupport::homePath() + QLatin1Char('/') + title;
        QDir().mkpath(path);
        QFile file(path + QLatin1Char('/') + title + QStringLiteral(".pdf"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("%PDF-1.4\n") > 0);
        file.close();
        const qsizetype before = synced.objects.size();
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("AddIndexFolder"),
            QVariantMap {{QStringLiteral("Path"), path}, {QStringLiteral("Type"), QStringLiteral("Folder")},
                {QStringLiteral("Title"), title}});
        EXPECT_TRUE(QTest::qWaitFor([&] { return synced.objects.size() > before; }, 30000))
            << "the first sync of " << title.toStdString() << " never ended";
        return path;
    }
    // As the remove sheet of the row and the preferences' Source pane do.
    static void removeFolder(const QString &path)
    {
        DocumentSourceRemoval::remove(path);
        documentsources::postRemoveIndexFolder(path);
    }
    QWNode *row(const QString &title) const
    {
        for (const QWNodePtr &child : sideBar().indexFolderNode()->children())
            if (child->title() == title)
                return child.get();
        return nullptr;
    }
    // The row is drawn where the user can click it: its section is unfolded.
    bool inSight(QWNode *node) const
    {
        const QWSideBarOutlineView *view = controller->librarySideBar()->view();
        const QModelIndex index = sideBar().model()->indexForNode(node);
        return index.isValid() && !view->visualRect(index).isEmpty();
    }

    testsupport::NoticeRecorder synced {IndexFolderSyncFinished};
};

TEST_F(IndexFolderRemovalTest, TheOtherFoldersKeepTheirRowsAndTheShownDocumentsFollow)
{
    open();
    addFolder(QStringLiteral("kept"));
    enum class Shown { Documents, Kept, Removed };
    const struct {
        const char *removed;
        Shown selected;
        Shown selectedAfter;
    } cases[] = {
        {"gone1", Shown::Documents, Shown::Documents},
        {"gone2", Shown::Kept, Shown::Kept},
        {"gone3", Shown::Removed, Shown::Documents},
    };
    // The removed folders' titles sort before "kept", as the shown titles are.
    for (const auto &c : cases) {
        const QString title = QString::fromUtf8(c.removed);
        SCOPED_TRACE(c.removed);
        const QString removed = addFolder(title);
        const auto node = [&](Shown shown) {
            return shown == Shown::Documents ? sideBar().documentsNode()
                : shown == Shown::Kept       ? row(QStringLiteral("kept"))
                                             : row(title);
        };
        showNode(sideBar().documentsNode());
        ASSERT_TRUE(waitForShown({title, QStringLiteral("kept")})) << shownTitles().join(u',').toStdString();
        showNode(node(c.selected));
        removeFolder(removed);
        EXPECT_EQ(row(title), nullptr);
        EXPECT_TRUE(inSight(row(QStringLiteral("kept")))) << "the other folder left the side bar";
        EXPECT_EQ(sideBar().selectedNode(), node(c.selectedAfter));
        EXPECT_TRUE(waitForShown({QStringLiteral("kept")})) << shownTitles().join(u',').toStdString();
    }
}

} // namespace
