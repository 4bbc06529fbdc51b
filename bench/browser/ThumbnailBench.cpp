// The browser's thumbnails: 100,000 documents whose stored thumbnails are
// 2,000 distinct 512-px JPEGs shared round-robin, at the default scale, in a
// 1200 x 800 offscreen viewport. Measures, after each of 300 jumps to random
// offsets, the time until every visible thumbnail is painted, against reading
// and scaling the same thumbnails with QImageReader one after another on the
// main thread in the same run; the frame times of a full scroll while
// thumbnails load; and the resident memory after that scroll, with and
// without thumbnails (each in a process of its own).
#include "BenchFrames.h"
#include "collectionfixture/TableCollection.h"
#include "common/BenchMemory.h"
#include "common/BenchTiming.h"

#include "browser/ItemGeometry.h"
#include "browser/QWSectionItemView.h"
#include "browser/QWThumbnailLoader.h"
#include "browser/QWViewSizeLayoutManager.h"
#include "browserdata/QWItemData.h"
#include "browserdata/QWViewSizeManager.h"

#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStandardPaths>
#include <QWheelEvent>

#include <cstdio>
#include <numeric>
#include <thread>
#include <vector>

namespace {

constexpr QSize kViewport(1200, 800);
constexpr int kDocuments = 100000;
constexpr int kDistinct = 2000;
constexpr int kJumps = 300;
constexpr int kPerSection = 1000;
constexpr int kSingleStep = 100;

// A document of the benchmark: no database record, only a title and the
// stored thumbnail it shares with every 2,000th other document. Without a
// stored thumbnail (and with no document file) it has nothing to show.
class BenchItemData : public QWItemData {
public:
    BenchItemData(int index, const QString &thumbPath)
        : QWItemData(QStringLiteral("doc-%1").arg(index), index)
    {
        Drawn &values = drawnForWriting();
        values.title = QStringLiteral("Document %1").arg(index);
        values.thumbPath = thumbPath;
        bLoadedDataContent_ = true;
    }
};

// A photograph-like picture: a gradient under random shapes, so that its
// JPEG costs what a real one does to decode.
QImage picture(int index)
{
    const QSize sizes[] = {{512, 384}, {384, 512}, {512, 512}};
    QImage image(sizes[index % 3], QImage::Format_RGB32);
    QRandomGenerator random(quint32(index) + 1);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, QColor::fromHsv(index * 37 % 360, 160, 230));
    gradient.setColorAt(1, QColor::fromHsv(index * 53 % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int shape = 0; shape < 60; ++shape) {
        painter.setBrush(QColor::fromRgb(random.generate() | 0xff000000u));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(random.bounded(image.width()), random.bounded(image.height())),
            random.bounded(4, 60), random.bounded(4, 60));
    }
    return image;
}

// The 2,000 thumbnails, drawn once and kept for later runs.
QStringList makeThumbnails()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation)
        + QStringLiteral("/paperloft-bench-thumbnails-1");
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < kDistinct; ++i)
        paths.append(QStringLiteral("%1/%2.jpg").arg(folder).arg(i));
    std::vector<std::thread> painters;
    for (int part = 0; part < 3; ++part) {
        painters.emplace_back([&paths, part] {
            for (int i = part; i < kDistinct; i += 3)
                if (!QFileInfo::exists(paths[i]))
                    picture(i).save(paths[i], "JPEG", 85);
        });
    }
    for (std::thread &painter : painters)
        painter.join();
    return paths;
}

// The table source of the browser tests, showing the browser's own item
// views over the benchmark's documents.
class ThumbnailCollection : public TableCollection {
public:
    ThumbnailCollection(const QStringList &thumbnails, bool withThumbnails)
        : TableCollection(makeSections(kDocuments / kPerSection, kPerSection), &layout_)
    {
        records.reserve(kDocuments);
        for (int i = 0; i < kDocuments; ++i)
            records.push_back(
                std::make_shared<BenchItemData>(i, withThumbnails ? thumbnails[i % kDistinct] : QString()));
    }

    QWCollectionItemView *collectionViewWillDisplayItemViewIndexSet(
        QWCollectionView *view, QWCollectionItemView *current, const QWSectionIndexSet &pair) override
    {
        auto *item
            = current ? static_cast<QWSectionItemView *>(current) : view->dequeueReusableWithClass<QWSectionItemView>();
        const QWItemDataPtr &record = records[size_t(pair.sectionIndex() * kPerSection + pair.itemIndex())];
        if (item->itemData() != record)
            item->setItemData(record);
        item->loadContent();
        return item;
    }

