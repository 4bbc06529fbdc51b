/*
 * Tests the document view's data source, both as pure decisions and attached to a collection view.
 * SelectionOutcome::decide gives the status text, empty text and menu flags from counts, node and
 * view type. dropImportRequest gives the import request for a drop zone, and filterAfterKey gives
 * type-to-find filtering. DocumentViewTest puts a data source on a shown view and resets the
 * shared data source manager around each test. DropTest also records every posted import request.
 * The host callbacks given to setHost let each test observe and steer what the source asks of the
 * window.
 */
#include "AppFixture.h"

#include "app/AppMenuController.h"
#include "app/DocumentViewDataSource.h"
#include "browser/QWImportDraggingView.h"
#include "browser/QWSectionItemView.h"
#include "browser/QWThumbStackView.h"
#include "browser/QWThumbnailLoader.h"
#include "browserdata/QWDataSourceManager.h"
#include "collectionview/QWCollectionView.h"
#include "controls/MAAttachedWindow.h"
#include "import/ImportKeys.h"
#include "importing/RequestCompletion.h"
#include "inspector/TagPopoverWindow.h"
#include "platform/foundation/NotificationCenter.h"
#include "theme/QWThemeManager.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTest>
#include <QUrl>

#include <optional>

namespace {

// An item holding only a Path entry, under the box path. Two items built from the same path are
// later found equal.
QWItemDataPtr item(const QString &path)
{
    return std::make_shared<QWSafeBoxItemData>(QVariantMap {{QStringLiteral("Path"), path}}, QStringLiteral("/box"));
}

// Wraps each item in a QVariant, the form the section data is built from.
QWSectionDataPtr section(const QString &title, const QList<QWItemDataPtr> &items)
{
    QVariantList datas;
    for (const QWItemDataPtr &each : items)
        datas.append(QVariant::fromValue(each));
    return std::make_shared<QWSectionData>(title, datas);
}

// Makes count items with paths /prefix/0.pdf up to /prefix/count-1.pdf. For example, items("b", 2)
// gives /b/0.pdf and /b/1.pdf.
QList<QWItemDataPtr> items(const QString &prefix, int count)
{
    QList<QWItemDataPtr> made;
    for (int i = 0; i < count; ++i)
        made.append(item(QStringLiteral("/%1/%2.pdf").arg(prefix).arg(i)));
    return made;
}

// The status line and menu flags from the counts.
struct StatusCase {
    const char *name;
    qint64 selected;
    qint64 total;
    bool searching;
    int nodeType;
    QString status;
    bool visible;
    bool moveToTrash;
    bool actionWindow;
};

TEST(DocumentViewStatus, DecidesTextAndFlagsFromTheCounts)
{
    // Totals of 12345 and 1500 show grouped digits in the English locale. With no selection, the
    // line hides only in the case where nothing is shown and no search runs. Move to trash follows
    // a selection but is off in the Trash node. Across these cases, the action window is set only
    // for two or more selected under Documents.
    const StatusCase cases[] = {
        {"nothing shown", 0, 0, false, QWNodeTypeDocuments, QStringLiteral("0 documents"), false, false, false},
        {"one shown", 0, 1, false, QWNodeTypeDocuments, QStringLiteral("1 document"), true, false, false},
        {"many shown, grouped", 0, 12345, false, QWNodeTypeDocuments, QStringLiteral("12,345 documents"), true, false,
            false},
        {"nothing found", 0, 0, true, QWNodeTypeDocuments, QStringLiteral("0 documents found"), true, false, false},
        {"one found", 0, 1, true, QWNodeTypeDocuments, QStringLiteral("1 document found"), true, false, false},
        {"many found", 0, 1500, true, QWNodeTypeDocuments, QStringLiteral("1,500 documents found"), true, false, false},
        {"one selected", 1, 1, false, QWNodeTypeDocuments, QStringLiteral("1 of 1 selected"), true, true, false},
        {"two selected", 2, 7, false, QWNodeTypeDocuments, QStringLiteral("2 of 7 selected"), true, true, true},
        {"512 selected", 512, 1000, true, QWNodeTypeDocuments, QStringLiteral("512 of 1,000 selected"), true, true,
            true},
        {"selected in Trash", 3, 9, false, QWNodeTypeTrash, QStringLiteral("3 of 9 selected"), true, false, false},
        {"selected without a node", 3, 9, false, 0, QStringLiteral("3 of 9 selected"), true, true, false},
    };
    // A fixed English locale, so the grouping separator does not follow the machine's settings.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.name);
        const SelectionOutcome outcome = SelectionOutcome::decide(
            c.selected, c.total, c.searching, c.nodeType, ItemViewType::Documents, std::nullopt, english);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.statusVisible, c.visible);
        // hasSelection is not listed per case: it follows from at least one item being selected.
        EXPECT_EQ(outcome.hasSelection, c.selected >= 1);
        EXPECT_EQ(outcome.moveToTrash, c.moveToTrash);
        EXPECT_EQ(outcome.showActionWindow, c.actionWindow);
    }
}

