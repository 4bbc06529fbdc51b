// The smart-folder sheet opened on a stored folder of 20 rules over a
// library of 2,000 tags, 500 authors, 1,000 collections and 50 document
// sources, to its first paint, against a plain dialog of 20 rows of a
// pop-up, a text field and a date field filled with the same lists in the
// same run; and the resident memory the sheet leaves behind over ten
// openings. Runs on the offscreen platform.

#include "common/BenchHome.h"
#include "common/BenchLoad.h"
#include "common/BenchMemory.h"
#include "common/BenchTiming.h"
#include "database/DataBaseEngine.h"
#include "platform/foundation/Dispatch.h"
#include "search/QWSmartFolderWindowController.h"
#include "search/SmartValueLists.h"
#include "support/SupportSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>

using namespace platform::objectstore;

namespace {

// Sizes of the lists the rows choose from. The goals apply to the sheet's wall time in ms and to
// its ratio to the plain dialog.
constexpr int tagCount = 2000;
constexpr int authorCount = 500;
constexpr int collectionCount = 1000;
constexpr int sourceCount = 50;
constexpr int rowCount = 20;
constexpr double timeGoal = 200;
constexpr double ratioGoal = 1.5;

// Creates no documents, only the lists the rows' pop-ups are filled from.
void populate(DataBaseEngine &engine)
{
    for (int i = 0; i < tagCount; ++i)
        engine.createTagByContext(QStringLiteral("tag %1").arg(i));
    for (int i = 0; i < authorCount; ++i)
        engine.createAuthorByContext(QStringLiteral("author %1").arg(i));
    // Collections of ten folders each, two levels deep.
    std::vector<std::shared_ptr<DBNode>> collections;
    for (int i = 0; i < collectionCount; ++i) {
        auto node = engine.createDBNode();
        node->setTitle(QStringLiteral("Collection %1").arg(i));
        // Every tenth node is a collection and the nine after it are folders inside it, so node 27
        // lies in collection 20.
        node->setType(i % 10 == 0 ? DBNode::Collection : DBNode::Folder);
        if (i % 10 != 0)
            node->setParent(collections[size_t(i - i % 10)].get());
        collections.push_back(node);
    }
    ManagedObjectContext &context = *engine.context();
    // Document sources are index folders, each with its own path, matching the /data/source 3
    // named by the Document Source rule.
    for (int i = 0; i < sourceCount; ++i) {
        auto source
            = recordCast<DBIndexFolder>(context.insertNewObjectForEntityForName(QStringLiteral("DBIndexFolder")));
        source->setTitle(QStringLiteral("Source %1").arg(i));
        source->setPath(QStringLiteral("/data/source %1").arg(i));
        source->setType(QStringLiteral("Folder"));
    }
    QString error;
    if (!context.save(&error))
        std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
}

// Same row builder as the search bench, but with the title first.
SmartRowData rule(const char *title, const char *left, const char *center, const QVariant &right)
{
    return {QString::fromUtf8(left), QString::fromUtf8(center), right, QString::fromUtf8(title)};
}

// Twenty rules, the name and place pop-ups among them several times.
QByteArray twentyRules()
{
    // Ten kinds of rule. Row i takes kind i % 10, so each kind appears twice: the Tag row, for
    // example, at rows 0 and 10.
    const QList<SmartRowData> kinds {rule("Tag", "tags", "==", "tag 1500"), rule("Author", "authors", "==", "author 7"),
        rule("Collection", "source", "==", qint64(0)), rule("DocumentSource", "documentSource", "==", "/data/source 3"),
        rule("Date Created", "metadata.dateCreated", "AFTER", QVariantMap {{"Date", QDateTime::currentDateTimeUtc()}}),
        rule("Title", "title", "CONTAINS[cd]", "report"),
        rule("Size", "metadata.fileSize", ">", QVariantMap {{"Size", 1.5}, {"Index", 1}}),
        rule("Rating", "metadata.rate", ">", qint64(3)), rule("Label", "metadata.label", "==", qint64(2)),
        rule("File Type", "pathExtension", "==", qint64(1))};
    SmartFolderData data;
    data.Operation = true;
    for (int i = 0; i < rowCount; ++i)
        data.SmartData.append(kinds[i % kinds.size()]);
    return data.archivedData();
}

// Shows `window` and runs the events until it has painted once.
void untilPainted(QWidget *window)
{
    // The spy lives on the stack, so it is removed before the function returns. It passes every
    // event through.
    struct PaintSpy : QObject {
        bool painted = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            painted = painted || event->type() == QEvent::Paint;
            return false;
        }
    } spy;
    window->installEventFilter(&spy);
    window->show();
    // Events run in slices of at most 5 ms until the first paint event reaches the window.
    while (!spy.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    window->removeEventFilter(&spy);
}

// One opening by the wall clock and by the main thread's processor time:
// the machine is shared, and only the second says what the opening cost.
struct Cost {
    // Starts far above any real time, so the first keepBest takes the other's values. Wall and
    // processor minimums are kept apart and may come from different openings.
    double wall = 1e9;
    double cpu = 1e9;

