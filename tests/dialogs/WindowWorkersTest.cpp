#include "DialogsFixture.h"

#include "database/DBHelper.h"
#include "database/DocumentEdits.h"
#include "dialogs/EmptyTrashWindowController.h"
#include "dialogs/RebuildContentWindowController.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPointer>

namespace dialogstest {
namespace {

// Windows closed while their workers still report to them. The workers go
// through the main queue and never look at the window themselves; under
// ThreadSanitizer (the concurrency group) a look from a worker races with
// the main thread destroying the window.
class WindowWorkersConcurrency : public LibraryFixture {
protected:
    // Library documents with a file each, in the Trash when `trashed`.
    std::vector<ObjectID> documents(int count, bool trashed)
    {
        std::vector<ObjectID> made;
        for (int index = 0; index < count; ++index) {
            const QString relative = QStringLiteral("/Documents/2026-01-01/n%1.txt").arg(index);
            write(library_ + relative, "note");
            const QString thumb = QStringLiteral("/Thumbnail/n%1.txt.png").arg(index);
            write(library_ + thumb, "old");
            made.push_back(addDocument(relative, false, trashed, thumb));
        }
        return made;
    }

    // Every worker's end, then the main queue's answers to it.
    static void waitForTheWorkers()
    {
        offMainThread([] { platform::dispatch::waitForWorkers(std::chrono::seconds(120)); });
        platform::dispatch::drainMainQueue();
    }
};

TEST_F(WindowWorkersConcurrency, AnEmptyTrashSheetClosedWhileItsWorkerRunsIsLeftAlone)
{
    const std::vector<ObjectID> trashed = documents(300, true);
    DocumentEdits edits;
    auto *sheet = new EmptyTrashWindowController(edits);
    QPointer<EmptyTrashWindowController> alive(sheet);
    sheet->show();
    sheet->btnOKClick();
    // The first file always reports; later ones only once the window has
    // shown the one before, so a fast worker may report no more than that.
    ASSERT_TRUE(pumpUntil([&] { return alive->progressValue() > 0; }));
    delete sheet;
    waitForTheWorkers();
    // What was moved is marked all the same, and nothing else.
    const auto consistent = [&] {
        return std::all_of(trashed.begin(), trashed.end(), [&](const ObjectID &document) {
            const bool moved = !QFileInfo::exists(DBHelper::CombinFileAbsolutePath(this->document(document).get()));
            return (stateOf(document) == QStringLiteral("deleted")) == moved;
        });
    };
    EXPECT_TRUE(pumpUntil(consistent));
}

TEST_F(WindowWorkersConcurrency, ARebuildWindowClosedWhileItsWorkerRunsIsLeftAlone)
{
    documents(60, false);
    auto *window = new RebuildContentWindowController;
    window->show();
    window->previewChecker()->setChecked(true);
    window->btnRebuild();
    ASSERT_TRUE(pumpUntil([&] { return window->hint().contains(QStringLiteral(".txt")); }));
    delete window;
    waitForTheWorkers();
}

} // namespace
} // namespace dialogstest
