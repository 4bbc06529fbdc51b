/*
 * Builds the ordered steps of the program's end and runs the gate of owners that is asked before
 * the process exits. atQuit returns steps that run while the window still answers. afterEventLoop
 * returns the later steps: its gate step stores busyOwnersAfterWaiting's result in
 * AfterLoop::busy, and its last step reads that list to choose between an immediate exit and the
 * slower teardown. runInOrder logs each step and tells stepObserver before running it. The owner
 * registry lives for the whole process behind a mutex; addOwner and removeOwner edit it, and the
 * gate asks a copy of it.
 */
#include "app/EndOfRun.h"

#include "app/AppDelegate.h"
#include "app/AppSettings.h"
#include "app/InstanceChannel.h"
#include "app/MainWindowController.h"
#include "app/QuitWaitWindow.h"
#include "browser/QWThumbnailLoader.h"
#include "contentindex/QWIndexManager.h"
#include "database/DataBaseEngine.h"
#include "database/DocumentEdits.h"
#include "database/FileTagWriter.h"
#include "database/TagChangeRoad.h"
#include "dialogs/TrashEmptying.h"
#include "import/QWFileImportQueue.h"
#include "indexfolder/QWIndexFolderManager.h"
#include "logger/Logger.h"
#include "metadata/FileMetaBackup.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/helper/HelperClient.h"
#include "safebox/SafeBoxMove.h"
#include "support/AnalyticsHelper.h"
#include "theme/QWThemeManager.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace endofrun {