    std::vector<QWItemDataPtr> records;

private:
    QWDefaultSectionLayoutManager layout_;
};

struct Browser {
    Browser(const QStringList &thumbnails, bool withThumbnails)
        : table(thumbnails, withThumbnails)
    {
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view.setDataSource(&table);
        view.setDelegate(&table);
        showExposed(view, kViewport);
        view.verticalScrollBar()->setSingleStep(kSingleStep);
    }

    // Loads the documents and returns once the first screen's thumbnails
    // are painted.
    double showFirstScreen()
    {
        return millisecondsOf([&] {
            view.reloadData();
            view.viewport()->repaint();
            paintWhenEveryVisibleThumbnailIsIn();
        });
    }

    QList<QWItemDataPtr> visibleRecords() const
    {
        QList<QWItemDataPtr> shown;
        for (QWCollectionItemView *item : view.visibleItemViews())
            if (const auto *itemView = qobject_cast<QWSectionItemView *>(item); itemView && itemView->itemData())
                shown.append(itemView->itemData());
        return shown;
    }

    bool everyVisibleThumbnailIn() const
    {
        const QList<QWItemDataPtr> shown = visibleRecords();
        return std::all_of(shown.begin(), shown.end(),
            [](const QWItemDataPtr &record) { return record->bLoadedResource() || record->bFailedResource(); });
    }

    // Jumps to `offset` and returns once every visible thumbnail is painted.
    double jumpTo(int offset)
    {
        return millisecondsOf([&] {
            firstPaints.push_back(millisecondsOf([&] {
                view.verticalScrollBar()->setValue(offset);
                view.viewport()->repaint();
            }));
            paintWhenEveryVisibleThumbnailIsIn();
        });
    }

    void paintWhenEveryVisibleThumbnailIsIn()
    {
        while (!everyVisibleThumbnailIn()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            ++wakeUps;
        }
        // The last hand-over asked for a paint; this delivers it.
        lastPaints.push_back(millisecondsOf([] { QCoreApplication::processEvents(); }));
    }

    // Where a jump's time goes: the layout and paint of the new screen
    // before any thumbnail, the times the main thread woke for thumbnails,
    // and the paint after the last one came in.
    std::vector<double> firstPaints;
    std::vector<double> lastPaints;
    int wakeUps = 0;

    std::vector<double> scrollThrough()
    {
        QScrollBar *bar = view.verticalScrollBar();
        bar->setValue(0);
        std::vector<double> times;
        while (bar->value() < bar->maximum())
            times.push_back(wheelFrame(view));
        return times;
    }

    ThumbnailCollection table;
    QWCollectionView view;
};

// What the same screen costs read plainly: each thumbnail decoded at its
// display size with QImageReader, one after another on this thread.
double readOneByOne(const QList<QWItemDataPtr> &records)
{
    const QWViewSizeManager &sizes = QWViewSizeManager::viewSizeManager();
    return millisecondsOf([&] {
        for (const QWItemDataPtr &record : records) {
            QImageReader reader(record->thumbPath());
            reader.setScaledSize(
                itemgeometry::thumbnailSize(reader.size(), sizes.itemSize(), sizes.itemImageSize(), false, false));
            const QImage image = reader.read();
            if (image.isNull())
                std::fprintf(stderr, "cannot read %s\n", qPrintable(record->thumbPath()));
        }
    });
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double total(const std::vector<double> &values)
{
    return std::accumulate(values.begin(), values.end(), 0.0);
}

// Resident growth over a full scroll in a process of its own, once the
// loader has finished what the scroll asked of it.
int memoryRun(bool withThumbnails)
{
    const QStringList thumbnails = makeThumbnails();
    Browser browser(thumbnails, withThumbnails);
    browser.showFirstScreen();
    const double before = residentKilobytes() / 1024.0;
    // A screen at a time shows every row, as the wheel does, in fewer frames.
    QScrollBar *bar = browser.view.verticalScrollBar();
    for (int value = 0; value <= bar->maximum(); value += kViewport.height()) {
        bar->setValue(value);
        browser.view.viewport()->repaint();
        QCoreApplication::processEvents();
    }
    browser.paintWhenEveryVisibleThumbnailIsIn();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    std::printf("%.1f %.1f\n", residentKilobytes() / 1024.0 - before,
        QWThumbnailLoader::shared().heldBytes() / (1024.0 * 1024.0));
    return 0;
}

std::pair<double, double> measureMemory(bool withThumbnails)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--memory"), withThumbnails ? QStringLiteral("thumbnails") : QStringLiteral("none")});
    child.waitForFinished(1800000);
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    return fields.size() == 2 ? std::pair {fields[0].toDouble(), fields[1].toDouble()} : std::pair {0.0, 0.0};
}