// An empty view says why when its emptiness is news.
TEST(DocumentViewStatus, AnEmptyViewSaysWhyWhenItIsNews)
{
    // Field defaults let most cases leave out the last section count, which is 0, and the second
    // side bar choice, which is Other.
    const struct {
        const char *name;
        qint64 total;
        bool searching;
        int nodeType;
        ItemViewType viewType;
        QString text;
        // An empty optional, as for the locked SafeBox, means there is no last section count; that
        // case gets no empty text.
        std::optional<qint64> lastSectionCount = 0;
        SecondSideBarChoice shown = SecondSideBarChoice::Other;
    } cases[] = {
        {"search without result", 0, true, QWNodeTypeDocuments, ItemViewType::Documents,
            QStringLiteral("No documents found.")},
        {"emptied Trash", 0, false, QWNodeTypeTrash, ItemViewType::Documents, QStringLiteral("The Trash is empty.")},
        {"emptied SafeBox", 0, false, QWNodeTypeSafeBox, ItemViewType::SafeBoxFiles,
            QStringLiteral("The SafeBox is empty.")},
        {"search in the Trash", 0, true, QWNodeTypeTrash, ItemViewType::Documents,
            QStringLiteral("No documents found.")},
        {"Trash with documents", 2, false, QWNodeTypeTrash, ItemViewType::Documents, QString()},
        {"documents found", 3, true, QWNodeTypeDocuments, ItemViewType::Documents, QString()},
        {"empty library", 0, false, QWNodeTypeDocuments, ItemViewType::Documents, QString()},
        {"a board while searching", 0, true, QWNodeTypeDocuments, ItemViewType::FileTypeTiles, QString()},
        {"Flagged board without flags", 0, false, QWNodeTypeFlagged, ItemViewType::FlagTiles,
            QStringLiteral("No documents are flagged.")},
        {"Flagged board with flags", 0, false, QWNodeTypeFlagged, ItemViewType::FlagTiles, QString(), 2},
        {"locked SafeBox", 0, false, QWNodeTypeSafeBox, ItemViewType::SafeBoxFiles, QString(), std::nullopt},
        {"Untagged without documents", 0, false, QWNodeTypeTags, ItemViewType::Documents,
            QStringLiteral("No documents are untagged."), 0, SecondSideBarChoice::Untagged},
        {"Untagged with documents", 3, false, QWNodeTypeTags, ItemViewType::Documents, QString(), 0,
            SecondSideBarChoice::Untagged},
        {"search from Untagged", 0, true, QWNodeTypeTags, ItemViewType::Documents,
            QStringLiteral("No documents found."), 0, SecondSideBarChoice::Untagged},
        {"a tag without documents", 0, false, QWNodeTypeTags, ItemViewType::Documents,
            QStringLiteral("No documents have this tag."), 0, SecondSideBarChoice::Tag},
        {"tags without documents", 0, false, QWNodeTypeTags, ItemViewType::Documents,
            QStringLiteral("No documents have these tags."), 0, SecondSideBarChoice::Tags},
        {"a tag with documents", 2, false, QWNodeTypeTags, ItemViewType::Documents, QString(), 0,
            SecondSideBarChoice::Tag},
        {"search from a tag", 0, true, QWNodeTypeTags, ItemViewType::Documents, QStringLiteral("No documents found."),
            0, SecondSideBarChoice::Tag},
    };
    // Only the empty text is checked here, and the selection count passed is 0 for every case. A
    // search with no result says No documents found under every node tried. A Flagged board whose
    // last section counts 2 says nothing.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SelectionOutcome::decide(
                      0, c.total, c.searching, c.nodeType, c.viewType, c.lastSectionCount, QLocale(), c.shown)
                      .emptyText,
            c.text);
    }
}

