// The document browser at 100,000 items in 200 sections, against a QListView
// in icon mode (static, grid size, uniform sizes, no sections) over the same
// titles, both painting a frame and a title per item in a 1200 x 800
// offscreen viewport. Measures the first layout and paint, the frame time of
// a full scroll (one wheel step and a synchronous repaint each), select all,
// a re-sort by title up to the next paint, and the memory and item views of
// 10,000 and 100,000 items (each measured in a process of its own).
#include "BenchFrames.h"
#include "collectionfixture/TableCollection.h"
#include "common/BenchMemory.h"
#include "common/BenchTiming.h"

#include "browser/QWViewSizeLayoutManager.h"
#include "browserdata/QWSortFunctions.h"
#include "browserdata/QWViewSizeManager.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Every contestant's viewport is this size; showExposed widens the window by the vertical scroll
// bar's width, so only the area painting items is 1200 x 800.
constexpr QSize kViewport(1200, 800);
// The number of sections the titles are cut into; grouped gives each section the rounded-up share,
// so a title count not matching it evenly can leave fewer sections.
constexpr int kSections = 200;
// One wheel notch scrolls three single steps.
constexpr int kSingleStep = 100;
// Counts FrameAndTitleDelegate paints; main zeroes it before the full scroll so that the count
// printed covers only that scroll, beside TitleItemView::paints for the browser.
int listPaints = 0;

// Titles in no order, with numbers, so that the natural order matters.
QStringList makeTitles(int count)
{
    // Eight words, chosen at random for each title, mixing capitals and lower case.
    static const char *const words[] = {"Invoice", "report", "Letter", "scan", "Contract", "notes", "Receipt", "draft"};
    // A fixed seed: each run and each --memory child process gets the same titles.
    QRandomGenerator random(42);
    QStringList titles;
    titles.reserve(count);
    // The trailing index makes every title distinct even when word and number repeat.
    for (int i = 0; i < count; ++i)
        titles.append(QStringLiteral("%1 %2 (%3)")
                          .arg(QLatin1String(words[random.bounded(8)]))
                          .arg(random.bounded(100000))
                          .arg(i));
    return titles;
}

// Splits the titles into consecutive sections of equal size, the last one possibly shorter.
QList<QStringList> grouped(const QStringList &titles)
{
    QList<QStringList> sections;
    // Rounded-up share, e.g. 100,000 titles give (100,000 + 199) / 200 = 500 per section; 1,001
    // titles give 6 per section and 167 sections.
    const qsizetype per = (titles.size() + kSections - 1) / kSections;
    for (qsizetype start = 0; start < titles.size(); start += per)
        sections.append(titles.mid(start, per));
    return sections;
}

// Paints what a title view paints.
class FrameAndTitleDelegate : public QStyledItemDelegate {
public:
    // The size every item reports, whatever the option or index.
    explicit FrameAndTitleDelegate(QSize size)
        : size_(size)
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // One per item painted.
        ++listPaints;
        painter->save();
        // Selected items draw in blue, so select all changes what the next paint draws.
        painter->setPen(option.state & QStyle::State_Selected ? Qt::blue : Qt::darkGray);
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        painter->drawText(
            option.rect.adjusted(4, 4, -4, -4), Qt::AlignHCenter | Qt::AlignBottom, index.data().toString());
        painter->restore();
    }
    // Returns one size for every item, which uniform item sizes in ListView rely on.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return size_; }

private:
    QSize size_;
};

// The two contestants behind one face.
struct Contestant {
    // Lets the scroll, memory and timing code drive the browser and the list view the same way.
    virtual ~Contestant() = default;
    virtual QAbstractScrollArea *area() = 0;
    virtual void selectAll() = 0;
    void repaint() { area()->viewport()->repaint(); }
    // The single step is set after the area is shown; with three steps a notch, each wheel frame
    // moves 300 pixels.
    void show()
    {
        showExposed(*area(), kViewport);
        area()->verticalScrollBar()->setSingleStep(kSingleStep);
    }
};

