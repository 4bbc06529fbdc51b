// The window's commands on a large selection, over a warm library of
// 100,000 documents in the real main window (offscreen):
//   1. 10,000 documents moved to the Trash from the menu and put back from
//      the Trash, until the grid shows the rest, without the fade; against
//      direct SQL flagging the same rows (the selection's, wherever they lie)
//      in one transaction plus a list view
//      whose model is reset to the other documents and repainted;
//   2. the context menu and its Rating, Flag and Open With submenus with
//      every document selected, against direct SQL reading their distinct
//      ratings, flags and extensions.
// Each command starts once the window has settled after the node and the
// selection were shown. Each figure is printed with the longest main-thread
// step (wall and CPU) and the load average beside it.
//   bench_windowcommands [documents] [selected] [rounds]
#include "common/BenchLibrary.h"
#include "common/BenchLoad.h"
#include "common/BenchMemory.h"
#include "common/BenchTiming.h"

#include "app/AppDefaults.h"
#include "app/AppMenuController.h"
#include "app/DocumentCommands.h"
#include "app/DocumentMenus.h"
#include "app/LibrarySideBarHookup.h"
#include "app/MainWindowController.h"
#include "browser/QWThumbnailLoader.h"
#include "browserdata/QWDataSourceManager.h"
#include "collectionview/QWCollectionView.h"
#include "database/DataBaseEngine.h"
#include "database/DocumentEdits.h"
#include "documents/DocumentSections.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "sidebar/SideBarDataSource.h"
#include "support/SupportSettings.h"
#include "theme/QWThemeManager.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>
#include <memory>

using namespace platform::objectstore;

namespace {

void seed(int documents)
{
    DataBaseEngine &engine = DataBaseEngine::dataBaseEngine();
    ManagedObjectContext &context = *engine.context();
    const QStringList extensions {QStringLiteral("pdf"), QStringLiteral("docx"), QStringLiteral("txt")};
    for (int i = 0; i < documents; ++i) {
        auto file = recordCast<DBFileInfo>(context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        auto metadata = recordCast<DBFileInfoMetadata>(
            context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfoMetadata")));
        const QString extension = extensions.at(i % extensions.size());
        file->setTitle(QStringLiteral("document %1").arg(i));
        file->setPath(QStringLiteral("Documents/doc%1.%2").arg(i).arg(extension));
        file->setPathExtension(extension);
        file->setMetadata(metadata.get());
        metadata->setRate(i % 6);
        metadata->setLabel(i % 8);
        if (i % 10000 == 9999)
            engine.writeToDiskAndWait();
    }
    engine.writeToDiskAndWait();
}

// Runs the work, then the events it left (until `busy` is false), and the
// paint of the window; `longest` notes the longest main-thread step.
double untilPainted(
    QWidget *window, const std::function<void()> &work, LongestStep &longest,
    const std::function<bool()> &busy = [] { return false; })
{
    return millisecondsOf([&] {
        longest.measure(work);
        do
            longest.measure([] { QCoreApplication::processEvents(); });
        while (busy());
        longest.measure([window] { window->repaint(); });
    });
}

// The same job straight on the store and a plain list view.
class DirectWork {
public:
    explicit DirectWork(const QString &path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db_, 5000);
        list_.setModel(&model_);
        list_.resize(800, 600);
        list_.show();
    }
    ~DirectWork() { sqlite3_close(db_); }

    void execute(const QString &sql) { sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr); }
    QStringList column(const QString &sql)
    {
        sqlite3_stmt *statement = nullptr;
        QStringList values;
        if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
            return values;
        while (sqlite3_step(statement) == SQLITE_ROW)
            values.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
        sqlite3_finalize(statement);
        return values;
    }
    // Flags the rows of `keys` (a JSON array), then shows the others.
    void trash(const QByteArray &keys, bool trashed)
    {
        execute(QStringLiteral("BEGIN"));
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db_, "UPDATE t_DBFileInfo SET a_isTrash = ? WHERE pk IN (SELECT value FROM json_each(?))",
            -1, &statement, nullptr);
        sqlite3_bind_int(statement, 1, trashed ? 1 : 0);
        sqlite3_bind_text(statement, 2, keys.constData(), int(keys.size()), SQLITE_STATIC);
        sqlite3_step(statement);
        sqlite3_finalize(statement);
        execute(QStringLiteral("COMMIT"));
        model_.setStringList(
            column(QStringLiteral("SELECT a_title FROM t_DBFileInfo WHERE a_isTrash = %1").arg(trashed ? 0 : 1)));
        list_.repaint();
    }

private:
    sqlite3 *db_ = nullptr;
    QStringListModel model_;
    QListView list_;
};

void print(const char *name, double ours, double direct, qint64 residentGrowth, const LongestStep &longest)
{
    std::printf("%-34s %9.1f ms  direct %9.1f ms  ratio %5.2f  longest main-thread step %.1f ms (CPU %.1f ms)  "
                "resident +%lld KiB  load %s\n",
        name, ours, direct, direct > 0 ? ours / direct : 0.0, longest.wallMs(), longest.cpuMs(), residentGrowth,
        qPrintable(loadAverage()));
}