TEST(DocumentViewStatus, AuthorsViewCountsItsLastSection)
{
    // For author tiles, a last section count above zero is what the status counts. This gives 1
    // author despite 40 documents, and 6 authors, shown, with a total of zero. A count of zero
    // falls back to the document total, giving 2 documents.
    EXPECT_EQ(SelectionOutcome::decide(0, 40, false, QWNodeTypeDocuments, ItemViewType::AuthorTiles, 1).status,
        QStringLiteral("1 author"));
    EXPECT_EQ(SelectionOutcome::decide(0, 0, false, QWNodeTypeDocuments, ItemViewType::AuthorTiles, 6).status,
        QStringLiteral("6 authors"));
    EXPECT_TRUE(SelectionOutcome::decide(0, 0, false, QWNodeTypeDocuments, ItemViewType::AuthorTiles, 6).statusVisible);
    EXPECT_EQ(SelectionOutcome::decide(0, 2, false, QWNodeTypeDocuments, ItemViewType::AuthorTiles, 0).status,
        QStringLiteral("2 documents"));
}

struct DropCase {
    const char *name;
    int zone;
    int nodeType;
    bool cmd;
    QVariantMap expected;
};

TEST(DocumentViewDrop, ZoneAndNodeDecideTheRequest)
{
    const QStringList paths {QStringLiteral("/tmp/a.pdf")};
    // Zone -1 is the plain area. It sets boolImportToDocument false under Collections and true
    // under Tags, and passes cmd through. Zone 1 asks for a new folder named Untitled Folder. The
    // tag zone 0 gives no request, because its tags are asked for first, and the unknown zone 7
    // gives none either.
    const DropCase cases[] = {
        {"plain, Collections", -1, QWNodeTypeCollections, false,
            {{importkey::paths, paths}, {importkey::boolImportToDocument, false}, {importkey::cmd, false}}},
        {"plain, Tags", -1, QWNodeTypeTags, true,
            {{importkey::paths, paths}, {importkey::boolImportToDocument, true}, {importkey::cmd, true}}},
        {"new folder", 1, QWNodeTypeCollections, false,
            {{importkey::paths, paths}, {importkey::boolImportToDocument, true}, {importkey::doNewFolderAction, true},
                {importkey::newFolderName, QStringLiteral("Untitled Folder")}, {importkey::cmd, false}}},
        {"tag zone asks first", 0, QWNodeTypeDocuments, false, {}},
        {"unknown zone", 7, QWNodeTypeDocuments, false, {}},
    };
    for (const DropCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ImportRequest> request = dropImportRequest(c.zone, paths, c.cmd, c.nodeType);
        // A missing request compares as an empty map, which is what the cases without a request
        // expect.
        EXPECT_EQ(request ? request->toMap() : QVariantMap(), c.expected);
    }
    // An empty path list gives no request, even in the plain zone.
    EXPECT_FALSE(dropImportRequest(-1, {}, false, QWNodeTypeDocuments).has_value());
}

struct FilterCase {
    const char *name;
    QString filter;
    QChar key;
    bool command;
    std::optional<QString> expected;
};

TEST(DocumentViewKeys, TypeToFindEditsTheFilter)
{
    // Character 0x7F, ASCII DEL, stands for the delete key here.
    const QChar del(0x7F);
    // Letters, digits and the brace extend the filter, with capitals lowered. Other punctuation,
    // any key with command held, and delete on an empty filter give nothing. Delete drops the last
    // character, down to a present but empty filter.
    const FilterCase cases[] = {
        {"letter starts", {}, QLatin1Char('a'), false, QStringLiteral("a")},
        {"brace is a letter", QStringLiteral("a"), QLatin1Char('{'), false, QStringLiteral("a{")},
        {"digit appends", QStringLiteral("a"), QLatin1Char('7'), false, QStringLiteral("a7")},
        {"a capital starts as its small letter", {}, QLatin1Char('R'), false, QStringLiteral("r")},
        {"a capital appends as its small letter", QStringLiteral("r"), QLatin1Char('E'), false, QStringLiteral("re")},
        {"punctuation refused", {}, QLatin1Char('.'), false, std::nullopt},
        {"command held", {}, QLatin1Char('a'), true, std::nullopt},
        {"delete without filter", {}, del, false, std::nullopt},
        {"delete shortens", QStringLiteral("ab"), del, false, QStringLiteral("a")},
        {"delete clears one character", QStringLiteral("a"), del, false, QString()},
    };
    for (const FilterCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DocumentViewDataSource::filterAfterKey(c.filter, c.key, c.command), c.expected);
    }
}

class DocumentViewTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        view.resize(500, 400);
        view.show();
        // The source takes the view when constructed and serves as both its data source and
        // delegate. TearDown detaches both before destroying it.
        source.emplace(&view);
        view.setDataSource(&*source);
        view.setDelegate(&*source);
        // The shared data source manager is cleared at both ends, so sources added by one test do
        // not reach the next.
        QWDataSourceManager::resetForTesting();
    }
    void TearDown() override
    {
        view.setDataSource(nullptr);
        view.setDelegate(nullptr);
        // Resetting the optional destroys the source only after the view has let go of it.
        source.reset();
        QWDataSourceManager::resetForTesting();
        AppTest::TearDown();
    }

    QWCollectionView view;
    std::optional<DocumentViewDataSource> source;
};

TEST_F(DocumentViewTest, ContentHeightAndSectionRectanglesStackFromTheTop)
{
    QWViewSizeManager::viewSizeManager().setItemViewType(ItemViewType::Documents);
    QList<QWSectionDataPtr> sections {section(QStringLiteral("A"), items(QStringLiteral("a"), 30)),
        section(QStringLiteral("B"), items(QStringLiteral("b"), 3)),
        section(QStringLiteral("C"), items(QStringLiteral("c"), 40))};
    // The middle section is folded, so only its header counts toward the height.
    sections[1]->setIsExpand(false);
    source->setSections(sections);

    const double width = view.viewport()->width();
    const double visible = view.viewport()->height();
    QWDefaultSectionLayoutManager layout;
    layout.setLayoutWidth(width);
    // The expected heights come from a separate default layout of the same width. A and C count
    // the content of 30 and 40 items, and folded B counts a header alone.
    const double heights[] = {
        layout.contentHeightWithItemCount(30), layout.sectionHeaderViewHeight(), layout.contentHeightWithItemCount(40)};
    const double total = heights[0] + heights[1] + heights[2];
    // The content must be taller than the viewport, so the sum is not met merely by filling the
    // visible height.
    ASSERT_GT(total, visible);
    // The content size is the viewport's width by the sum of the three heights.
    EXPECT_EQ(source->contentSize(), QSizeF(width, total));
    EXPECT_EQ(source->collectionViewContentHeight(&view), total);

    // Sections stack from the top in a space whose y grows upward. A spans from total minus its
    // height up to total, B lies below it, and C ends at 0.
    double y = total;
    for (int s = 0; s < 3; ++s) {
        y -= heights[s];
        EXPECT_EQ(source->collectionViewSectionRect(&view, s), QRectF(0, y, width, heights[s])) << s;
    }
    // A negative index gives an empty rectangle at the top edge, and an index past the end reads
    // as expanded.
    EXPECT_EQ(source->collectionViewSectionRect(&view, -1), QRectF(0, total, width, 0));
    EXPECT_FALSE(source->collectionViewSectionIsExpand(&view, 1));
    EXPECT_TRUE(source->collectionViewSectionIsExpand(&view, 9));
    // The source's layout manager takes the viewport's width.
    EXPECT_EQ(source->layoutManager()->layoutWidth(), width);
}

TEST_F(DocumentViewTest, UntitledViewsMeasureTheFirstSectionAndFillTheVisibleHeight)
{
    // For plain lists only the first section is measured. Its 2 items fill less than the viewport,
    // so the content takes the viewport's height, and the 400 items of the second section make no
    // difference.
    QWViewSizeManager::viewSizeManager().setItemViewType(ItemViewType::PlainList);
    source->setSections({section({}, items(QStringLiteral("a"), 2)), section({}, items(QStringLiteral("b"), 400))});
    EXPECT_EQ(source->contentSize().height(), double(view.viewport()->height()));
    // ItemViewType(9) has no layout manager, and the content still fills the visible height.
    QWViewSizeManager::viewSizeManager().setItemViewType(ItemViewType(9));
    EXPECT_EQ(source->layoutManager(), nullptr);
    EXPECT_EQ(source->contentSize().height(), double(view.viewport()->height()));
}