namespace {

const QString kLogTag = QStringLiteral("App");
// How long the gate waits between two asks of a busy owner.
constexpr std::chrono::milliseconds kAskAgain(2);

// A failed write is only logged, with `when` naming the moment. There is no retry, and the caller
// carries on.
void synchronizeSettings(const char *when)
{
    if (!platform::UserDefaults::standardUserDefaults().synchronize())
        LogMessage(kLogTag, 0, QStringLiteral("The settings could not be written %@"), QString::fromUtf8(when));
}

// Everything the program keeps is written by now: the library, its content
// index, the tags owed to files, the SafeBox detached. The application
// object, its caches and the shared objects would only be taken down one by
// one, for the system to take back at once, and that took longer than the
// rest of the quit after a session of work; the readers leave by themselves
// once their channels close. The thumbnail in hand is stored, the settings
// written once more and the log last.
[[noreturn]] void endAtOnce(int status, InstanceChannel *channel)
{
    // Either caller may pass a null channel, in which case nothing is closed.
    if (channel)
        channel->close();
    QWThumbnailLoader::stopSharedForExit();
    synchronizeSettings("at the end");
    LoggerFlushQueue(nullptr, false);
    // _exit runs no atexit handlers or static destructors and does not flush stdio buffers. So the
    // log queue is flushed first, then every C stream, and only then does the process end.
    std::fflush(nullptr);
    _exit(status);
}

// Owners are kept in the order they were added, which is the order the gate asks them in. nextId
// only ever grows, so an id is never handed out twice, even after a removal.
struct Registry {
    std::mutex mutex;
    int nextId = 0;
    std::vector<std::pair<int, Owner>> owners;
};

// The owners every run has, in the order the gate asks them.
Registry &registry()
{
    // Allocated on the heap and never deleted, so the registry outlives the process's static
    // destructors that run in the non-immediate end. The local static is set up once and safely
    // across threads. The ten built-in owners get ids 0 to 9 in list order. The five marked false
    // (the two kinds of changes in steps, the Empty Trash, the SafeBox move and the clipboard) are
    // only asked at the end, never waited for.
    static Registry *owners = [] {
        auto *made = new Registry; // asked until the process's very end
        for (Owner &owner : std::vector<Owner> {
                 {QStringLiteral("the dispatch pool"), "its blocks use the process's static objects",
                     [] { return platform::dispatch::waitForWorkers(std::chrono::milliseconds(0)); }},
                 {QStringLiteral("the files' tag writers"), "a file would keep the tags it had before the change",
                     [] { return FileTagWriter::allWritten(); }},
                 {QStringLiteral("the metadata backup thread"), "a backup would be cut off half written",
                     [] { return !FileMetaBackup::fileMetaThreadIsBusy(); }},
                 {QStringLiteral("the changes of tags in steps"),
                     "a change of tags cut off between its steps (the inspector's, a tag merge) is taken back or "
                     "finished only at the next start",
                     [] { return !TagChangeRoad::Steps::isAnyUnderWay(); }, false},
                 {QStringLiteral("the changes of documents in steps"),
                     "a Move to Trash or Put Back cut off between its steps is finished only at the next start",
                     [] { return !DocumentEdits::isAnyApplyingSteps(); }, false},
                 {QStringLiteral("the Empty Trash"),
                     "the documents whose files it moved to the desktop's Trash are marked emptied in the library "
                     "only at the next start",
                     [] { return !TrashEmptying::isAnyUnderWay(); }, false},
                 {QStringLiteral("the imports"), "an import under way must save the documents it copied",
                     [] { return !QWFileImportQueue::isAnyImporting(); }},
                 {QStringLiteral("the SafeBox move"),
                     "a move under way must deliver its result: the originals it copied leave the library",
                     [] { return !SafeBoxMove::isAnyRunning(); }, false},
                 {QStringLiteral("the content index"), "a pass under way writes into the index's file",
                     [] { return QWIndexManager::sharedIsIdle(); }},
                 {QStringLiteral("the clipboard"),
                     "only the application object's end hands what the program holds there to the desktop",
                     [] { return !QGuiApplication::clipboard()->ownsClipboard(); }, false},
             })
            made->owners.emplace_back(made->nextId++, std::move(owner));
        return made;
    }();
    return *owners;
}

// Names the owners the gate waits for in its window, once the wait has
// lasted more than a moment. The event loop has ended: the window is drawn
// by events handled here, the user's input left aside.
void tellWait(QuitWait &wait, const std::vector<Owner> &owners)
{
    // Without a widget application there is no window to show, so the wait goes untold.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    QStringList busy;
    // Only waitable owners are named, since the loop waits only for them.
    for (const Owner &owner : owners)
        if (owner.waitable && !owner.isIdle())
            busy.append(owner.name);
    // The names come joined with commas, for example "the imports, the content index". Events are
    // handled only while the window is shown, so that it is drawn.
    wait.tell(busy.join(QStringLiteral(", ")));
    if (wait.shownWindow())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

std::vector<Owner> ownersNow()
{
    Registry &owners = registry();
    // The list is copied under the lock so that every isIdle runs with the mutex free. Because
    // std::mutex is not recursive, an isIdle that called addOwner or removeOwner while the lock
    // was held would block forever.
    std::lock_guard lock(owners.mutex);
    std::vector<Owner> now;
    for (const auto &[id, owner] : owners.owners)
        now.push_back(owner);
    return now;
}

} // namespace

std::function<void(const QString &)> &stepObserver()
{
    // Empty until a caller assigns it. It is returned by reference so that a test can set it
    // before the steps run.
    static std::function<void(const QString &)> observer;
    return observer;
}

void runInOrder(const std::vector<Step> &steps)
{
    for (const Step &step : steps) {
        const QString name = QString::fromUtf8(step.name);
        // Each step is logged with its reason and told to the observer before its work begins, so
        // the last name logged is the step that was running when the end stopped.
        LogMessage(kLogTag, 2, QStringLiteral("End of run: %@ (%@)"), name, QString::fromUtf8(step.reason));
        if (stepObserver())
            stepObserver()(name);
        step.run();
    }
}

std::vector<Step> atQuit(const AtQuit &run)
{
    return {
        {"stop the watched folders", "a syncer in the middle of a save waits for the main thread, which still answers",
            [] { QWIndexFolderManager::destroy(); }},
        {"finish the changes of the library under way",
            "a change in steps or a tag merge the quit did not wait for ends whole, and an Empty Trash stops "
            "before its next file with what it moved marked, while the objects they reach stand, before the "
            "library is written",
            [window = run.window] {
                // A null window skips this step, and the two other window steps also check for
                // null.
                if (window)
                    window->finishLibraryChanges();
            }},
        {"write the library", "what the session changed reaches the database file before anything else ends",
            [] {
                DataBaseEngine &engine = DataBaseEngine::dataBaseEngine();
                // With no context there is no library to write.
                if (!engine.context())
                    return;
                // Waits for the write to finish, and only then merges the log ahead, so that both
                // come before the backups end.
                engine.writeToDiskAndWait();
                engine.mergeLogAhead();
            }},
        {"end the metadata backups", "a backup under way finishes; none begins after it",
            [] { FileMetaBackup::appIsTerminating(); }},
        {"keep the window's frame", "the next run opens the window where this one left it",
            [window = run.window] {
                // With no window, a zero frame is stored.
                AppSettings::setMainWindowFrame(
                    window ? window->storedWindowFrame() : QStringLiteral("{{0, 0}, {0, 0}}"));
            }},
        {"end the window's work", "the window keeps its state and stops what it runs while the loop still answers",
            [window = run.window] {
                if (window)
                    window->onApplicationWillExit();
            }},
        {"write the settings", "after the frame and the window's state, which are settings too",
            [] { synchronizeSettings("at quit"); }},
        {"flush the log", "after every step that may log",
            [] {
                LogMessage(kLogTag, 1, QStringLiteral("Library and window state saved; Paperloft 2 ends"));
                LoggerFlushQueue(nullptr, false);
            }},
        {"start again", "last, and with the instance channel closed: the new program must find this one gone",
            [run] {
                if (!run.relaunch)
                    return;
                if (run.channel)
                    run.channel->close();
                // Started with no arguments. A failure is only logged, and this run still ends.
                if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {}))
                    LogMessage(kLogTag, 0, QStringLiteral("Paperloft 2 could not be started again"));
            }},
    };
}

