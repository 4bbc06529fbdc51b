/*
 * Tests the import request and how ImportCoordinator decides what to do with it. The free
 * functions cover several rules: how completeRequest fills in a target from the library and sub
 * side-bar selections, how the last selected node is held weakly, which dragged URLs become paths,
 * and when the hint shows. The decision fixture swaps the coordinator's enqueue step for a lambda
 * that records each operation and its options, so nothing is imported. Each case sets the ask and
 * hierarchical settings before onAddFilesToLibrary, then checks what was queued or answers the ask
 * sheet that appeared.
 */
#include "ImportingFixture.h"

#include "import/ImportKeys.h"
#include "import/ImportRequest.h"
#include "import/QWFileFormatManager.h"
#include "import/QWFileImportQueue.h"
#include "importing/ImportCoordinator.h"
#include "importing/ImportingSettings.h"
#include "importing/KeepWindowAskController.h"
#include "importing/RequestCompletion.h"

#include <QCheckBox>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

using importrequest::Operation;

namespace {

// Option completion from the side bars' selections.
struct CompletionCase {
    const char *name;
    QVariantMap request;
    int libraryType;
    int subType;
    // Keys the completion should add to the request; an empty map means the request comes back
    // with nothing added.
    QVariantMap expectedAdded;
};

// Wraps a name in a QVariant, so node values in the cases compare by plain string equality.
QVariant record(const char *name)
{
    return QString::fromLatin1(name);
}

// A side-bar node as the road sees it: an object it knows nothing of.
std::shared_ptr<QString> sideBarNode(const char *title)
{
    // Shared ownership lets a test drop the last strong reference and then watch a weak handle to
    // the node expire.
    return std::make_shared<QString>(QString::fromLatin1(title));
}

// The completion as the road applies it to a request that arrived as a map.
QVariantMap completeOptions(const QVariantMap &request, const importrequest::LibrarySelection &library,
    const importrequest::SubSelection &subSideBar)
{
    // The result is a map, so each test compares it with an expected map passed through the same
    // fromMap/toMap round trip.
    return importrequest::completeRequest(ImportRequest::fromMap(request), library, subSideBar).toMap();
}

TEST(ImportRequest, CompletesOptionsUnderCollectionsOnly)
{
    const QVariantMap paths {{importkey::paths, QStringList {QStringLiteral("/tmp/a.pdf")}}};
    QVariantMap toDocuments = paths;
    toDocuments.insert(importkey::boolImportToDocument, true);
    QVariantMap withNode = paths;
    withNode.insert(importkey::dbNode, record("given"));
    QVariantMap withName = paths;
    withName.insert(importkey::newFolderName, QStringLiteral("Mine"));
    // The free name the sub selection offers; it is expected only when a collection is chosen and
    // the request carries no name of its own.
    const QString freeName = QStringLiteral("untitled folder 3");
    // A dbNode is added only with Collections selected and a folder or collection row under it. A
    // tag row, a Documents selection, the import-to-Documents flag or a dbNode already given each
    // leave the request as it was.
    const CompletionCase cases[] = {
        {"folder under Collections", paths, QWNodeTypeCollections, QWNodeTypeFolder,
            {{importkey::dbNode, record("sub")}}},
        {"collection under Collections", paths, QWNodeTypeCollections, QWNodeTypeCollection,
            {{importkey::dbNode, record("sub")}, {importkey::newFolderName, freeName}}},
        {"collection keeps the sender's name", withName, QWNodeTypeCollections, QWNodeTypeCollection,
            {{importkey::dbNode, record("sub")}}},
        {"tag row is no target", paths, QWNodeTypeCollections, QWNodeTypeTag, {}},
        {"Documents selected", paths, QWNodeTypeDocuments, QWNodeTypeFolder, {}},
        {"into Documents only", toDocuments, QWNodeTypeCollections, QWNodeTypeFolder, {}},
        {"target already given", withNode, QWNodeTypeCollections, QWNodeTypeCollection, {}},
    };
    for (const CompletionCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case offers the same record and free name; only the sub type varies.
        const importrequest::SubSelection sub {c.subType, record("sub"), freeName};
        // The library's node is left empty; only its type takes part in these cases.
        const QVariantMap completed = completeOptions(c.request, {{}, c.libraryType}, sub);
        QVariantMap expected = c.request;
        for (auto it = c.expectedAdded.cbegin(); it != c.expectedAdded.cend(); ++it)
            expected.insert(it.key(), it.value());
        // The expected map takes the same round trip, so any defaults that fromMap/toMap add
        // appear on both sides.
        EXPECT_EQ(completed, ImportRequest::fromMap(expected).toMap());
    }
}

TEST(ImportRequest, LastSelectNodeIsAWeakHandle)
{
    std::shared_ptr<QString> node = sideBarNode("Documents");
    // Even an empty request gets lastSelectNode, taken from the library selection.
    const QVariantMap completed = completeOptions({}, {node, QWNodeTypeDocuments}, {});
    const QVariant handle = completed.value(importkey::lastSelectNode);
    EXPECT_EQ(importrequest::nodeFromHandle(handle), node);
    // Dropping the only strong owner makes the handle resolve to null, so a completed request
    // never keeps a side-bar node alive.
    node.reset();
    EXPECT_EQ(importrequest::nodeFromHandle(handle), nullptr);

    // A sender's own node is kept, and held weakly from then on.
    std::shared_ptr<QString> other = sideBarNode("Recent");
    const std::shared_ptr<QString> selected = sideBarNode("Documents");
    QVariant kept;
    {
        const QVariantMap given {{importkey::lastSelectNode, QVariant::fromValue(std::shared_ptr<void>(other))}};
        kept = completeOptions(given, {selected, QWNodeTypeDocuments}, {}).value(importkey::lastSelectNode);
    }
    // The sender's own node is kept in preference to the library selection `selected`.
    EXPECT_EQ(importrequest::nodeFromHandle(kept), other);
    other.reset();
    EXPECT_EQ(importrequest::nodeFromHandle(kept), nullptr);
}

TEST(ImportRequest, DragPathsAreLocalFilesOnly)
{
    // Mixes local files, one of them with a space, with a remote URL and an empty URL; only the
    // local paths come back, spelled as on disk and in their original order.
    const QList<QUrl> urls {QUrl::fromLocalFile(QStringLiteral("/tmp/a b.pdf")),
        QUrl(QStringLiteral("https://example.org/x.pdf")), QUrl(), QUrl::fromLocalFile(QStringLiteral("/tmp/c"))};
    EXPECT_EQ(
        importrequest::localPaths(urls), (QStringList {QStringLiteral("/tmp/a b.pdf"), QStringLiteral("/tmp/c")}));
    EXPECT_TRUE(importrequest::localPaths({QUrl(QStringLiteral("https://example.org/"))}).isEmpty());
}

TEST(ImportRequest, HintFollowsLostFilesOrTheSetting)
{
    // The hint shows when any path was lost, or when the setting asks for it even with nothing
    // lost.
    EXPECT_FALSE(importrequest::shouldShowHint({}, false));
    EXPECT_TRUE(importrequest::shouldShowHint({}, true));
    EXPECT_TRUE(importrequest::shouldShowHint({QStringLiteral("/x")}, false));
}

// The request decision on real dropped paths.
class ImportDecisionTest : public ImportingTest {
protected:
    void SetUp() override
    {
        ImportingTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        file = make(QStringLiteral("a.pdf"));
        folder = dir.filePath(QStringLiteral("Folder"));
        QDir().mkpath(folder);
        make(QStringLiteral("Folder/b.pdf"));
        package = dir.filePath(QStringLiteral("Notes.app"));
        QDir().mkpath(package + QStringLiteral("/Contents"));
        coordinator.emplace(queue, &window, &window);
        // Recording instead of enqueuing lets each case see the decision without starting an
        // import.
        coordinator->setEnqueue([this](Operation operation, const QVariantMap &options) {
            queued.append(operation);
            queuedOptions.append(options);
        });
    }
    void TearDown() override
    {
        // The coordinator is destroyed before the base teardown resets the shared services and
        // settings.
        coordinator.reset();
        ImportingTest::TearDown();
    }
    // Hands the coordinator `request`; the sheet that then asks how to
    // import, or null when none was shown.
    KeepWindowAskController *askSheetFor(const QVariantMap &request)
    {
        // The spy exists before the call, because the sheet may be announced synchronously inside
        // it.
        QSignalSpy asked(&*coordinator, &ImportCoordinator::askSheetShown);
        coordinator->onAddFilesToLibrary(request);
        // No wait if the signal already fired; otherwise up to five seconds for a sheet shown
        // later.
        if (!asked.count() && !asked.wait(5000))
            return nullptr;
        // The signal's first argument is the sheet as a QWidget pointer; the cast gives null if it
        // is another kind of widget.
        return qobject_cast<KeepWindowAskController *>(asked.first().first().value<QWidget *>());
    }
    QString make(const QString &name)
    {
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("%PDF-1.4\n");
        return out.fileName();
    }