TEST_F(DocumentViewTest, PairLookUpsGoBothWays)
{
    const QList<QWItemDataPtr> a = items(QStringLiteral("a"), 3);
    const QList<QWItemDataPtr> b = items(QStringLiteral("b"), 2);
    // Item a[1] is placed in both sections, at 0,1 and at 1,1.
    source->setSections({section(QStringLiteral("A"), a), section(QStringLiteral("B"), {b[0], a[1], b[1]})});
    EXPECT_EQ(source->itemDataWithSectionIndexSet({1, 2}), b[1]);
    // A section or item index outside the lists gives null.
    EXPECT_EQ(source->itemDataWithSectionIndexSet({2, 0}), nullptr);
    EXPECT_EQ(source->itemDataWithSectionIndexSet({-1, 0}), nullptr);
    EXPECT_EQ(source->itemDataWithSectionIndexSet({0, 3}), nullptr);
    EXPECT_EQ(source->sectionDataWithIndex(1)->title(), QStringLiteral("B"));
    EXPECT_EQ(source->sectionDataWithIndex(2), nullptr);
    // An item shown twice answers its first place; an equal record is found.
    EXPECT_EQ(source->indexSetWithItemData(a[1]), QWSectionIndexSet(0, 1));
    // A fresh item with b[1]'s path is found at 1,2, so lookup goes by equal records rather than
    // by the same pointer.
    EXPECT_EQ(source->indexSetWithItemData(item(QStringLiteral("/b/1.pdf"))), QWSectionIndexSet(1, 2));
    EXPECT_EQ(source->indexSetWithItemData(item(QStringLiteral("/elsewhere.pdf"))), std::nullopt);
    EXPECT_EQ(source->indexSetWithItemData(nullptr), std::nullopt);
    // Index sets that point nowhere are dropped, and the rest keep the order asked for: 1,1 gives
    // a[1] and 0,0 gives a[0].
    EXPECT_EQ(source->itemDatasWithSectionIndexSets({{1, 1}, {5, 5}, {0, 0}}), (QList<QWItemDataPtr> {a[1], a[0]}));
    // Changed in place and re-indexed.
    source->mutableSections()[0]->datas().removeFirst();
    source->sectionsChanged();
    EXPECT_EQ(source->indexSetWithItemData(a[1]), QWSectionIndexSet(0, 0));
}

TEST_F(DocumentViewTest, ItemViewsShowTheirRecords)
{
    QWViewSizeManager::viewSizeManager().setItemViewType(ItemViewType::Documents);
    const QList<QWItemDataPtr> a = items(QStringLiteral("a"), 3);
    source->setSections({section(QStringLiteral("A"), a)});
    view.reloadData();
    // Item 0,2 gets a section item view carrying a[2] at index 2. Item 0,9 and section 1 lie
    // outside the data and give null.
    auto *shown
        = qobject_cast<QWSectionItemView *>(source->collectionViewWillDisplayItemViewIndexSet(&view, nullptr, {0, 2}));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->itemData(), a[2]);
    EXPECT_EQ(shown->itemIndex(), 2);
    EXPECT_EQ(source->collectionViewWillDisplayItemViewIndexSet(&view, nullptr, {0, 9}), nullptr);
    EXPECT_TRUE(source->collectionViewWillDisplaySectionViewSectionIndex(&view, nullptr, 0));
    EXPECT_EQ(source->collectionViewWillDisplaySectionViewSectionIndex(&view, nullptr, 1), nullptr);
    // A thumbnail for an item no longer shown, or none at all, is ignored.
    platform::NotificationCenter::defaultCenter().post(
        QWThumbnailLoader::kDidLoadNotification, QVariant::fromValue(item(QStringLiteral("/gone.pdf"))));
    platform::NotificationCenter::defaultCenter().post(QWThumbnailLoader::kDidLoadNotification);
    // Last, a thumbnail for an item that is shown is posted.
    platform::NotificationCenter::defaultCenter().post(
        QWThumbnailLoader::kDidLoadNotification, QVariant::fromValue(a[0]));
}