    void keepBest(const Cost &other)
    {
        wall = std::min(wall, other.wall);
        cpu = std::min(cpu, other.cpu);
    }
};

// The processor clock is read around the wall-clock measurement, so both cover the same work.
Cost costOf(const std::function<void()> &work)
{
    const double cpuBefore = threadCpuMilliseconds();
    const double wall = millisecondsOf(work);
    return {wall, threadCpuMilliseconds() - cpuBefore};
}

Cost openSheet(const QByteArray &archive)
{
    // A new sheet for each opening, filled from the archive, shown until its first paint and then
    // closed.
    return costOf([&] {
        auto *sheet = new QWSmartFolderWindowController;
        sheet->setSmartData(archive);
        sheet->setTitle(QStringLiteral("Twenty rules"));
        untilPainted(sheet);
        sheet->close();
    });
}

// A plain dialog of the same rows with stock controls, filled from the
// same look-ups.
Cost openPlainDialog()
{
    return costOf([] {
        // The look-ups are timed together with the dialog.
        SmartValueLists lists;
        const QStringList tags = lists.tagNames();
        const QStringList authors = lists.authorNames();
        QStringList collections;
        for (const SmartValueLists::TreeNode &node : lists.collectionTree())
            collections.append(node.title);
        QStringList sources;
        for (const SmartValueLists::Source &source : lists.sources())
            sources.append(source.title);
        // Row r fills its pop-up from list r % 4 (tags, authors, collections or sources), so row 5
        // lists the authors.
        const QList<const QStringList *> listOfRow {&tags, &authors, &collections, &sources};
        auto *dialog = new QDialog;
        // Closing posts a deferred delete, which main flushes between openings.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Tall enough for all twenty rows: the last row starts at 60 + 30 × 19 = 630 of the 720
        // pixels.
        dialog->resize(600, 20 * 30 + 120);
        for (int row = 0; row < rowCount; ++row) {
            auto *names = new QComboBox(dialog);
            names->addItems(*listOfRow[row % listOfRow.size()]);
            names->setGeometry(10, 60 + 30 * row, 250, 26);
            (new QLineEdit(dialog))->setGeometry(270, 60 + 30 * row, 150, 22);
            (new QDateEdit(QDate::currentDate(), dialog))->setGeometry(430, 60 + 30 * row, 120, 22);
        }
        untilPainted(dialog);
        dialog->close();
    });
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is built, which is when the platform plugin is chosen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    useBenchHome(home.path());
    QApplication application(argc, argv);
    const QString libraryFolder = home.path() + QStringLiteral("/Paperloft 2 Library");
    QDir().mkpath(libraryFolder);
    SupportSettings::setLibraryPath(libraryFolder);
    DataBaseEngine &engine = DataBaseEngine::dataBaseEngine();
    QString error;
    if (!engine.initDataBase(&error)) {
        std::fprintf(stderr, "cannot open the library: %s\n", qPrintable(error));
        return 1;
    }
    populate(engine);
    engine.writeToDiskAndWait();
    platform::dispatch::drainMainQueue();
    const QByteArray archive = twentyRules();

    // The first opening also loads fonts and styles: measured apart.
    const Cost firstSheet = openSheet(archive);
    // The first plain dialog is also kept apart, for the same first-use costs.
    const Cost firstPlain = openPlainDialog();
    Cost sheet;
    Cost plain;
    // Five alternating pairs keep the best of each kind. Flushing deferred deletions frees the
    // closed windows between runs.
    for (int run = 0; run < 5; ++run) {
        plain.keepBest(openPlainDialog());
        sheet.keepBest(openSheet(archive));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf("load average %s\n", qPrintable(loadAverage()));
    std::printf("sheet of %d rules to its first paint   %7.1f ms, processor %6.1f ms (first %.1f ms)\n", rowCount,
        sheet.wall, sheet.cpu, firstSheet.wall);
    std::printf("  plain dialog of the same rows         %7.1f ms, processor %6.1f ms (first %.1f ms)\n", plain.wall,
        plain.cpu, firstPlain.wall);
    // OVER looks only at the wall ratio and wall time. The processor ratio is printed beside them
    // because the machine is shared.
    std::printf("  ratio %.2f, processor ratio %.2f (goal %.1fx), time goal under %.0f ms%s\n", sheet.wall / plain.wall,
        sheet.cpu / plain.cpu, ratioGoal, timeGoal,
        sheet.wall / plain.wall <= ratioGoal && sheet.wall < timeGoal ? "" : "  OVER");

    // Ten more openings, with deletions flushed after each. Growth of 30 MB or more is marked
    // OVER.
    const qint64 before = residentKilobytes();
    for (int run = 0; run < 10; ++run) {
        openSheet(archive);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const qint64 after = residentKilobytes();
    std::printf("resident memory over ten openings: %+.1f MB (goal under 30 MB)%s\n", (after - before) / 1024.0,
        (after - before) / 1024.0 < 30 ? "" : "  OVER");
    DataBaseEngine::resetForTesting();
    return 0;
}