    QTemporaryDir dir;
    QString file, folder, package;
    QWFileImportQueue queue;
    QWidget window;
    std::optional<ImportCoordinator> coordinator;
    QList<Operation> queued;
    QList<QVariantMap> queuedOptions;
};

struct DecisionCase {
    const char *name;
    int paths; // 0 files, 1 a folder, 2 a package
    bool newTags;
    bool ask;
    bool hierarchical;
    std::optional<Operation> expected; // nullopt: the ask sheet
};

TEST_F(ImportDecisionTest, ChoosesTheImportFromPathsTagsAndSettings)
{
    // New tags always give Flat. Otherwise, with ask on, a folder shows the sheet and anything
    // else is Flat. With ask off, hierarchical picks FolderStructure or Flat. So "files, ask,
    // hierarchical" gives Flat even though no sheet is shown.
    const DecisionCase cases[] = {
        {"files, ask", 0, false, true, false, Operation::Flat},
        {"files, ask, hierarchical", 0, false, true, true, Operation::Flat},
        {"files, no ask", 0, false, false, false, Operation::Flat},
        {"files, hierarchical", 0, false, false, true, Operation::FolderStructure},
        {"files, tags, hierarchical", 0, true, false, true, Operation::Flat},
        {"folder, ask", 1, false, true, false, std::nullopt},
        {"folder, ask, hierarchical", 1, false, true, true, std::nullopt},
        {"folder, tags, ask", 1, true, true, false, Operation::Flat},
        {"folder, tags, hierarchical", 1, true, false, true, Operation::Flat},
        {"folder, no ask", 1, false, false, false, Operation::Flat},
        {"folder, hierarchical", 1, false, false, true, Operation::FolderStructure},
        {"package, ask", 2, false, true, false, Operation::Flat},
        {"package, tags, ask", 2, true, true, true, Operation::Flat},
        {"package, hierarchical", 2, false, false, true, Operation::FolderStructure},
    };
    for (const DecisionCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the operations are cleared; queuedOptions keeps growing across cases, which is why
        // only its last entry is checked.
        queued.clear();
        ImportingSettings::setKeepImportWindowAsk(c.ask);
        ImportingSettings::setHierarchicalFolder(c.hierarchical);
        const QString path = c.paths == 0 ? file : c.paths == 1 ? folder : package;
        QVariantMap request {{importkey::paths, QStringList {path}}};
        if (c.newTags)
            request.insert(importkey::newTags, QStringList {QStringLiteral("red")});
        QSignalSpy asked(&*coordinator, &ImportCoordinator::askSheetShown);
        coordinator->onAddFilesToLibrary(request);
        // A decided case must have queued before onAddFilesToLibrary returns.
        if (c.expected) {
            EXPECT_EQ(queued, QList<Operation> {*c.expected});
            continue;
        }
        EXPECT_TRUE(queued.isEmpty());
        ASSERT_TRUE(asked.wait(5000));
        auto *sheet = qobject_cast<KeepWindowAskController *>(asked.first().first().value<QWidget *>());
        ASSERT_TRUE(sheet);
        // Answering No queues a flat import whose options are the request as it came in, after the
        // round trip.
        sheet->clickNO();
        EXPECT_EQ(queued, QList<Operation> {Operation::Flat});
        EXPECT_EQ(queuedOptions.last(), ImportRequest::fromMap(request).toMap());
    }
}

TEST_F(ImportDecisionTest, AskSheetRemembersTheAnswer)
{
    ImportingSettings::setKeepImportWindowAsk(true);
    KeepWindowAskController *sheet = askSheetFor({{importkey::paths, QStringList {folder}}});
    ASSERT_TRUE(sheet);
    // The "don't ask again" box starts unchecked. Clicking it turns the ask setting off at once,
    // before any answer is given.
    EXPECT_FALSE(sheet->checkBtn()->isChecked());
    sheet->checkBtn()->click();
    EXPECT_FALSE(ImportingSettings::keepImportWindowAsk());
    // Yes queues the structure import and stores hierarchical as true; with ask now off, the next
    // folder skips the sheet.
    sheet->clickYES();
    EXPECT_EQ(queued, QList<Operation> {Operation::FolderStructure});
    EXPECT_TRUE(ImportingSettings::hierarchicalFolder());
    // The next folder goes straight to the structure import.
    coordinator->onAddFilesToLibrary({{importkey::paths, QStringList {folder}}});
    EXPECT_EQ(queued.size(), 2);
    EXPECT_EQ(queued.last(), Operation::FolderStructure);
}

// Closed without an answer, by Escape or by its close button, the sheet
// backs out of the import: nothing is queued and nothing is remembered.
TEST_F(ImportDecisionTest, AskSheetClosedUnansweredImportsNothing)
{
    ImportingSettings::setKeepImportWindowAsk(true);
    ImportingSettings::setHierarchicalFolder(true);
    // The two ways of closing without an answer: the Escape key and close().
    const std::function<void(KeepWindowAskController *)> closings[]
        = {[](KeepWindowAskController *sheet) { QTest::keyClick(sheet, Qt::Key_Escape); },
            [](KeepWindowAskController *sheet) { sheet->close(); }};
    for (const auto &close : closings) {
        // A QPointer, so that a sheet deleted on close reads as null below rather than dangling.
        QPointer<KeepWindowAskController> sheet = askSheetFor({{importkey::paths, QStringList {folder}}});
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        close(sheet);
        // Either a deleted sheet or a hidden one counts as closed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }, 5000));
        // Runs whatever the close posted before the checks, so a late answer would be caught.
        QCoreApplication::processEvents();
        EXPECT_TRUE(queued.isEmpty()) << "an unanswered sheet imported";
        // Both settings were true before the sheet opened; they are still true, so the close
        // stored nothing.
        EXPECT_TRUE(ImportingSettings::hierarchicalFolder());
        EXPECT_TRUE(ImportingSettings::keepImportWindowAsk());
    }
}

TEST_F(ImportDecisionTest, AskSheetHasATitleAndRoomForAllItHolds)
{
    ImportingSettings::setKeepImportWindowAsk(true);
    KeepWindowAskController *sheet = askSheetFor({{importkey::paths, QStringList {folder}}});
    ASSERT_TRUE(sheet);
    // Lets pending layout and resize events take effect before any geometry is measured.
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheet->windowTitle().isEmpty());
    EXPECT_GE(sheet->height(), sheet->sizeHint().height());
    EXPECT_GE(sheet->width(), sheet->sizeHint().width());
    for (const QWidget *child : sheet->findChildren<QWidget *>()) {
        if (!child->isVisibleTo(sheet))
            continue;
        // The child's rectangle is mapped into sheet coordinates, so nested widgets are checked
        // against the sheet's own rect.
        const QRect placed(child->mapTo(sheet, QPoint()), child->size());
        EXPECT_TRUE(sheet->rect().contains(placed)) << child->metaObject()->className();
        EXPECT_GE(child->height(), child->minimumSizeHint().height()) << child->metaObject()->className();
    }
    // Answers the sheet so it does not stay open after the test.
    sheet->clickNO();
}

TEST_F(ImportDecisionTest, RequestWithoutPathsImportsNothing)
{
    // Neither a missing paths key nor an empty paths list reaches the enqueue step.
    coordinator->onAddFilesToLibrary({});
    coordinator->onAddFilesToLibrary({{importkey::paths, QStringList {}}});
    EXPECT_TRUE(queued.isEmpty());
}

} // namespace