std::vector<Step> afterEventLoop(AfterLoop &run)
{
    // The steps capture run by reference: the caller's AfterLoop must outlive them. The gate step
    // writes busy into it, and the end step reads that same field.
    return {
        {"stop the thumbnails", "they are of no more use; the workers end beside the rest of the end",
            [] { QWThumbnailLoader::askSharedToStop(); }},
        {"stop the content indexing", "it stops beside the window's end, and writes what it committed meanwhile",
            [] { QWIndexManager::askSharedToStop(); }},
        {"take the window down",
            "its objects go while the application object stands; the files' tag writer "
            "it owns waits for the writes it queued",
            [&run] {
                // An empty takeWindowDown skips the step.
                if (run.takeWindowDown)
                    run.takeWindowDown();
            }},
        {"stop an indexing the window's end began", "so that no text the readers' end cuts short counts as unreadable",
            [] { QWIndexManager::askSharedToStop(); }},
        {"end the readers", "they leave while the rest of the program ends, and whatever waits for one is let go",
            [] { platform::helper::HelperClient::shared().endAll(); }},
        {"close the content index", "before the database it writes to closes", [] { QWIndexManager::closeShared(); }},
        {"drop the usage events", "each waits a second before it is made",
            [] { AnalyticsHelper::trackingQueue().cancelAllOperations(); }},
        {"wait for the SafeBox detach", "nothing of the SafeBox stays mounted past the program",
            [] { AppDelegate::waitForSafeBoxDetach(); }},
        {"ask the owners whether they are idle",
            "work on other threads must end before the process takes down the static objects it uses",
            [&run] { run.busy = busyOwnersAfterWaiting(std::chrono::seconds(5)); }},
        {"run the main queue's last blocks", "what the workers handed to the main thread before they ended",
            [] { platform::dispatch::drainMainQueue(); }},
        {"close the library database", "its closing uses the store helpers, which the process's end may take down",
            [] { DataBaseEngine::closeSharedEngine(); }},
        {"end", "at once when no owner is busy; else one object at a time, the themes' pixmaps before the application",
            [&run] {
                // When nothing is busy, endAtOnce never returns. Otherwise the themes are released
                // and the step returns, leaving the object-by-object end to the caller.
                if (run.busy.isEmpty())
                    endAtOnce(run.status, run.channel);
                QWThemeManager::themeManager().releaseThemes();
            }},
    };
}

// Appended after every owner already present, so it is asked after them. The id returned is the
// one in use before the increment.
int addOwner(Owner owner)
{
    Registry &owners = registry();
    std::lock_guard lock(owners.mutex);
    owners.owners.emplace_back(owners.nextId, std::move(owner));
    return owners.nextId++;
}

void removeOwner(int id)
{
    Registry &owners = registry();
    std::lock_guard lock(owners.mutex);
    // An unknown or already-removed id removes nothing.
    std::erase_if(owners.owners, [id](const auto &entry) { return entry.first == id; });
}

QStringList busyOwnersAfterWaiting(std::chrono::milliseconds timeout)
{
    // The gate works on a snapshot: an owner added while it waits is not asked.
    const std::vector<Owner> owners = ownersNow();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto waitedFor = [&owners] {
        return std::all_of(
            owners.cbegin(), owners.cend(), [](const Owner &owner) { return !owner.waitable || owner.isIdle(); });
    };
    QuitWait wait;
    // Asks again every 2 ms until every waitable owner is idle or the deadline passes, updating
    // the wait window each time round. If all are idle at the first check, or the timeout is zero,
    // the loop body never runs and no window is told.
    while (!waitedFor() && std::chrono::steady_clock::now() < deadline) {
        tellWait(wait, owners);
        std::this_thread::sleep_for(kAskAgain);
    }
    QStringList busy;
    // Every owner is asked once more, including those that cannot be waited for. This answer may
    // differ from the loop's last one. Each busy owner is named and logged with its reason.
    for (const Owner &owner : owners) {
        if (owner.isIdle())
            continue;
        busy.append(owner.name);
        LogMessage(kLogTag, 1, QStringLiteral("Ending one object at a time: %@ is still busy, and %@"), owner.name,
            QString::fromUtf8(owner.reason));
    }
    return busy;
}

} // namespace endofrun