struct Browser : Contestant {
    // The table takes the layout's address; layout is declared before table, so it is built first.
    explicit Browser(const QStringList &titles)
        : table(grouped(titles), &layout)
    {
        // Showing before reloadData lets the data load into an exposed viewport; the closing
        // repaint puts the first paint inside the constructor, which main times.
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view.setDataSource(&table);
        view.setDelegate(&table);
        show();
        view.reloadData();
        repaint();
    }
    QAbstractScrollArea *area() override { return &view; }
    void selectAll() override { view.selectAll(); }

    QWDefaultSectionLayoutManager layout;
    TableCollection table;
    QWCollectionView view;
};

struct ListView : Contestant {
    // The proxy becomes the view's model only when throughProxy is true; otherwise it stays
    // unused.
    ListView(const QStringList &titles, bool throughProxy)
        : model(titles)
        , delegate(QWViewSizeManager::viewSizeManager().itemSize().toSize())
    {
        proxy.setSourceModel(&model);
        view.setViewMode(QListView::IconMode);
        view.setMovement(QListView::Static);
        view.setResizeMode(QListView::Adjust);
        view.setUniformItemSizes(true);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        // The grid cell is the item plus 10 pixels each way; the delegate ignores both arguments,
        // so empty ones do.
        view.setGridSize(delegate.sizeHint({}, {}) + QSize(10, 10));
        view.setItemDelegate(&delegate);
        // The cast gives both branches of the conditional the same type.
        view.setModel(throughProxy ? static_cast<QAbstractItemModel *>(&proxy) : &model);
        show();
    }
    QAbstractScrollArea *area() override { return &view; }
    void selectAll() override { view.selectAll(); }

    QStringListModel model;
    QSortFilterProxyModel proxy;
    FrameAndTitleDelegate delegate;
    QListView view;
};

// Both scroll from the top to the end, frame for frame in turn, so that what
// else runs on the shared machine weighs on both alike.
std::pair<ScrollTimes, ScrollTimes> scrollThroughBoth(Contestant &first, Contestant &second)
{
    QScrollBar *firstBar = first.area()->verticalScrollBar();
    QScrollBar *secondBar = second.area()->verticalScrollBar();
    firstBar->setValue(0);
    secondBar->setValue(0);
    std::vector<double> firstTimes, secondTimes;
    // Runs until both bars reach their maximum; once one is at its end, only the other goes on
    // taking frames, so the frame counts can differ.
    while (firstBar->value() < firstBar->maximum() || secondBar->value() < secondBar->maximum()) {
        if (firstBar->value() < firstBar->maximum())
            firstTimes.push_back(wheelFrame(*first.area()));
        if (secondBar->value() < secondBar->maximum())
            secondTimes.push_back(wheelFrame(*second.area()));
    }
    return {percentiles(std::move(firstTimes)), percentiles(std::move(secondTimes))};
}

// Resident memory of one contestant in this process, after its first paint
// and a scroll through all of it.
int memoryRun(const QString &kind, int count)
{
    // The titles are made before the first reading, so their memory is not counted as growth.
    const QStringList titles = makeTitles(count);
    const double before = residentKilobytes() / 1024.0;
    std::unique_ptr<Contestant> contestant;
    if (kind == QStringLiteral("browser"))
        contestant = std::make_unique<Browser>(titles);
    else
        contestant = std::make_unique<ListView>(titles, false);
    QScrollBar *bar = contestant->area()->verticalScrollBar();
    // Half a viewport (400 px) per step; the <= includes the last position.
    for (int value = 0; value <= bar->maximum(); value += kViewport.height() / 2) {
        bar->setValue(value);
        contestant->repaint();
        QCoreApplication::processEvents();
        // Frees the item views deleted later, so that the resident figure and the alive count
        // leave them out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Growth in MB, then the item views created and still alive, as three space-separated fields
    // for measureMemory.
    std::printf("%.1f %d %d\n", (residentKilobytes() / 1024.0) - before, TitleItemView::created, TitleItemView::alive);
    return 0;
}

struct Memory {
    double megabytes = 0;
    int created = 0;
    int alive = 0;
};

// Reruns this program with --memory in a fresh process, so each figure starts from a clean heap;
// it waits up to ten minutes.
Memory measureMemory(const QString &kind, int count)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory"), kind, QString::number(count)});
    child.waitForFinished(600000);
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    Memory memory;
    // Output not made of exactly three fields leaves every figure at zero.
    if (fields.size() == 3) {
        memory.megabytes = fields[0].toDouble();
        memory.created = fields[1].toInt();
        memory.alive = fields[2].toInt();
    }
    return memory;
}