TEST_F(DocumentViewTest, SelectionUpdatesStatusLineAndMenus)
{
    QLabel label;
    AppMenuController menus;
    source->setStatusLabel(&label);
    source->setMenuController(&menus);
    int nodeType = QWNodeTypeDocuments;
    // The host reads the node type through a lambda holding a reference, so changing nodeType
    // later changes what the source sees.
    source->setHost({.libraryNodeType = [&nodeType] { return nodeType; }});
    const QList<QWItemDataPtr> a = items(QStringLiteral("a"), 3);
    QList<QWBrowserItemPtr> shown(a.cbegin(), a.cend());
    QWDataSourceManager::shareDataSourceManager().addSource(shown);
    source->setSections({section(QStringLiteral("A"), a)});
    view.reloadData();

    // With nothing selected, the label shows the total of 3 and no file counts as selected.
    source->collectionViewItemDidSelected(&view);
    EXPECT_EQ(label.text(), QStringLiteral("3 documents"));
    EXPECT_FALSE(menus.bHasFileSelected());

    view.selectItemIndexWithSectionIndexSets({{0, 0}, {0, 2}});
    source->collectionViewItemDidSelected(&view);
    EXPECT_EQ(label.text(), QStringLiteral("2 of 3 selected"));
    EXPECT_TRUE(menus.bHasFileSelected());
    EXPECT_TRUE(menus.bNewFolderFromSelection());
    EXPECT_TRUE(menus.bMoveToTrash());

    // Only the node changes: the same two selected items no longer allow moving to the Trash once
    // the host reports the Trash node.
    nodeType = QWNodeTypeTrash;
    source->collectionViewItemDidSelected(&view);
    EXPECT_FALSE(menus.bMoveToTrash());
}

class DropTest : public DocumentViewTest {
protected:
    void SetUp() override
    {
        DocumentViewTest::SetUp();
        // Each posted ImportRequest notification is recorded as a map; TearDown removes the
        // observer before the view goes.
        platform::NotificationCenter::defaultCenter().addObserver(this, ImportRequest::kNotificationName,
            [this](const platform::Notification &note) { requests.append(note.object.toMap()); });
    }
    void TearDown() override
    {
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        DocumentViewTest::TearDown();
    }
    void drop(QMimeData &data, Qt::DropActions actions, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The drop at 10,10 goes straight to the source's conclude handler, without the enter and
        // move events a real drag sends first.
        QDropEvent event(QPointF(10, 10), actions, &data, Qt::NoButton, modifiers);
        source->onCollectionViewConcludeDragOperation(&view, &event);
    }

    QList<QVariantMap> requests;
};

TEST_F(DropTest, DroppedFilesBecomeOneRequest)
{
    QMimeData files;
    files.setUrls(
        {QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf")), QUrl(QStringLiteral("https://example.org/b.pdf"))});
    // A copy gives cmd false, while a move or a held Shift gives cmd true. The remote URL is left
    // out of the paths.
    drop(files, Qt::CopyAction);
    drop(files, Qt::MoveAction);
    drop(files, Qt::CopyAction, Qt::ShiftModifier);
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].value(importkey::paths).toStringList(), QStringList {QStringLiteral("/tmp/a.pdf")});
    EXPECT_FALSE(requests[0].value(importkey::cmd).toBool());
    EXPECT_TRUE(requests[1].value(importkey::cmd).toBool());
    EXPECT_TRUE(requests[2].value(importkey::cmd).toBool());
    EXPECT_TRUE(requests[0].value(importkey::boolImportToDocument).toBool());
}

TEST_F(DropTest, DragsWithoutFileNamesPostNothing)
{
    QMimeData text;
    text.setText(QStringLiteral("/tmp/a.pdf"));
    // Plain text and a remote URL carry no local file name, so neither posts a request.
    drop(text, Qt::CopyAction);
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.org/b.pdf"))});
    drop(remote, Qt::CopyAction);
    EXPECT_TRUE(requests.isEmpty());

    // The type of this program's own document drags, from elsewhere, does
    // not stop the files it carries.
    QMimeData foreign;
    // This program's own drag type, carried together with a local URL, still yields one request.
    foreign.setData(DocumentViewDataSource::kDragResourceItemsToNode, "x");
    foreign.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/c.pdf"))});
    drop(foreign, Qt::CopyAction);
    EXPECT_EQ(requests.size(), 1);
}

TEST_F(DropTest, NewFolderZoneAsksForAFolder)
{
    // The drop zone lookup is replaced, so every point answers zone 1, the new-folder zone.
    source->setDropZoneAt([](const QPointF &) { return 1; });
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))});
    drop(files, Qt::CopyAction);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].value(importkey::doNewFolderAction).toBool());
}