// Lets the window finish what showing a node or a selection started (its
// thumbnails, its paint), as a user who looks at them before acting does:
// the figure is the command's alone.
void settle()
{
    QElapsedTimer waited;
    waited.start();
    while (QWThumbnailLoader::shared().queuedCount() > 0 && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QEventLoop idle;
    QTimer::singleShot(200, &idle, &QEventLoop::quit);
    idle.exec();
}

bool waitFor(QObject *sender, const char *signal)
{
    QSignalSpy spy(sender, signal);
    return spy.wait(120000);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int documents = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int selected = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    QTemporaryDir home;
    const QString library = useBenchLibrary(home.path());
    AppDefaults::registerApplicationDefaults();
    QString error;
    if (!DataBaseEngine::dataBaseEngine().initDataBase(&error))
        qFatal("cannot open the library: %s", qPrintable(error));
    seed(documents);
    platform::dispatch::drainMainQueue();
    DataBaseEngine::resetForTesting();
    if (!DataBaseEngine::dataBaseEngine().initDataBase(&error))
        qFatal("cannot reopen the library: %s", qPrintable(error));
    QWThemeManager::themeManager().updateThemeByName(QStringLiteral("dark"));

    DirectWork direct(library + QStringLiteral("/library.db"));
    auto *menus = new AppMenuController;
    MainWindowController window(menus);
    window.window()->resize(1200, 800);
    window.window()->show();
    if (!window.isRestored() && !waitFor(&window, SIGNAL(restoredLastState())))
        qFatal("the window never restored its state");
    if (window.hasDocumentsToShow() && !waitFor(&window, SIGNAL(nodeDocumentsShown())))
        qFatal("the documents never showed");
    QCoreApplication::processEvents();
    DocumentCommands &commands = *window.documentCommands();
    commands.fadesItems = false;
    QWCollectionView &grid = *window.collectionView();
    std::printf("%d documents, %d selected\n", documents, selected);

    // 1. To the Trash and back.
    const auto selectFirst = [&grid, &window](int count) {
        QList<QWSectionIndexSet> pairs;
        const auto &sections = window.documentSections().sections();
        for (qsizetype s = 0; s < sections.size() && pairs.size() < count; ++s)
            for (qint64 i = 0; i < sections.at(s)->itemCount() && pairs.size() < count; ++i)
                pairs.append(QWSectionIndexSet(s, i));
        grid.selectItemIndexWithSectionIndexSets(pairs);
    };
    const auto keysOfSelection = [&commands] {
        QByteArray keys("[");
        for (const DocumentCommands::Selected &document : commands.selectedDocuments())
            keys += QByteArray::number(document.item->data()->primaryKey()) + ',';
        keys.back() = ']';
        return keys;
    };
    const auto applying = [&window] { return window.documentEdits().isApplyingSteps(); };
    SideBarDataSource &sideBar = *window.librarySideBar()->dataSource();
    // Rounds, each against its peer run just before it: one round's figure
    // swings with what else the machine does.
    for (int round = 1; round <= rounds; ++round) {
        sideBar.selectNode(sideBar.documentsNode());
        settle();
        selectFirst(selected);
        settle();
        // The peer flags the very rows the window changes: the selection's,
        // scattered through the table as the grid's order scatters them.
        const QByteArray keys = keysOfSelection();
        qint64 before = residentKilobytes();
        const double directTrash = millisecondsOf([&] { direct.trash(keys, true); });
        const double directBack = millisecondsOf([&] { direct.trash(keys, false); });
        LongestStep trashSteps;
        const double trash = untilPainted(
            window.window(), [&] { menus->commandItem(MenuCommand::MoveToTrash)->trigger(); }, trashSteps, applying);
        print("Move to Trash (menu)", trash, directTrash, residentKilobytes() - before, trashSteps);
        sideBar.selectNode(sideBar.trashNode());
        settle();
        grid.selectAll();
        settle();
        before = residentKilobytes();
        LongestStep backSteps;
        const double back = untilPainted(
            window.window(), [&] { commands.onPutBackClick(); }, backSteps, applying);
        print("Put Back", back, directBack, residentKilobytes() - before, backSteps);
    }

    // 2. The context menu with everything selected.
    sideBar.selectNode(sideBar.documentsNode());
    settle();
    grid.selectAll();
    settle();
    const qint64 before = residentKilobytes();
    LongestStep menuSteps;
    const double menu = bestMillisecondsOf(
        [&] {
            menuSteps.measure([&] {
                std::unique_ptr<QMenu> context(window.documentMenus()->collectionViewMenu(&grid));
                window.documentMenus()->menuWillOpen(context.get());
                for (QAction *item : context->actions())
                    if (QMenu *submenu = item->menu(); submenu && item->isVisible())
                        window.documentMenus()->menuWillOpen(submenu);
            });
        },
        3);
    const double directMenu = bestMillisecondsOf(
        [&] {
            direct.column(QStringLiteral("SELECT DISTINCT m.a_rate FROM t_DBFileInfo f JOIN t_DBFileInfoMetadata m "
                                         "ON m.r_fileInfo = f.pk WHERE f.a_isTrash = 0"));
            direct.column(QStringLiteral("SELECT DISTINCT m.a_label FROM t_DBFileInfo f JOIN t_DBFileInfoMetadata m "
                                         "ON m.r_fileInfo = f.pk WHERE f.a_isTrash = 0"));
            direct.column(
                QStringLiteral("SELECT DISTINCT lower(a_pathExtension) FROM t_DBFileInfo WHERE a_isTrash = 0"));
        },
        3);
    print("Context menu, all selected", menu, directMenu, residentKilobytes() - before, menuSteps);
    std::printf("peak resident %ld KiB\n", peakResidentKilobytes());
    DataBaseEngine::resetForTesting();
    return 0;
}