// The ratio is browser over list, so below 1 means the browser took less; a list figure of zero
// prints a ratio of 0.
void report(const char *what, double browser, double list, const char *unit)
{
    std::printf("%-34s browser %9.2f %s   QListView %9.2f %s   ratio %.2f\n", what, browser, unit, list, unit,
        list > 0 ? browser / list : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    BenchApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The child branch of measureMemory: it measures and exits without running the comparisons.
    if (args.size() == 4 && args[1] == QStringLiteral("--memory"))
        return memoryRun(args[2], args[3].toInt());

    constexpr int kItems = 100000;
    const QStringList titles = makeTitles(kItems);
    std::printf("%d items, %d sections, item %gx%g, viewport %dx%d\n", kItems, kSections,
        QWViewSizeManager::viewSizeManager().itemSize().width(),
        QWViewSizeManager::viewSizeManager().itemSize().height(), kViewport.width(), kViewport.height());

    // Each run builds and destroys a whole contestant inside the timed call, so destruction is
    // counted too; the best of three is kept.
    const double firstBrowser = bestMillisecondsOf([&] { Browser browser(titles); }, 3);
    const double firstList = bestMillisecondsOf([&] { ListView list(titles, false); }, 3);
    report("first layout and paint", firstBrowser, firstList, "ms");

    Browser browser(titles);
    ListView list(titles, false);

    // Both paint counters start from zero, so the printed counts cover only the full scroll.
    TitleItemView::paints = 0;
    listPaints = 0;
    const auto [scrollBrowser, scrollList] = scrollThroughBoth(browser, list);
    std::printf("full scroll: browser %d frames (%d item paints), QListView %d frames (%d item paints)\n",
        scrollBrowser.frames, TitleItemView::paints, scrollList.frames, listPaints);
    report("scroll frame p50", scrollBrowser.p50, scrollList.p50, "ms");
    report("scroll frame p95", scrollBrowser.p95, scrollList.p95, "ms");

    const double selectBrowser = bestMillisecondsOf([&] {
        browser.selectAll();
        browser.repaint();
    });
    const double selectList = bestMillisecondsOf([&] {
        list.selectAll();
        list.repaint();
    });
    report("select all", selectBrowser, selectList, "ms");

    // A separate list over the sort proxy, leaving the plain list's model unsorted.
    ListView sorted(titles, true);
    // The direction flips after each run, so consecutive runs sort in opposite orders rather than
    // re-sorting sorted titles.
    bool ascending = true;
    const double sortBrowser = bestMillisecondsOf([&] {
        QStringList all = titles;
        std::stable_sort(all.begin(), all.end(),
            [&](const QString &a, const QString &b) { return CompareTitle(a, b, &ascending) == QWOrderedAscending; });
        // The sorted titles are regrouped into new sections and reloaded, so the time covers
        // layout and the next paint as well as the sort.
        browser.table.sections = grouped(all);
        browser.view.reloadData();
        browser.repaint();
        ascending = !ascending;
    });
    Qt::SortOrder order = Qt::AscendingOrder;
    const double sortList = bestMillisecondsOf([&] {
        sorted.proxy.sort(0, order);
        sorted.repaint();
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    });
    report("re-sort by title up to the paint", sortBrowser, sortList, "ms");

    // Each count and contestant gets its own child process.
    for (int count : {10000, 100000}) {
        const Memory ours = measureMemory(QStringLiteral("browser"), count);
        const Memory theirs = measureMemory(QStringLiteral("list"), count);
        const QByteArray label = QByteArray::number(count) + " items: resident growth";
        report(label.constData(), ours.megabytes, theirs.megabytes, "MB");
        // Only the browser's item view counts are printed.
        std::printf("%d items: item views ever made %d, alive at the end %d\n", count, ours.created, ours.alive);
    }
    return 0;
}