// The first screen, then 300 jumps, each read plainly right after the
// browser showed it; every file was read once before, so that both find
// them in the page cache.
void reportJumps(Browser &browser, const QStringList &thumbnails)
{
    for (const QString &path : thumbnails) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            file.readAll();
    }
    QRandomGenerator random(7);
    std::vector<double> ours;
    std::vector<double> plain;
    int shownTotal = 0;
    for (int jump = 0; jump <= kJumps; ++jump) {
        const int maximum = browser.view.verticalScrollBar()->maximum();
        ours.push_back(jump == 0 ? browser.showFirstScreen() : browser.jumpTo(int(random.bounded(maximum + 1))));
        const QList<QWItemDataPtr> shown = browser.visibleRecords();
        plain.push_back(readOneByOne(shown));
        shownTotal += int(shown.size());
    }
    std::printf(
        "jumps: %d (and the first screen), %.1f thumbnails a screen\n", kJumps, double(shownTotal) / (kJumps + 1));
    std::printf("%-40s browser %8.2f ms   QImageReader one by one %8.2f ms   ratio %.2f\n", "first screen", ours[0],
        plain[0], ours[0] / plain[0]);
    std::printf("%-40s browser %8.2f ms   QImageReader one by one %8.2f ms   ratio %.2f\n",
        "screen after a jump, median", median(ours), median(plain), median(ours) / median(plain));
    std::printf("%-40s browser %8.0f ms   QImageReader one by one %8.0f ms   ratio %.2f\n", "all screens, total",
        total(ours), total(plain), total(ours) / total(plain));
    std::printf("of a jump: layout and paint before any thumbnail, median %.2f ms; %.1f wake-ups for thumbnails; "
                "paint after the last, median %.2f ms\n",
        median(browser.firstPaints), double(browser.wakeUps) / (kJumps + 1), median(browser.lastPaints));
}

void reportScroll(Browser &browser, const char *what)
{
    const ScrollTimes scroll = percentiles(browser.scrollThrough());
    std::printf("full scroll %s: %d frames, p50 %.2f ms, p95 %.2f ms, worst %.2f ms\n", what, scroll.frames, scroll.p50,
        scroll.p95, scroll.worst);
}

} // namespace

// With --jumps only the jumps run; with --scroll only the scroll while
// loading, from the first screen; with --scroll-without-thumbnails the same
// scroll with nothing to load.
int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    BenchApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QStringLiteral("--memory"))
        return memoryRun(args[2] == QStringLiteral("thumbnails"));

    const QStringList thumbnails = makeThumbnails();
    if (args.contains(QStringLiteral("--scroll-without-thumbnails"))) {
        Browser bare(thumbnails, false);
        bare.showFirstScreen();
        reportScroll(bare, "without thumbnails");
        return 0;
    }
    Browser browser(thumbnails, true);
    const QWViewSizeManager &sizes = QWViewSizeManager::viewSizeManager();
    std::printf("%d documents, %d distinct thumbnails, item %gx%g (image %gx%g), viewport %dx%d\n", kDocuments,
        kDistinct, sizes.itemSize().width(), sizes.itemSize().height(), sizes.itemImageSize().width(),
        sizes.itemImageSize().height(), kViewport.width(), kViewport.height());
    if (args.contains(QStringLiteral("--scroll"))) {
        browser.showFirstScreen();
        reportScroll(browser, "while loading");
        return 0;
    }
    reportJumps(browser, thumbnails);
    if (args.contains(QStringLiteral("--jumps")))
        return 0;

    QWSectionItemView::clearImageQueue();
    reportScroll(browser, "while loading");

    const auto [withThumbnails, held] = measureMemory(true);
    const auto [without, none] = measureMemory(false);
    Q_UNUSED(none);
    std::printf("resident growth over a full scroll: with thumbnails %.1f MB (%.1f MB held by the loader), "
                "without %.1f MB; limit %.0f MB + %.1f MB\n",
        withThumbnails, held, without, QWThumbnailLoader::kDefaultByteLimit / (1024.0 * 1024.0), without);
    return 0;
}
