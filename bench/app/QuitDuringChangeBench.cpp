// The quit during a change of the library over thousands of documents,
// measured in new processes of the program: the quit waits for the change,
// then finishes what is left at once, and the process must end within the
// time a log-out leaves it.
//   bench_quit_during_change [ROUNDS [PLATFORM]]
//       runs the rounds and prints the figures; the program runs offscreen,
//       or on the platform named (xcb: the X server of $DISPLAY)
//   bench_quit_during_change --session HOME KIND
//       (internal) the program over HOME's library; KIND "tags" gives every
//       document a tag in steps, as the inspector does over a selection,
//       "merge" merges the two tags its documents carry; the quit (Ctrl+Q)
//       follows at once, and the moment it was asked is printed
#include "common/BenchLoad.h"
#include "common/BenchProgram.h"

#include "app/AppDelegate.h"
#include "app/AppMenuController.h"
#include "app/ApplicationMain.h"
#include "app/MainWindowController.h"
#include "app/SubSideBarHookup.h"
#include "database/DBRecords.h"
#include "database/DocumentEdits.h"
#include "sidebar/SubSideBarDataSource.h"

#include <QAction>
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace benchprogram;

namespace {

constexpr int kRounds = 3;
// A quit not over by then is taken as hung.
constexpr int kQuitHangMs = 120000;
constexpr int kStartLimitMs = 120000;
const char *const kTag = "purple";
const char *const kMerged = "colour";

// The change a round makes, over how many documents.
struct Change {
    const char *kind;
    int documents;
    const char *what;
};
const Change kChanges[] {
    {"tags", 2000, "a tag given to 2,000 documents in steps"},
    {"merge", 2700, "a merge of two tags over 2,700 documents"},
};

int reportDescriptor = -1;

std::vector<std::shared_ptr<DBFileInfo>> allDocuments()
{
    std::vector<std::shared_ptr<DBFileInfo>> documents;
    for (const auto &record : DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo")))
        if (auto document = recordCast<DBFileInfo>(record))
            documents.push_back(std::move(document));
    return documents;
}

// Every document carries red or blue, in turn, saved before the merge.
QStringList tagInTurns(const std::vector<std::shared_ptr<DBFileInfo>> &documents)
{
    DataBaseEngine &engine = DataBaseEngine::dataBaseEngine();
    const auto red = engine.createTagByContext(QStringLiteral("red"));
    const auto blue = engine.createTagByContext(QStringLiteral("blue"));
    for (size_t index = 0; index < documents.size(); ++index)
        documents[index]->addTagsObject(index % 2 ? red.get() : blue.get());
    if (!engine.context()->save())
        std::_Exit(5);
    return {red->objectID().uriString(), blue->objectID().uriString()};
}

// True once the change has begun; a merge waits for the side bar to show
// the tags its documents were given first.
bool beginChange(MainWindowController &window, const QString &kind, QStringList &tags)
{
    const auto documents = allDocuments();
    if (kind == QLatin1String("tags")) {
        window.documentEdits().applyInSteps(DocumentEdits::SteppedDocuments(documents.begin(), documents.end()),
            documentchange::TagDifference {{}, {QString::fromLatin1(kTag)}});
        return true;
    }
    if (tags.isEmpty()) {
        tags = tagInTurns(documents);
        return false;
    }
    SubSideBarDataSource &second = *window.subSideBar()->dataSource();
    second.switchByNodeType(QWNodeTypeTags);
    return second.mergeTags(tags, QString::fromLatin1(kMerged)) != nullptr;
}

int sessionChild(int argc, char **argv, const QString &kind)
{
    reportDescriptor = dup(STDOUT_FILENO);
    return applicationMain(argc, argv, [kind](AppDelegate &delegate) {
        MainWindowController *window = delegate.mainWindowController();
        if (!window)
            std::_Exit(3);
        auto *poll = new QTimer(window);
        auto tags = std::make_shared<QStringList>();
        QObject::connect(poll, &QTimer::timeout, window, [poll, window, kind, tags, &delegate] {
            if (!window->isRestored() || !window->subSideBar()->dataSource()->isDataLoaded()
                || !beginChange(*window, kind, *tags))
                return;
            poll->stop();
            dprintf(reportDescriptor, "quit %lld\n", monotonicNanoseconds());
            delegate.appMenuController()->itemQuit()->trigger();
        });
        poll->start(10);
    });
}

// How many documents the library holds as the change leaves them whole.
int documentsChangedWhole(const QString &home, const QString &kind)
{
    setHome(home);
    platform::UserDefaults::resetStandardUserDefaults();
    QString error;
    if (!DataBaseEngine::dataBaseEngine().initDataBase(&error))
        qFatal("cannot open the library: %s", qPrintable(error));
    const QStringList whole {QString::fromLatin1(kind == QLatin1String("tags") ? kTag : kMerged)};
    int changed = 0;
    for (const auto &document : allDocuments()) {
        QStringList names;
        for (const DBTag *tag : document->tags())
            names.append(tag->name());
        changed += names == whole ? 1 : 0;
    }
    DataBaseEngine::resetForTesting();
    platform::UserDefaults::resetStandardUserDefaults();
    return changed;
}

// One quit: from the Quit command to the process's end, and the documents
// the change reached.
struct Quit {
    double ms = 0;
    bool hung = false;
    int whole = 0;
};

Quit quitOnce(const Change &change, const QString &platform)
{
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    makeLibrary(home, change.documents);
    QProcess child;
    startProgram(child, home, {QStringLiteral("--session"), home, QString::fromLatin1(change.kind)}, platform);
    const ChildQuit quit = timeQuitOf(child, kStartLimitMs, kQuitHangMs);
    if (quit.hung)
        return {0, true, 0};
    return {quit.ms, false, documentsChangedWhole(home, QString::fromLatin1(change.kind))};
}

void measure(int rounds, const QString &platform)
{
    std::printf("on the %s platform\n", qPrintable(platform));
    for (const Change &change : kChanges) {
        for (int round = 0; round < rounds; ++round) {
            const Quit quit = quitOnce(change, platform);
            if (quit.hung)
                std::printf("%s, round %d: not ended after %d s", change.what, round + 1, kQuitHangMs / 1000);
            else
                std::printf("%s, round %d: quit (Ctrl+Q) to the process's end %.0f ms, %d of %d documents changed",
                    change.what, round + 1, quit.ms, quit.whole, change.documents);
            std::printf(" (load %s)\n", qPrintable(loadAverage()));
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 3 && qstrcmp(argv[1], "--session") == 0)
        return sessionChild(1, argv, QString::fromLocal8Bit(argv[3]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    measure(argc > 1 ? std::max(1, std::atoi(argv[1])) : kRounds,
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("offscreen"));
    return 0;
}