// Enter, move to `point` and drop there, as a drag over the view goes.
void dragAndDrop(QWCollectionView &view, QMimeData &data, const QPointF &point)
{
    // Enter, move and drop are sent in that order to the viewport, as a drag over it delivers
    // them. The overlay appears on enter and the drop's zone is read from the point.
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &enter);
    QDragMoveEvent move(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &move);
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &drop);
}

// The tags of files dropped on the tag zone are asked for in a pop-over
// that hangs below their falling thumbnails: none of the thumbnails' white
// frames lies behind it, to show round its corners in the dark theme.
TEST_F(DropTest, TheImportTagsPopoverHangsClearOfTheThumbnails)
{
    // The dark theme is where the thumbnails' white frames would show around the pop-over's
    // rounded corners.
    QWThemeManager::themeManager().updateThemeByName(QStringLiteral("dark"));
    view.resize(700, 620);
    DocumentViewHost host;
    host.libraryNodeType = [] { return int(QWNodeTypeDocuments); };
    QList<int> overlaps;
    // The host's tag prompt does the measuring. It waits for three thumbnails to stop falling and
    // attaches a tag pop-over at the anchor given. At device pixel ratios 1 and 2 it counts the
    // thumbnail pixels lying under the pop-over, then closes the pop-over and answers with no
    // tags.
    host.askImportTags = [&](const QPoint &anchor) -> std::optional<QStringList> {
        QWThumbStackView *stack = source->thumbStackView();
        const auto resting = [&] {
            // Resting means exactly three cards exist and none of them has a running animation.
            if (!stack || stack->cards().size() != 3)
                return false;
            for (const QWidget *card : stack->cards())
                for (const QPropertyAnimation *fall : card->findChildren<QPropertyAnimation *>())
                    if (fall->state() != QAbstractAnimation::Stopped)
                        return false;
            return true;
        };
        EXPECT_TRUE(QTest::qWaitFor(resting, 10000)) << "the thumbnails never came to rest";
        QPointer<MAAttachedWindow> popover = tagpopover::attach(new TagEditorViewController(true), anchor);
        for (const qreal ratio : {1.0, 2.0}) {
            // The stack is drawn into a transparent image of its size times the ratio, so any
            // pixel with alpha above zero belongs to a card.
            QImage cards(stack->size() * ratio, QImage::Format_ARGB32_Premultiplied);
            cards.setDevicePixelRatio(ratio);
            cards.fill(Qt::transparent);
            stack->render(&cards, QPoint(), QRegion(), QWidget::DrawChildren);
            int behind = 0;
            for (int y = 0; y < popover->height() * ratio; ++y)
                for (int x = 0; x < popover->width() * ratio; ++x) {
                    // Each pop-over pixel is mapped through global coordinates into the stack. At
                    // ratio 2, pixel 10,4 is the logical point 5,2.
                    const QPoint at = stack->mapFromGlobal(popover->mapToGlobal(QPointF(x, y) / ratio)).toPoint();
                    if (stack->rect().contains(at) && cards.pixelColor(at * ratio).alpha() > 0)
                        ++behind;
                }
            overlaps.append(behind);
        }
        popover->close();
        return std::nullopt;
    };
    source->setHost(host);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf")), QUrl::fromLocalFile(QStringLiteral("/tmp/b.pdf")),
        QUrl::fromLocalFile(QStringLiteral("/tmp/c.pdf"))});
    // An overlay built over the viewport's rectangle, used only to read where its zone icons lie.
    const QWImportDraggingView probe(view.viewport()->rect());
    dragAndDrop(view, files, probe.dragIconByIndex(QWImportDraggingView::kZoneTag).center());
    // The two counts exist only once the prompt has run, and both must be zero.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlaps.size() == 2; }, 15000));
    EXPECT_EQ(overlaps, QList<int>({0, 0})) << "pixels of the thumbnails behind the pop-over at ratios 1 and 2";
}

