// The quit during a change of the library over thousands of documents,
// measured in new processes of the program: the quit waits for the change,
// then finishes what is left at once, and the process must end within the
// time a log-out leaves it.
//   bench_quit_during_change [ROUNDS [PLATFORM [KIND]]]
//       runs the rounds (of the change KIND only, when named) and prints
//       the figures; the program runs offscreen, or on the platform named
//       (xcb: the X server of $DISPLAY)
//   bench_quit_during_change --session HOME KIND
//       (internal) the program over HOME's library; KIND "tags" gives every
//       document a tag in steps, as the inspector does over a selection,
//       "merge" merges the two tags its documents carry; the quit (Ctrl+Q)
//       follows at once, and the moment it was asked is printed; "import"
//       imports the files of HOME's "in" folder and, once the first is in,
//       sends itself SIGTERM, as a log-out does
#include "common/BenchLoad.h"
#include "common/BenchProgram.h"

#include "app/AppDelegate.h"
#include "app/AppMenuController.h"
#include "app/ApplicationMain.h"
#include "app/MainWindowController.h"
#include "app/SubSideBarHookup.h"
#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "database/DocumentEdits.h"
#include "database/LibraryNotices.h"
#include "import/ImportRequest.h"
#include "import/ImportState.h"
#include "import/QWLibraryFileManager.h"
#include "platform/foundation/LineJournal.h"
#include "sidebar/SubSideBarDataSource.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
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
    {"import", 12000, "an import of 12,000 files cut by SIGTERM (whole: imported, each with its file)"},
};
const QString kImport = QStringLiteral("import");

int reportDescriptor = -1;

std::vector<std::shared_ptr<DBFileInfo>> allDocuments()
{
    std::vector<std::shared_ptr<DBFileInfo>> documents;
    for (const auto &record : DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo")))
        if (auto document = recordCast<DBFileInfo>(record))
            documents.push_back(std::move(document));
    return documents;
}

// Every document carries red or blue, in turn, saved before the merge; the
// side bar is told of the two tags as an edit in the program tells it.
QStringList tagInTurns(const std::vector<std::shared_ptr<DBFileInfo>> &documents)
{
    DataBaseEngine &engine = DataBaseEngine::dataBaseEngine();
    const auto red = engine.createTagByContext(QStringLiteral("red"));
    const auto blue = engine.createTagByContext(QStringLiteral("blue"));
    for (size_t index = 0; index < documents.size(); ++index)
        documents[index]->addTagsObject(index % 2 ? red.get() : blue.get());
    if (!engine.context()->save())
        std::_Exit(5);
    librarynotice::postNewTags({red->objectID(), blue->objectID()});
    return {red->objectID().uriString(), blue->objectID().uriString()};
}

// True once the change has begun; a merge waits for the side bar to show
// the tags its documents were given first.
bool beginChange(MainWindowController &window, const QString &kind, QStringList &tags)
{
    if (kind == kImport) {
        // The list marks the import asked for; it has begun once a file is in.
        if (!tags.isEmpty())
            return ImportState::progress().done > 0;
        ImportRequest request;
        for (const QFileInfo &file : QDir(QDir::homePath() + QStringLiteral("/in")).entryInfoList(QDir::Files))
            request.paths.append(file.filePath());
        request.post();
        tags.append(kImport);
        return false;
    }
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
            if (kind == kImport)
                raise(SIGTERM);
            else
                delegate.appMenuController()->itemQuit()->trigger();
        });
        poll->start(10);
    });
}

// The copies an import left in the library with neither their record nor a
// line of its journal for the next start.
int copiesLost(const QString &home)
{
    QSet<QString> recorded;
    for (const auto &document : allDocuments())
        recorded.insert(QFileInfo(DBHelper::CombinFileAbsolutePath(document.get())).canonicalFilePath());
    QWLibraryFileManager &library = QWLibraryFileManager::defaultManager();
    const QStringList journaled = platform::LineJournal::read(libraryOf(home) + QStringLiteral("/.import-journal"));
    int lost = 0;
    QDirIterator copies(library.documentsFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (copies.hasNext()) {
        const QString copy = QFileInfo(copies.next()).canonicalFilePath();
        lost += recorded.contains(copy) || journaled.contains(library.removeAbsolutePath(copy)) ? 0 : 1;
    }
    QWLibraryFileManager::resetForTesting();
    return lost;
}

// How many documents the library holds as the change leaves them whole; for
// an import, those with their file, none when a copy was lost.
int documentsChangedWhole(const QString &home, const QString &kind)
{
    setHome(home);
    platform::UserDefaults::resetStandardUserDefaults();
    QString error;
    if (!DataBaseEngine::dataBaseEngine().initDataBase(&error))
        qFatal("cannot open the library: %s", qPrintable(error));
    if (kind == kImport) {
        const auto documents = allDocuments();
        const int whole = copiesLost(home) > 0
            ? 0
            : int(std::count_if(documents.begin(), documents.end(), [](const auto &document) {
                  return QFileInfo::exists(DBHelper::CombinFileAbsolutePath(document.get()));
              }));
        DataBaseEngine::resetForTesting();
        platform::UserDefaults::resetStandardUserDefaults();
        return whole;
    }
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
    const bool import = QLatin1String(change.kind) == kImport;
    makeLibrary(home, import ? 0 : change.documents);
    QDir().mkpath(home + QStringLiteral("/in"));
    for (int index = 0; import && index < change.documents; ++index) {
        QFile file(home + QStringLiteral("/in/note %1.txt").arg(index));
        if (!file.open(QIODevice::WriteOnly)
            || file.write(QByteArray("A note to keep.\n").repeated(1 + index % 50)) < 0)
            qFatal("cannot write the files to import");
    }
    QProcess child;
    startProgram(child, home, {QStringLiteral("--session"), home, QString::fromLatin1(change.kind)}, platform);
    const ChildQuit quit = timeQuitOf(child, kStartLimitMs, kQuitHangMs);
    if (quit.hung)
        return {0, true, 0};
    return {quit.ms, false, documentsChangedWhole(home, QString::fromLatin1(change.kind))};
}

void measure(int rounds, const QString &platform, const QString &only)
{
    std::printf("on the %s platform\n", qPrintable(platform));
    for (const Change &change : kChanges) {
        if (!only.isEmpty() && only != QLatin1String(change.kind))
            continue;
        for (int round = 0; round < rounds; ++round) {
            const Quit quit = quitOnce(change, platform);
            if (quit.hung)
                std::printf("%s, round %d: not ended after %d s", change.what, round + 1, kQuitHangMs / 1000);
            else
                std::printf("%s, round %d: quit (%s) to the process's end %.0f ms, %d of %d documents whole",
                    change.what, round + 1, QLatin1String(change.kind) == kImport ? "SIGTERM" : "Ctrl+Q", quit.ms,
                    quit.whole, change.documents);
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
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("offscreen"),
        argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
    return 0;
}
