#include "LibraryWindowFixture.h"

#include "app/WindowCommandHooks.h"
#include "browser/QWSectionItemView.h"

namespace {

// Each hook a window supplies, with whether a living window answers it now.
QStringList answeredHooks()
{
    const WindowCommandHooks &window = WindowCommandHooks::hooks();
    const QWSectionItemView::Hooks &items = QWSectionItemView::hooks();
    const std::pair<const char *, std::size_t> owned[] = {{"quickLook", window.quickLook.ownedCount()},
        {"showActionWindow", window.showActionWindow.ownedCount()}, {"find", window.find.ownedCount()},
        {"copyToSafeBox", window.copyToSafeBox.ownedCount()}, {"mergePDFs", window.mergePDFs.ownedCount()},
        {"emptyTrash", window.emptyTrash.ownedCount()}, {"scan", window.scan.ownedCount()},
        {"showInfo", window.showInfo.ownedCount()}, {"exportDocuments", window.exportDocuments.ownedCount()},
        {"newSmartFolder", window.newSmartFolder.ownedCount()}, {"openFile", items.openFile.ownedCount()},
        {"showTagEditor", items.showTagEditor.ownedCount()}, {"editDocuments", items.editDocuments.ownedCount()}};
    QStringList answered;
    for (const auto &[name, count] : owned)
        answered.append(QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(count));
    return answered;
}

QStringList everyHookAnsweredBy(std::size_t windows)
{
    QStringList answered = answeredHooks();
    for (QString &line : answered)
        line = line.section(u' ', 0, 0) + u' ' + QString::number(windows);
    return answered;
}

class WindowHooksTest : public LibraryWindowTest { };

// The first of two windows closed first: the second keeps answering every
// command, and once it closes too no hook is left to either window's
// objects; the item views open files with their default opener again.
TEST_F(WindowHooksTest, AWindowClosedBeforeALaterOneLeavesNoHookToWhatItDestroyed)
{
    open();
    std::unique_ptr<MainWindowController> first = std::move(controller);
    open();
    EXPECT_EQ(answeredHooks(), everyHookAnsweredBy(2));
    first->fileImportQueue().waitUntilAllOperationsAreFinished();
    platform::dispatch::drainMainQueue();
    first.reset();
    EXPECT_EQ(answeredHooks(), everyHookAnsweredBy(1)) << "the later window still answers its commands";
    EXPECT_TRUE(WindowCommandHooks::hooks().find);
    close();
    EXPECT_EQ(answeredHooks(), everyHookAnsweredBy(0));
    EXPECT_FALSE(WindowCommandHooks::hooks().find);
    EXPECT_FALSE(QWSectionItemView::hooks().editDocuments);
    EXPECT_TRUE(QWSectionItemView::hooks().openFile) << "the default opener stays";
}

} // namespace