TEST_F(DropTest, TheOverlayCoversAnOutsideDragAndItsZoneDecidesTheDrop)
{
    // The node starts as Collections, so the plain area's request has boolImportToDocument false.
    int nodeType = QWNodeTypeCollections;
    DocumentViewHost host;
    host.libraryNodeType = [&nodeType] { return nodeType; };
    std::optional<QStringList> answer = QStringList {QStringLiteral("Receipts")};
    int asked = 0;
    host.askImportTags = [&](const QPoint &) {
        ++asked;
        // The thumbnail stack must already exist whenever the tags are asked for.
        EXPECT_NE(source->thumbStackView(), nullptr) << "the thumbnails fall before the tags are asked for";
        return answer;
    };
    source->setHost(host);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))});

    // Enter alone shows the overlay over the whole viewport, in its tag-or-collection state.
    // Leaving removes it and input is enabled again.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &enter);
    ASSERT_NE(source->draggingView(), nullptr);
    EXPECT_TRUE(source->draggingView()->isInTagOrCollection());
    EXPECT_EQ(source->draggingView()->geometry(), view.viewport()->rect());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(view.viewport(), &leave);
    EXPECT_EQ(source->draggingView(), nullptr);
    EXPECT_TRUE(view.inputEnabled());

    // The plain area, then the new-folder zone.
    dragAndDrop(view, files, QPointF(view.viewport()->width() / 2.0, 5));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_FALSE(requests[0].value(importkey::boolImportToDocument).toBool());
    EXPECT_EQ(source->draggingView(), nullptr);
    QWImportDraggingView probe(view.viewport()->rect());
    dragAndDrop(view, files, probe.dragIconByIndex(QWImportDraggingView::kZoneNewFolder).center());
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[1].value(importkey::doNewFolderAction).toBool());

    // The tag zone asks for tags once the thumbnails have fallen.
    const QPointF tagZone = probe.dragIconByIndex(QWImportDraggingView::kZoneTag).center();
    // The tag zone posts nothing at first, and the overlay stays until the prompt answers. Then
    // one request with the answered tags is posted, and both the overlay and the thumbnails are
    // gone.
    dragAndDrop(view, files, tagZone);
    EXPECT_EQ(requests.size(), 2);
    EXPECT_NE(source->draggingView(), nullptr) << "the overlay stays while the tags are asked for";
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, 5000));
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[2].value(importkey::newTags).toStringList(), QStringList {QStringLiteral("Receipts")});
    EXPECT_EQ(source->draggingView(), nullptr);
    EXPECT_EQ(source->thumbStackView(), nullptr);

    // A prompt that answers no tags counts as cancelled: no request is posted, and the overlay
    // still goes.
    answer.reset();
    dragAndDrop(view, files, tagZone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 2; }, 5000));
    EXPECT_EQ(requests.size(), 3) << "a cancelled tag pop-over imports nothing";
    EXPECT_EQ(source->draggingView(), nullptr);
}

TEST_F(DocumentViewTest, SwipesGoBackOrMoveTheSideBar)
{
    bool back = false;
    int backs = 0;
    std::optional<bool> expand;
    source->setHost({.backButtonVisible = [&back] { return back; },
        .onBackButtonClick = [&backs] { ++backs; },
        .setBLeftSideBarExpand = [&expand](bool value) { expand = value; }});
    // While no back button shows, swipe 2 expands the left side bar and swipe 1 collapses it. With
    // the back button visible, the two swipes give exactly one back click and neither moves the
    // side bar.
    source->collectionViewSwipeChange(&view, 2);
    EXPECT_EQ(expand, true);
    source->collectionViewSwipeChange(&view, 1);
    EXPECT_EQ(expand, false);
    back = true;
    expand.reset();
    source->collectionViewSwipeChange(&view, 2);
    source->collectionViewSwipeChange(&view, 1);
    EXPECT_EQ(backs, 1);
    EXPECT_FALSE(expand);
}

TEST_F(DocumentViewTest, TypedKeysRegroupThroughTheHost)
{
    QWViewSizeManager::viewSizeManager().setItemViewType(ItemViewType::Documents);
    QStringList filters;
    source->setHost({.regroupWithFilter = [&filters](const QString &filter) { filters.append(filter); }});
    // Typed letters build the filter a, then ab, each passed to the host. The first Escape clears
    // it with an empty filter; the second, with nothing left to clear, calls nothing.
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent b(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    source->collectionViewKeyDown(&view, &a);
    source->collectionViewKeyDown(&view, &b);
    source->collectionViewKeyDown(&view, &escape);
    source->collectionViewKeyDown(&view, &escape);
    EXPECT_EQ(filters, (QStringList {QStringLiteral("a"), QStringLiteral("ab"), QString()}));
    // With flag tiles, typing does not regroup, so the host still holds three filters.
    QWViewSizeManager::viewSizeManager().setItemViewType(ItemViewType::FlagTiles);
    source->collectionViewKeyDown(&view, &a);
    EXPECT_EQ(filters.size(), 3);
}

} // namespace
