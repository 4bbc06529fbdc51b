// The main window's selection and zoom over a warm library of 100,000
// documents in the real window (offscreen), against a plain list view in
// icon mode over a standard item model of the same titles:
//   1. Ctrl+A to the repainted grid and selection panel, against selectAll,
//      the same all-PDF check and a repaint of the list view;
//   2. ten zoom steps from 25 to 100, each to the first paint, against
//      setIconSize and setGridSize on the list view; then the one
//      thumbnail reload after the last step, its p95 frame while the
//      thumbnails arrive.
// Each figure is printed with the load average and the resident growth.
//   bench_panels [documents]
#include "common/BenchLibrary.h"
#include "common/BenchLoad.h"
#include "common/BenchMemory.h"
#include "common/BenchTiming.h"

#include "app/AppDefaults.h"
#include "app/AppMenuController.h"
#include "app/LibrarySideBarHookup.h"
#include "app/MainWindowController.h"
#include "app/ZoomStep.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "database/DataBaseEngine.h"
#include "inspector/SelectionPanel.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "sidebar/SideBarDataSource.h"
#include "support/SupportSettings.h"
#include "theme/QWThemeManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <sys/resource.h>

using namespace platform::objectstore;

namespace {

void seed(int documents)
{
    DataBaseEngine &engine = DataBaseEngine::dataBaseEngine();
    ManagedObjectContext &context = *engine.context();
    for (int i = 0; i < documents; ++i) {
        auto file = recordCast<DBFileInfo>(context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        auto metadata = recordCast<DBFileInfoMetadata>(
            context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfoMetadata")));
        file->setTitle(QStringLiteral("document %1").arg(i));
        file->setPath(QStringLiteral("Documents/doc%1.pdf").arg(i));
        file->setPathExtension(QStringLiteral("pdf"));
        file->setMetadata(metadata.get());
        if (i % 10000 == 9999)
            engine.writeToDiskAndWait();
    }
    engine.writeToDiskAndWait();
}

// One step's wall-clock time and the main thread's processor time in it.
struct StepTime {
    double wall = 0;
    double cpu = 0;
};

StepTime timeOf(const std::function<void()> &work)
{
    const double cpu = threadCpuMilliseconds();
    const double wall = millisecondsOf(work);
    return {wall, threadCpuMilliseconds() - cpu};
}

void print(const char *name, double ours, double direct, qint64 residentGrowth)
{
    std::printf("%-34s %9.1f ms  list view %9.1f ms  ratio %5.2f  resident +%lld KiB  load %s\n", name, ours, direct,
        direct > 0 ? ours / direct : 0.0, residentGrowth, qPrintable(loadAverage()));
}

void print(const char *name, const StepTime &ours, const StepTime &direct, qint64 residentGrowth)
{
    print(name, ours.wall, direct.wall, residentGrowth);
    std::printf("%-34s %9.1f ms  list view %9.1f ms  ratio %5.2f  (main thread processor time)\n", "", ours.cpu,
        direct.cpu, direct.cpu > 0 ? ours.cpu / direct.cpu : 0.0);
}

// The plain list view the figures are compared with.
class PlainIconList {
public:
    explicit PlainIconList(int documents)
    {
        model_.setRowCount(documents);
        for (int i = 0; i < documents; ++i)
            model_.setItem(i, new QStandardItem(QStringLiteral("document %1.pdf").arg(i)));
        list_.setViewMode(QListView::IconMode);
        // A list view selects one item at most by default, and then its
        // selectAll does nothing.
        list_.setSelectionMode(QAbstractItemView::ExtendedSelection);
        list_.setUniformItemSizes(true);
        list_.setModel(&model_);
        list_.resize(1200, 800);
        list_.show();
        QCoreApplication::processEvents();
    }
    StepTime selectAll()
    {
        return timeOf([&] {
            list_.selectAll();
            const QModelIndexList selected = list_.selectionModel()->selectedIndexes();
            volatile bool allPDF = std::all_of(selected.begin(), selected.end(), [](const QModelIndex &index) {
                return index.data().toString().endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
            });
            Q_UNUSED(allPDF);
            list_.repaint();
        });
    }
    double zoom(int side)
    {
        return millisecondsOf([&] {
            list_.setIconSize(QSize(side, side));
            list_.setGridSize(QSize(side + 20, side + 40));
            list_.repaint();
        });
    }

private:
    QStandardItemModel model_;
    QListView list_;
};

struct ContextSwitches {
    long voluntary = 0;
    long involuntary = 0;
};

ContextSwitches mainThreadContextSwitches()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_nvcsw, usage.ru_nivcsw};
}

double percentile95(std::vector<double> frames)
{
    if (frames.empty())
        return 0;
    std::sort(frames.begin(), frames.end());
    return frames.at(std::min(frames.size() - 1, size_t(double(frames.size()) * 0.95)));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int documents = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir home;
    useBenchLibrary(home.path());
    AppDefaults::registerApplicationDefaults();
    QString error;
    if (!DataBaseEngine::dataBaseEngine().initDataBase(&error))
        qFatal("cannot open the library: %s", qPrintable(error));
    seed(documents);
    platform::dispatch::drainMainQueue();
    QWThemeManager::themeManager().updateThemeByName(QStringLiteral("dark"));

    PlainIconList plain(documents);
    auto *menus = new AppMenuController;
    MainWindowController window(menus);
    window.window()->resize(1200, 800);
    window.window()->show();
    QSignalSpy restored(&window, &MainWindowController::restoredLastState);
    if (!window.isRestored() && !restored.wait(120000))
        qFatal("the window never restored its state");
    SideBarDataSource &sideBar = *window.librarySideBar()->dataSource();
    QSignalSpy shown(&window, &MainWindowController::nodeDocumentsShown);
    sideBar.selectNode(sideBar.documentsNode());
    if (window.hasDocumentsToShow() && !shown.wait(120000))
        qFatal("the documents never showed");
    QCoreApplication::processEvents();
    QWCollectionView &grid = *window.collectionView();
    std::printf("%d documents\n", documents);

    // 1. Ctrl+A.
    qint64 before = residentKilobytes();
    const StepTime listSelect = plain.selectAll();
    print("select all (list view)", listSelect, listSelect, residentKilobytes() - before);
    grid.setFocus();
    before = residentKilobytes();
    const StepTime ctrlA = timeOf([&] {
        QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
        window.window()->repaint();
    });
    const bool panelShown = window.centerView()->findChild<SelectionPanel *>() != nullptr;
    print(panelShown ? "Ctrl+A to grid and panel" : "Ctrl+A (no panel!)", ctrlA, listSelect,
        residentKilobytes() - before);
    grid.deselect();

    // 2. Ten zoom steps from 25 to 100, then the thumbnail reload.
    ZoomStep &zoom = *window.zoomStep();
    zoom.setScale(25);
    QCoreApplication::processEvents();
    before = residentKilobytes();
    double ours = 0;
    double listZoom = 0;
    for (int step = 1; step <= 10; ++step) {
        const double scale = 25 + 75.0 * step / 10;
        listZoom += plain.zoom(int(scale * 2.56));
        ours += millisecondsOf([&] {
            zoom.setScale(scale);
            grid.repaint();
        });
    }
    print("ten zoom steps, each painted", ours, listZoom, residentKilobytes() - before);

    before = residentKilobytes();
    if (!QTest::qWaitFor([&] { return !zoom.thumbnailUpdatePending(); }, 5000))
        qFatal("the thumbnail reload never came");
    std::vector<double> frames;
    std::vector<double> frameCpu;
    const ContextSwitches switchesBefore = mainThreadContextSwitches();
    QElapsedTimer reload;
    reload.start();
    while (reload.elapsed() < 2000) {
        const StepTime frame = timeOf([&] {
            QCoreApplication::processEvents();
            grid.repaint();
        });
        frames.push_back(frame.wall);
        frameCpu.push_back(frame.cpu);
    }
    std::printf("%-34s p95 frame %6.2f ms (processor %6.2f ms) over %zu frames  resident +%lld KiB  load %s\n",
        "thumbnail reload after the zoom", percentile95(frames), percentile95(frameCpu), frames.size(),
        residentKilobytes() - before, qPrintable(loadAverage()));
    // Waiting (on a lock, a pipe) shows as voluntary switches; the shared
    // machine taking the processor away as involuntary ones.
    const ContextSwitches switchesAfter = mainThreadContextSwitches();
    std::printf("%-34s main thread gave the processor up %ld times, had it taken %ld times\n", "",
        switchesAfter.voluntary - switchesBefore.voluntary, switchesAfter.involuntary - switchesBefore.involuntary);
    std::printf("peak resident %ld KiB\n", peakResidentKilobytes());
    DataBaseEngine::resetForTesting();
    return 0;
}
