/*
 * Tests how the sub side bar data source creates, renames, removes and imports rows, and how its
 * tag changes reach the documents' files. The fixture adds reopen, which saves the context and
 * rebuilds the data source from the store, and alertsAfter, which gathers the alert messages one
 * action emits. Failure paths are driven with a temporary SQLite trigger that raises ABORT on a
 * chosen statement; each test drops the trigger before it ends. File-tag tests install a
 * UserTagWriter double in DBHelper and a DocumentEdits rewriter. They wait for the writes with
 * waitForFileWrites and set the writer back to null at the end.
 */
#include "SubSideBarFixture.h"

#include <QPushButton>

#include <semaphore>

#include "database/DBHelper.h"
#include "database/DocumentEdits.h"
#include "database/FileTagWriter.h"
#include "database/LibraryNotices.h"
#include "import/QWFileSysytemItem.h"
#include "platform/foundation/LineJournal.h"
#include "sidebar/TagFilesProgressSheet.h"
#include "testsupport/NoticeRecorder.h"

namespace {

using namespace sbtest;

class SubSideBarEditingTest : public SubSideBarFixture {
protected:
    void SetUp() override
    {
        SubSideBarFixture::SetUp();
        // Every test records favourite removals, though only some of them check the list.
        watchFavoriteRemovals();
    }

    // Reads the library again from the store, as the next start does.
    void reopen()
    {
        // Saving before the reset means the reload reads every change made so far. Without it,
        // unsaved edits would not appear after the reopen.
        DataBaseEngine::dataBaseEngine().context()->save();
        sub.reset();
        loadSub();
    }

    QStringList alertsAfter(const std::function<void()> &action)
    {
        // The spy is made before the action runs, so it counts only the alerts that this action
        // raised. Each message is the first signal argument, read as a string.
        QSignalSpy alerts(sub.get(), &SubSideBarDataSource::alertRequested);
        action();
        QStringList messages;
        for (const auto &call : alerts)
            messages.append(call.first().toString());
        return messages;
    }
};

// ------------------------------------------------------------ creating

TEST_F(SubSideBarEditingTest, NewRowsTakeTheFirstFreeNameAndKeepTheirPlaceAcrossAReopen)
{
    // The names "untitled folder" and "Untitled Folder 2" are both taken, with no regard to case.
    // That makes the new root folder "Untitled Folder 3", while the existing "Untitled Tag" makes
    // the next tag "untitled tag 2".
    storedNode(QStringLiteral("untitled folder"), DBNode::Folder);
    storedNode(QStringLiteral("Untitled Folder 2"), DBNode::Folder);
    storedTag(QStringLiteral("Untitled Tag"));
    loadSub();
    sub->switchByNodeType(QWNodeTypeCollections);
    // editRequested is emitted once for each new root folder or collection, which makes two.
    QSignalSpy edits(sub.get(), &SubSideBarDataSource::editRequested);
    ASSERT_NE(sub->addFolderToRoot(), nullptr);
    ASSERT_NE(sub->addCollection(), nullptr);
    EXPECT_EQ(edits.count(), 2);
    sub->selectNode(subNode(QStringLiteral("Untitled Collection")));
    // Folder names clash only with siblings, so the folder inside the new collection takes plain
    // "Untitled Folder".
    ASSERT_NE(sub->addFolder(), nullptr);
    EXPECT_EQ(sub->selectedNode()->title(), QStringLiteral("Untitled Folder"));
    sub->switchByNodeType(QWNodeTypeTags);
    ASSERT_NE(sub->addTag(), nullptr);
    ASSERT_NE(sub->addTagGroup(), nullptr);
    // This tag is added while the new group is selected, and it ends up inside the group as
    // "untitled tag 3".
    ASSERT_NE(sub->addTag(), nullptr);
    // The comma operator switches the tree first and then reads its outline, so the list holds the
    // collections outline followed by the tags outline.
    const QStringList before = (sub->switchByNodeType(QWNodeTypeCollections), subOutline())
        + (sub->switchByNodeType(QWNodeTypeTags), subOutline());

    reopen();
    sub->switchByNodeType(QWNodeTypeCollections);
    QStringList after = subOutline();
    sub->switchByNodeType(QWNodeTypeTags);
    after += subOutline();
    EXPECT_EQ(after, before);
    EXPECT_EQ(before,
        QStringList({"Uncategorized", "COLLECTIONS", "  untitled folder", "  Untitled Folder 2", "  Untitled Folder 3",
            "  Untitled Collection", "    Untitled Folder", "Untagged", "TAGS", "  Untitled Tag", "  untitled tag 2",
            "  untitled group", "    untitled tag 3"}));
}

// Documents dropped on a collection go into a new folder inside it, named
// as new folders are and shown selected; other rows get no such folder.
TEST_F(SubSideBarEditingTest, ADropOnACollectionMakesAFolderInsideIt)
{
    auto collection = storedNode(QStringLiteral("Work"), DBNode::Collection);
    storedChild(QStringLiteral("Untitled Folder"), DBNode::Folder, collection);
    storedTag(QStringLiteral("red"));
    loadSub();
    sub->switchByNodeType(QWNodeTypeCollections);
    // Work already holds "Untitled Folder", so the new folder is numbered 2. It is made inside
    // Work and selected.
    QWNode *folder = sub->addFolderByNode(subNode(QStringLiteral("Work")));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->title(), QStringLiteral("Untitled Folder 2"));
    EXPECT_EQ(folder->parent(), subNode(QStringLiteral("Work")));
    EXPECT_EQ(sub->selectedNode(), folder);
    // Uncategorized, the COLLECTIONS header and a tag row all give null, and none of them gets a
    // folder.
    EXPECT_EQ(sub->addFolderByNode(sub->uncollectionNode()), nullptr);
    EXPECT_EQ(sub->addFolderByNode(sub->collectionsRoot()), nullptr);
    EXPECT_EQ(sub->addFolderByNode(subNode(QStringLiteral("red"))), nullptr);
    reopen();
    sub->switchByNodeType(QWNodeTypeCollections);
    EXPECT_EQ(subOutline(),
        QStringList({"Uncategorized", "COLLECTIONS", "  Work", "    Untitled Folder", "    Untitled Folder 2"}));
}

TEST_F(SubSideBarEditingTest, SelectedTagsBecomeAGroup)
{
    chooseStoredTags({QStringLiteral("One"), QStringLiteral("Two")});
    ASSERT_NE(sub->addTagGroupFromSelection(), nullptr);
    reopen();
    sub->switchByNodeType(QWNodeTypeTags);
    // Both chosen tags are stored under the new group in the order they were chosen.
    EXPECT_EQ(subOutline(), QStringList({"Untagged", "TAGS", "  untitled group", "    One", "    Two"}));
}

// A creation whose save fails is taken back at once and the user told,
// rather than waiting for a later save that would fail as well.
TEST_F(SubSideBarEditingTest, ACreationWhoseSaveFailsIsTakenBack)
{
    loadSub();
    sub->switchByNodeType(QWNodeTypeCollections);
    // The trigger makes every insert into t_DBNode abort, so saving the new folder fails.
    ASSERT_TRUE(sqlExec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON t_DBNode BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    // The creation returns null and raises exactly one alert. The tree goes back to its two header
    // rows at once.
    const QStringList alerts = alertsAfter([this] { EXPECT_EQ(sub->addFolderToRoot(), nullptr); });
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(subOutline(), QStringList({"Uncategorized", "COLLECTIONS"}));
    ASSERT_TRUE(sqlExec(QStringLiteral("DROP TRIGGER refuse")));
    // The next save stores nothing of the folder taken back.
    reopen();
    sub->switchByNodeType(QWNodeTypeCollections);
    EXPECT_EQ(subOutline(), QStringList({"Uncategorized", "COLLECTIONS"}));
}

// ------------------------------------------------------------ renaming

struct RenameCase {
    const char *name;
    const char *row;
    QString newName;
    bool accepted;
    // The name stored when it differs from the one typed.
    QString stored = {};
};

class SubSideBarRename : public SubSideBarEditingTest, public testing::WithParamInterface<RenameCase> { };

TEST_P(SubSideBarRename, ClashesOnlyWithAnotherLiveRecordOfTheSameName)
{
    storedTag(QStringLiteral("Café"));
    storedTag(QStringLiteral("Work"));
    storedTag(QStringLiteral("Plans"));
    // A trashed tag keeps its name in the store, and the ATrashedTagsName case shows that this
    // name does not block a rename.
    storedTag(QStringLiteral("Old"))->setIsTrash(true);
    storedGroup(QStringLiteral("Group"), {});
    storedGroup(QStringLiteral("Other group"), {});
    auto folder = storedNode(QStringLiteral("Folder"), DBNode::Folder);
    storedNode(QStringLiteral("Sibling"), DBNode::Folder);
    storedNode(QStringLiteral("Project"), DBNode::Collection);
    DataBaseEngine::dataBaseEngine().context()->save();
    loadSub();
    const RenameCase &each = GetParam();
    QWNode *node = subNode(QString::fromUtf8(each.row));
    ASSERT_NE(node, nullptr);
    const QString before = node->title();
    // An accepted rename changes the title and raises no alert. A refused one keeps the title and
    // raises at least one alert.
    const QStringList alerts = alertsAfter([&] { sub->renameNode(node, each.newName); });
    EXPECT_EQ(node->title() != before, each.accepted) << node->title().toStdString();
    EXPECT_EQ(alerts.isEmpty(), each.accepted);
    reopen();
    const QString stored = each.stored.isEmpty() ? each.newName : each.stored;
    // After the reopen the row must be found under the stored name when the rename was accepted,
    // and under the old one when it was not.
    EXPECT_NE(subNode(each.accepted ? stored : before), nullptr);
}

// Another live record of the same kind clashes even when case or diacritics differ, as WORK and
// cafe show. The row's own name in another form does not clash, and * and ? are plain characters.
// Folders clash with sibling folders but not with a collection. A slash, "..", or 10000 characters
// is refused, and a control character is stored as a space.
INSTANTIATE_TEST_SUITE_P(Names, SubSideBarRename,
    testing::Values(RenameCase {"CaseOfItsOwnName", "Work", QStringLiteral("work"), true},
        RenameCase {"DiacriticsOfItsOwnName", "Café", QStringLiteral("Cafe"), true},
        RenameCase {"StarIsNoWildcard", "Plans", QStringLiteral("W*"), true},
        RenameCase {"QuestionMarkIsNoWildcard", "Plans", QStringLiteral("Wor?"), true},
        RenameCase {"AnotherTagOtherCase", "Plans", QStringLiteral("WORK"), false},
        RenameCase {"AnotherTagOtherDiacritics", "Plans", QStringLiteral("cafe"), false},
        RenameCase {"ATrashedTagsName", "Plans", QStringLiteral("Old"), true},
        RenameCase {"AnotherGroup", "Group", QStringLiteral("other GROUP"), false},
        RenameCase {"GroupStarIsNoWildcard", "Group", QStringLiteral("Oth*"), true},
        RenameCase {"SiblingFolderOtherCase", "Folder", QStringLiteral("sibling"), false},
        RenameCase {"SiblingCollectionsName", "Folder", QStringLiteral("Project"), true},
        RenameCase {"FolderWithASlash", "Folder", QStringLiteral("Bills/2024"), false},
        RenameCase {"CollectionNamedDotDot", "Project", QStringLiteral(".."), false},
        RenameCase {"TagWithControlCharacter", "Plans", QStringLiteral("a\x01z"), true, QStringLiteral("a z")},
        RenameCase {"TenThousandLong", "Plans", QString(10000, u'x'), false}),
    [](const testing::TestParamInfo<RenameCase> &info) { return std::string(info.param.name); });

TEST_F(SubSideBarEditingTest, BlankOrMultiLineNamesAreCleanedOrIgnored)
{
    storedTag(QStringLiteral("Plans"));
    loadSub();
    QWNode *node = subNode(QStringLiteral("Plans"));
    // A name that is only whitespace is ignored quietly: it returns false with no alert and the
    // title is kept.
    EXPECT_TRUE(alertsAfter([&] { EXPECT_FALSE(sub->renameNode(node, QStringLiteral("   \n "))); }).isEmpty());
    EXPECT_EQ(node->title(), QStringLiteral("Plans"));
    // The line break is turned into a space rather than refused.
    EXPECT_TRUE(sub->renameNode(node, QStringLiteral("Two\nlines")));
    EXPECT_EQ(node->title(), QStringLiteral("Two lines"));
}

// A name too long for a row says how long one may be and goes back to the
// row's field, as a document's does; a name taken without a word (blank)
// does not.
TEST_F(SubSideBarEditingTest, ATooLongNameSaysTheLimitAndGoesBackToTheField)
{
    storedNode(QStringLiteral("Project"), DBNode::Collection);
    storedTag(QStringLiteral("Plans"));
    loadSub();
    // The same rule is checked for a collection row and for a tag row.
    for (const QString &title : {QStringLiteral("Project"), QStringLiteral("Plans")}) {
        SCOPED_TRACE(title.toStdString());
        QWNode *node = subNode(title);
        ASSERT_NE(node, nullptr);
        QSignalSpy refused(sub.get(), &SubSideBarDataSource::renameRefused);
        // 300 characters is over the stated limit of 255.
        const QString typed(300, u'n');
        const QStringList alerts = alertsAfter([&] { EXPECT_FALSE(sub->renameNode(node, typed)); });
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts.first().contains(QStringLiteral("at most 255 characters"))) << alerts.first().toStdString();
        EXPECT_EQ(node->title(), title);
        ASSERT_EQ(refused.size(), 1);
        // renameRefused carries the row's model index and the exact typed text, so the field can
        // be opened again with them.
        EXPECT_EQ(refused.first().at(0).value<QModelIndex>(), sub->model()->indexForNode(node));
        EXPECT_EQ(refused.first().at(1).toString(), typed);
        // A blank name is refused without emitting renameRefused again, so the count stays at 1.
        EXPECT_FALSE(sub->renameNode(node, QStringLiteral("  ")));
        EXPECT_EQ(refused.size(), 1);
    }
}

// A rename whose save fails gives the row and the record their old title.
TEST_F(SubSideBarEditingTest, ARenameWhoseSaveFailsRestoresTheTitle)
{
    auto folder = storedNode(QStringLiteral("Folder"), DBNode::Folder);
    loadSub();
    // Any update of t_DBNode now aborts, so saving the rename fails.
    ASSERT_TRUE(sqlExec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON t_DBNode BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QWNode *node = subNode(QStringLiteral("Folder"));
    EXPECT_EQ(alertsAfter([&] { EXPECT_FALSE(sub->renameNode(node, QStringLiteral("Renamed"))); }).size(), 1);
    // Both the row and the stored record are back to the old title after the failure.
    EXPECT_EQ(node->title(), QStringLiteral("Folder"));
    EXPECT_EQ(folder->title(), QStringLiteral("Folder"));
    ASSERT_TRUE(sqlExec(QStringLiteral("DROP TRIGGER refuse")));
}

// Every edit the side bar saves itself: a save that fails is reported once
// and the change stays, for the next save to store.
TEST_F(SubSideBarEditingTest, AnEditWhoseSaveFailsIsReportedAndKept)
{
    auto folder = storedNode(QStringLiteral("Folder"), DBNode::Folder);
    storedChild(QStringLiteral("Inner"), DBNode::Folder, folder);
    auto doomed = storedNode(QStringLiteral("Doomed"), DBNode::Folder);
    auto one = storedTag(QStringLiteral("One"));
    auto two = storedTag(QStringLiteral("Two"));
    loadSubRecordingRewrites();
    // The context is saved before any trigger exists, so whatever loading and updateNodeSort
    // changed is already stored.
    sub->updateNodeSort();
    DataBaseEngine::dataBaseEngine().context()->save();
    struct Case {
        const char *name;
        // This text is spliced after BEFORE in the trigger below. For example, "UPDATE OF r_group
        // ON t_DBTag" fires only when the r_group column of a tag is updated.
        const char *refused; // the statement and table the store refuses
        std::function<void()> edit;
        std::function<bool()> kept;
    };
    const Case cases[] = {
        {"opening a folder", "UPDATE ON t_DBNode", [&] { sub->nodeDidExpand(subNode(QStringLiteral("Folder"))); },
            [&] { return folder->expand(); }},
        {"closing it", "UPDATE ON t_DBNode", [&] { sub->nodeDidCollapse(subNode(QStringLiteral("Folder"))); },
            [&] { return !folder->expand(); }},
        {"grouping chosen tags", "UPDATE OF r_group ON t_DBTag",
            [&] {
                sub->switchByNodeType(QWNodeTypeTags);
                sub->selectNodes({subNode(QStringLiteral("One")), subNode(QStringLiteral("Two"))});
                sub->addTagGroupFromSelection();
            },
            [&] { return one->group() && one->group() == two->group(); }},
        {"deleting a folder", "UPDATE ON t_DBNode", [&] { sub->removeNode(subNode(QStringLiteral("Doomed"))); },
            [&] { return doomed->isTrash() && !subNode(QStringLiteral("Doomed")); }},
    };
    // The cases run in order on the same data source, so "closing it" starts from the folder that
    // the first case opened.
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        ASSERT_TRUE(sqlExec(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                .arg(QString::fromUtf8(each.refused))));
        // Each failing save raises exactly one alert. Unlike a creation, the edit stays in memory.
        EXPECT_EQ(alertsAfter(each.edit).size(), 1);
        EXPECT_TRUE(each.kept());
        // While the edit is unsaved, no document is queued for a rewrite of its file's tags.
        EXPECT_TRUE(rewritten.empty()) << "no file takes tags the library has not stored";
        ASSERT_TRUE(sqlExec(QStringLiteral("DROP TRIGGER refuse")));
        // With the trigger dropped, this save must succeed and store the edit that was kept.
        EXPECT_TRUE(DataBaseEngine::dataBaseEngine().context()->save());
    }
}

// A change of tags whose save fails (a full disk) is taken back whole: the
// library, the row, its favourite and what the window shows keep the tag as
// it was, no file is handed over, nothing waits for a later save, and the
// user reads why.
TEST_F(SubSideBarEditingTest, AChangeOfTagsWhoseSaveFailsIsTakenBackWhole)
{
    auto worn = storedTag(QStringLiteral("Worn"));
    auto paper = storedDocument(QStringLiteral("paper"), {worn});
    loadSubRecordingRewrites();
    sub->switchByNodeType(QWNodeTypeTags);
    struct Case {
        const char *name;
        const char *refused; // the statement and table the store refuses
        std::function<void()> edit;
    };
    // Each of these edits must be undone whole when its save fails, which is the reverse of the
    // previous test.
    const Case cases[] = {
        {"renaming the tag", "UPDATE ON t_DBTag",
            [&] { EXPECT_FALSE(sub->renameNode(subNode(QStringLiteral("Worn")), QStringLiteral("Torn"))); }},
        {"deleting its row", "UPDATE ON t_DBTag", [&] { sub->removeNode(subNode(QStringLiteral("Worn"))); }},
        {"deleting tags", "UPDATE ON t_DBTag", [&] { sub->removeNodes({subNode(QStringLiteral("Worn"))}); }},
        {"taking it off its documents", "DELETE ON j_DBFileInfo_tags",
            [&] { sub->removeTagFromAllDocuments(subNode(QStringLiteral("Worn"))); }},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        // The abort message "disk full" is the store's error text, and the alert is expected to
        // pass it on to the user.
        ASSERT_TRUE(
            sqlExec(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                        .arg(QString::fromUtf8(each.refused))));
        const QStringList alerts = alertsAfter(each.edit);
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts.first().contains(QLatin1String("could not be saved, so nothing was changed")))
            << alerts.first().toStdString();
        EXPECT_TRUE(alerts.first().contains(QLatin1String("disk full"))) << "the user reads why";
        // No changes are pending, so the failed edit was rolled back rather than left for a later
        // save.
        EXPECT_FALSE(DataBaseEngine::dataBaseEngine().context()->hasChanges());
        EXPECT_EQ(worn->name(), QStringLiteral("Worn"));
        EXPECT_FALSE(worn->isTrash());
        EXPECT_EQ(paper->tags(), std::vector<DBTag *> {worn.get()});
        ASSERT_NE(subNode(QStringLiteral("Worn")), nullptr) << "the row stays";
        EXPECT_TRUE(favoriteRemovals.isEmpty()) << "the favourite stays";
        EXPECT_TRUE(rewritten.empty()) << "no file takes tags the library has not stored";
        ASSERT_TRUE(sqlExec(QStringLiteral("DROP TRIGGER refuse")));
    }
    // The reopen confirms that the store itself still holds the tag and its document as they were.
    reopen();
    EXPECT_EQ(worn->name(), QStringLiteral("Worn"));
    EXPECT_EQ(paper->tags(), std::vector<DBTag *> {worn.get()});
}

// The documents' files take the tags their records hold, on the road of
// every change of tags: journaled as owed first, with what changed saved,
// and handed to the writer; a journal that cannot be written (a full disk)
// leaves the files alone and the user told why.
TEST_F(SubSideBarEditingTest, RewritingFilesJournalsThemFirst)
{
    auto worn = storedTag(QStringLiteral("Worn"));
    auto paper = storedDocument(QStringLiteral("paper"), {worn});
    loadSubRecordingRewrites();
    // The refused run comes first. Its pending title change is then overwritten and saved by the
    // written run.
    const bool refused[] = {true, false};
    for (const bool refuse : refused) {
        SCOPED_TRACE(refuse ? "the journal refused" : "the journal written");
        rewritten.clear();
        // The title edit leaves the context with unsaved changes before each run, so hasChanges
        // shows whether the run saved them.
        paper->setTitle(refuse ? QStringLiteral("refused") : QStringLiteral("written"));
        bool handedOver = false;
        FileTagWriter::setJournalRefusedForTesting(refuse);
        const QStringList alerts
            = alertsAfter([&] { sub->rewriteFiles({paper->objectID()}, [&handedOver] { handedOver = true; }); });
        // The refusal is switched off right after the call, so later runs and tests can write the
        // journal.
        FileTagWriter::setJournalRefusedForTesting(false);
        // With the journal refused, the callback never runs, no file is rewritten, one alert is
        // raised and the changes stay unsaved. With it written, all of this is the other way
        // round.
        EXPECT_EQ(handedOver, !refuse);
        EXPECT_EQ(rewritten.size(), refuse ? 0u : 1u);
        EXPECT_EQ(alerts.size(), refuse ? 1 : 0);
        EXPECT_EQ(DataBaseEngine::dataBaseEngine().context()->hasChanges(), refuse)
            << "what changed is saved only once its files are journaled";
    }
    EXPECT_TRUE(DataBaseEngine::dataBaseEngine().context()->save());
}

// ------------------------------------------------------------ removing

// Every trashed folder, sub-folder and smart folder is dropped from the
// favourites, not only the row the user chose.
TEST_F(SubSideBarEditingTest, RemovingAFolderDropsTheFavouritesOfItsWholeSubtree)
{
    auto folder = storedNode(QStringLiteral("Folder"), DBNode::Folder);
    auto inner = storedChild(QStringLiteral("Inner"), DBNode::Folder, folder);
    auto smart = storedChild(QStringLiteral("Smart"), DBNode::SmartFolder, inner);
    auto kept = storedDocument(QStringLiteral("kept"));
    auto filed = storedDocument(QStringLiteral("filed"), {}, inner);
    loadSub();
    sub->switchByNodeType(QWNodeTypeCollections);
    // Removing Folder also trashes Inner and Smart beneath it, and Inner's filed document. The
    // document outside the folder is left alone.
    sub->removeNode(subNode(QStringLiteral("Folder")));
    // Favourites are removed parent first and then down the subtree: Folder, Inner, Smart.
    EXPECT_EQ(favoriteRemovals, QStringList({uriOf(folder), uriOf(inner), uriOf(smart)}));
    EXPECT_TRUE(folder->isTrash() && inner->isTrash() && smart->isTrash());
    EXPECT_TRUE(filed->isTrash());
    EXPECT_FALSE(kept->isTrash());
    // The only row above Folder was the COLLECTIONS header, so the selection moves to the tree's
    // first row.
    EXPECT_EQ(sub->selectedNode(), sub->uncollectionNode());
    reopen();
    sub->switchByNodeType(QWNodeTypeCollections);
    EXPECT_EQ(subOutline(), QStringList({"Uncategorized", "COLLECTIONS"}));
}

// After a delete the row above the deleted one is selected, counted in the
// rows shown (an open folder's last row, not its folder), or the tree's
// first row when that would be the header; the centre follows it.
struct SelectionAfterDeleteCase {
    const char *deleted;
    // Holds the QWNodeType value of the tree to show, and is passed straight to switchByNodeType.
    int tree;
    const char *selected;
};

TEST_F(SubSideBarEditingTest, TheRowAboveTheDeletedOneIsSelectedAndShown)
{
    auto open = storedNode(QStringLiteral("Open"), DBNode::Folder);
    storedChild(QStringLiteral("Inside"), DBNode::Folder, open);
    open->setExpand(true);
    storedNode(QStringLiteral("Last"), DBNode::Folder);
    auto red = storedTag(QStringLiteral("red"));
    auto blue = storedTag(QStringLiteral("blue"));
    auto group = storedGroup(QStringLiteral("Colours"), {red, blue});
    group->setExpand(true);
    storedTag(QStringLiteral("plain"));
    DataBaseEngine::dataBaseEngine().context()->save();
    // The cases run in order on one data source, so each one starts from the rows the earlier
    // deletions left. Deleting Last selects Inside, the last shown row of the open folder above
    // it. Deleting Inside then selects Open, and deleting Open lands on Uncategorized, because the
    // row above was the header.
    const std::vector<SelectionAfterDeleteCase> cases {
        {"Last", QWNodeTypeCollections, "Inside"},
        {"Inside", QWNodeTypeCollections, "Open"},
        {"Open", QWNodeTypeCollections, "Uncategorized"},
        {"blue", QWNodeTypeTags, "red"},
        {"plain", QWNodeTypeTags, "Untagged"},
        {"Colours", QWNodeTypeTags, "Untagged"},
    };
    loadSub();
    for (const SelectionAfterDeleteCase &testCase : cases) {
        SCOPED_TRACE(testCase.deleted);
        sub->switchByNodeType(testCase.tree);
        // The outline is traced as well, so a failure shows the rows as they stood before this
        // deletion.
        SCOPED_TRACE(subOutline().join(QLatin1Char('|')).toStdString());
        QWNode *deleted = subNode(QString::fromLatin1(testCase.deleted));
        ASSERT_NE(deleted, nullptr);
        sub->selectNode(deleted);
        // The spy starts after the row is selected, so only nodeChange signals from the removal
        // are seen. The last one must carry the new selection.
        QSignalSpy shown(sub.get(), &SubSideBarDataSource::nodeChange);
        sub->removeNode(deleted);
        ASSERT_NE(sub->selectedNode(), nullptr);
        EXPECT_EQ(sub->selectedNode()->title(), QString::fromLatin1(testCase.selected));
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.last().first().value<QWNode *>(), sub->selectedNode());
    }
}

// A deleted group's tags leave their documents and files, and each of them
// leaves the favourites.
TEST_F(SubSideBarEditingTest, RemovingAGroupTakesItsTagsOffTheDocumentsAndFiles)
{
    auto red = storedTag(QStringLiteral("red"));
    auto blue = storedTag(QStringLiteral("blue"));
    storedGroup(QStringLiteral("Colours"), {red, blue});
    auto document = storedDocument(QStringLiteral("doc"), {red, blue});
    loadSubRecordingRewrites();
    sub->switchByNodeType(QWNodeTypeTags);
    // Removing the group trashes both of its tags, takes them off the document, queues that
    // document's file for rewriting and drops two favourites.
    sub->removeNode(subNode(QStringLiteral("Colours")));
    EXPECT_TRUE(document->tags().empty());
    ASSERT_FALSE(rewritten.empty());
    EXPECT_EQ(rewritten.front(), document->objectID());
    EXPECT_EQ(favoriteRemovals.size(), 2);
    EXPECT_TRUE(red->isTrash() && blue->isTrash());
}

// The command that takes a tag off all its documents asks the library,
// not the badge, which shows 0 while counts are switched off.
TEST_F(SubSideBarEditingTest, TakingATagOffAllDocumentsDependsOnTheCountNotTheBadge)
{
    auto used = storedTag(QStringLiteral("used"));
    auto unused = storedTag(QStringLiteral("unused"));
    auto document = storedDocument(QStringLiteral("doc"), {used});
    // The fourth argument stores this document in the trash. Unused is carried only by it, and
    // tagHasDocuments does not count it.
    storedDocument(QStringLiteral("binned"), {unused}, {}, true);
    loadSub();
    EXPECT_TRUE(SubSideBarDataSource::tagHasDocuments(subNode(QStringLiteral("used"))));
    EXPECT_FALSE(SubSideBarDataSource::tagHasDocuments(subNode(QStringLiteral("unused"))));

    // Counts the tag-change notices sent while the tag is taken off. Exactly one is expected, and
    // the tag itself stays out of the trash.
    testsupport::NoticeRecorder changes(librarynotice::kTagChangeNotification);
    sub->removeTagFromAllDocuments(subNode(QStringLiteral("used")));
    EXPECT_TRUE(document->tags().empty());
    EXPECT_FALSE(used->isTrash());
    EXPECT_EQ(changes.objects.size(), 1) << "the counts follow the one notice of the change";
    EXPECT_FALSE(SubSideBarDataSource::tagHasDocuments(subNode(QStringLiteral("used"))));
}

// ------------------------------------------------------------ imports

TEST_F(SubSideBarEditingTest, FoldersAnImportStoredJoinTheTreeUnderTheirParent)
{
    auto parent = storedNode(QStringLiteral("Parent"), DBNode::Collection);
    loadSub();
    sub->switchByNodeType(QWNodeTypeCollections);
    // Imported and Sub are stored only after the load, so the tree does not hold them until it is
    // told of them.
    auto imported = storedChild(QStringLiteral("Imported"), DBNode::Folder, parent);
    storedChild(QStringLiteral("Sub"), DBNode::Folder, imported);
    const QVariant id = QVariant::fromValue(imported->objectID());
    // Given the record ID and its parent's ID, the new folder joins under Parent together with its
    // own child Sub, and it is selected.
    ASSERT_NE(sub->newFolderFromDBNode(id, QVariant::fromValue(parent->objectID())), nullptr);
    EXPECT_EQ(sub->selectedNode()->title(), QStringLiteral("Imported"));
    // Told twice, or of a record of another store, the tree stays as it is.
    EXPECT_EQ(sub->newFolderFromDBNode(id, {}), nullptr);
    ObjectID foreign = imported->objectID();
    // The primary key is moved off the stored one, so the ID names no record in the store.
    foreign.primaryKey += 1000;
    EXPECT_EQ(sub->newFolderFromDBNode(QVariant::fromValue(foreign), {}), nullptr);
    EXPECT_EQ(subOutline(), QStringList({"Uncategorized", "COLLECTIONS", "  Parent", "    Imported", "      Sub"}));

    // A top folder holding only folders gives those folders.
    auto top = std::make_shared<QWFileSysytemItem>(QStringLiteral("/x/Top"));
    // Left and Right are also stored after the load, so only the file-system import brings them
    // into the tree.
    auto left = storedNode(QStringLiteral("Left"), DBNode::Folder);
    auto right = storedNode(QStringLiteral("Right"), DBNode::Folder);
    for (const auto &record : {left, right}) {
        auto child = std::make_shared<QWFileSysytemItem>(QStringLiteral("/x/Top/") + record->title());
        // Each child item carries the stored record's ID as its data object.
        child->setDataObj(QVariant::fromValue(record->objectID()));
        top->addChildren(child);
    }
    // For a top item that holds only folders, the collections root is returned, and its child
    // folders are added.
    EXPECT_EQ(sub->newFolderFromFileSystemItem(QVariant::fromValue(top), {}), sub->collectionsRoot());
    // The first five rows are the outline checked above, so the two new folders follow them at the
    // top level.
    EXPECT_EQ(subOutline().mid(5), QStringList({"  Left", "  Right"}));
}

// ------------------------------------------------------------ files

// Takes every file's tags but refuses those of files named "locked".
class RefusingTagWriter : public UserTagWriter {
public:
    // Refused paths return before the lock is taken and are never recorded. The lock guards
    // written, which the test reads once the writes have finished.
    bool setUserTags(const QStringList &tags, const QString &path) override
    {
        if (path.contains(QLatin1String("locked")))
            return false;
        std::lock_guard guard(lock);
        written.insert(path, tags);
        return true;
    }
    std::mutex lock;
    QHash<QString, QStringList> written;
};

// A file that refuses its tags is named in one alert while the others are
// written, each with the tags the database now gives its document.
TEST_F(SubSideBarEditingTest, ARefusingFileIsReportedWhileTheRestAreWritten)
{
    auto writer = std::make_shared<RefusingTagWriter>();
    // The writer is installed before anything is stored or loaded, and it is taken out at the end
    // of the test.
    DBHelper::setUserTagWriter(writer);
    auto red = storedTag(QStringLiteral("red"));
    auto kept = storedTag(QStringLiteral("kept"));
    std::vector<std::shared_ptr<DBFileInfo>> documents;
    for (const char *name : {"/a.pdf", "/locked.pdf", "/b.pdf"}) {
        // Each of the three documents holds red and kept. The path is set after storing, and the
        // file names become these paths.
        documents.push_back(storedDocument(QString::fromUtf8(name), {red, kept}));
        documents.back()->setPath(QString::fromUtf8(name));
    }
    DataBaseEngine::dataBaseEngine().context()->save();
    loadSub();
    DocumentEdits edits;
    // File tag rewrites are sent through DocumentEdits, whose writes are awaited with
    // waitForFileWrites.
    sub->setFileTagsRewriter([&edits](const std::vector<ObjectID> &ids) { return edits.rewriteFileTags(ids); });
    TagFilesProgressSheet *progress = nullptr;
    QObject::connect(sub.get(), &SubSideBarDataSource::fileTagsWriting, &observer,
        [&progress](TagFilesProgressSheet *sheet) { progress = sheet; });
    QSignalSpy alerts(sub.get(), &SubSideBarDataSource::alertRequested);
    sub->switchByNodeType(QWNodeTypeTags);
    // Removing red should rewrite all three files with the tags left, which is "kept" alone.
    sub->removeNode(subNode(QStringLiteral("red")));
    ASSERT_NE(progress, nullptr);
    // The alert arrives only while events are pumped, so the test waits for it instead of reading
    // the spy at once.
    ASSERT_TRUE(iftest::pumpUntil([&] { return alerts.count() > 0; }));
    EXPECT_TRUE(alerts.first().first().toString().contains(QLatin1String("locked.pdf")));
    edits.waitForFileWrites();
    std::lock_guard guard(writer->lock);
    // Only the two files not named "locked" are written, each with exactly the tags the document
    // now holds.
    EXPECT_EQ(writer->written.size(), 2);
    for (const QStringList &tags : std::as_const(writer->written))
        EXPECT_EQ(tags, QStringList({"kept"}));
    DBHelper::setUserTagWriter(nullptr);
}

// Holds the first write until released, so that a Cancel lands while the
// run is under way.
class HeldTagWriter : public UserTagWriter {
public:
    bool setUserTags(const QStringList &, const QString &) override
    {
        // The first call blocks on the semaphore until the test releases it, and later calls
        // return at once. writes counts every call, the held one included.
        if (++writes == 1)
            release.acquire();
        return true;
    }
    std::atomic<int> writes {0};
    std::binary_semaphore release {0};
};

TEST_F(SubSideBarEditingTest, CancelStopsTheWritesNotYetBegun)
{
    auto writer = std::make_shared<HeldTagWriter>();
    DBHelper::setUserTagWriter(writer);
    auto red = storedTag(QStringLiteral("red"));
    for (int index = 0; index < 20; ++index)
        storedDocument(QStringLiteral("doc %1").arg(index), {red})->setPath(QStringLiteral("/doc%1.pdf").arg(index));
    DataBaseEngine::dataBaseEngine().context()->save();
    loadSub();
    DocumentEdits edits;
    sub->setFileTagsRewriter([&edits](const std::vector<ObjectID> &ids) { return edits.rewriteFileTags(ids); });
    // QPointer becomes null once the sheet is destroyed, which the last wait relies on.
    QPointer<TagFilesProgressSheet> progress;
    QObject::connect(sub.get(), &SubSideBarDataSource::fileTagsWriting, &observer,
        [&progress](TagFilesProgressSheet *sheet) { progress = sheet; });
    sub->removeTagFromAllDocuments(subNode(QStringLiteral("red")));
    ASSERT_TRUE(progress);
    // The first write is held, so the run is still going when the sheet is expected to show.
    ASSERT_TRUE(iftest::pumpUntil([&] { return progress->isVisible(); })) << "a long run shows its sheet";
    // Cancel is clicked while the first write is still held, and the writer is released only
    // afterwards. Only that one write is expected to have happened.
    progress->cancelButton()->click();
    writer->release.release();
    edits.waitForFileWrites();
    EXPECT_EQ(writer->writes, 1);
    ASSERT_TRUE(iftest::pumpUntil([&] { return !progress; })) << "the sheet goes once the run has ended";
    DBHelper::setUserTagWriter(nullptr);
}

// A change of a tag saved while an earlier run still writes its files: the
// documents whose files the change leaves behind are in the journal once
// the change is saved, not when the writer reaches them, so a kill before
// it does leaves them to the next start.
struct TagEditCase {
    const char *name;
    std::function<void(SubSideBarDataSource &, QWNode *red)> edit;
};

class TagEditJournalTest : public SubSideBarEditingTest, public ::testing::WithParamInterface<TagEditCase> { };

// Renaming blue starts a run over blue's three files, and that run is held on its first write. The
// edit of red is then saved while the run is still going.
TEST_P(TagEditJournalTest, TheEditedDocumentsAreJournaledOnceSaved)
{
    auto writer = std::make_shared<HeldTagWriter>();
    DBHelper::setUserTagWriter(writer);
    auto red = storedTag(QStringLiteral("red"));
    auto blue = storedTag(QStringLiteral("blue"));
    std::vector<std::shared_ptr<DBFileInfo>> reds;
    for (int index = 0; index < 3; ++index) {
        storedDocument(QStringLiteral("blue %1").arg(index), {blue})->setPath(QStringLiteral("/blue%1.pdf").arg(index));
        reds.push_back(storedDocument(QStringLiteral("red %1").arg(index), {red}));
        reds.back()->setPath(QStringLiteral("/red%1.pdf").arg(index));
    }
    DataBaseEngine::dataBaseEngine().context()->save();
    loadSub();
    DocumentEdits edits;
    sub->setFileTagsRewriter([&edits](const std::vector<ObjectID> &ids) { return edits.rewriteFileTags(ids); });
    sub->switchByNodeType(QWNodeTypeTags);
    ASSERT_TRUE(sub->renameNode(subNode(QStringLiteral("blue")), QStringLiteral("navy")));
    // Waiting until the writer has been called ensures that the first run holds the writer before
    // red is edited.
    ASSERT_TRUE(iftest::pumpUntil([&] { return writer->writes > 0; })) << "the first run is not under way";

    GetParam().edit(*sub, subNode(QStringLiteral("red")));
    const QString journal = FileTagWriter::journalPath(DBHelper::libraryFolder());
    const QStringList journaled = platform::LineJournal::read(journal);
    // Each of red's documents must be in the journal as its URI string as soon as the edit
    // returns, before the writer reaches it.
    for (const auto &document : reds)
        EXPECT_TRUE(journaled.contains(document->objectID().uriString())) << document->title().toStdString();

    // Releasing the held write lets both runs finish before the journal is read again.
    writer->release.release();
    edits.waitForFileWrites();
    EXPECT_EQ(platform::LineJournal::read(journal), QStringList()) << "the written files are still owed";
    DBHelper::setUserTagWriter(nullptr);
}

// The four edits of a tag; a rename answers whether it was made.
std::vector<TagEditCase> tagEdits(bool renameIsMade)
{
    return {TagEditCase {"Rename",
                [renameIsMade](SubSideBarDataSource &source, QWNode *red) {
                    EXPECT_EQ(source.renameNode(red, QStringLiteral("crimson")), renameIsMade);
                }},
        TagEditCase {"Delete", [](SubSideBarDataSource &source, QWNode *red) { source.removeNode(red); }},
        TagEditCase {"DeleteSeveral", [](SubSideBarDataSource &source, QWNode *red) { source.removeNodes({red}); }},
        TagEditCase {"RemoveFromAllDocuments",
            [](SubSideBarDataSource &source, QWNode *red) { source.removeTagFromAllDocuments(red); }}};
}

std::string tagEditName(const ::testing::TestParamInfo<TagEditCase> &info)
{
    return info.param.name;
}

// Runs all four edits against a run that is already under way.
INSTANTIATE_TEST_SUITE_P(Edits, TagEditJournalTest, ::testing::ValuesIn(tagEdits(true)), tagEditName);

// A journal that refuses its write (as a full disk or a library folder that
// cannot be written refuse it, for any user): the change is neither made nor
// saved, the user is told why, and no file is written; the documents keep
// their tags in the library and in the files.
class RefusedTagEditTest : public SubSideBarEditingTest, public ::testing::WithParamInterface<TagEditCase> { };

TEST_P(RefusedTagEditTest, AJournalThatCannotBeWrittenLeavesTheChangeUnmadeAndSaysWhy)
{
    auto writer = std::make_shared<RefusingTagWriter>();
    DBHelper::setUserTagWriter(writer);
    auto red = storedTag(QStringLiteral("red"));
    std::vector<std::shared_ptr<DBFileInfo>> reds;
    // Two documents carry red, each with its own path, so a change that went through would have
    // files to write.
    for (int index = 0; index < 2; ++index) {
        reds.push_back(storedDocument(QStringLiteral("red %1").arg(index), {red}));
        reds.back()->setPath(QStringLiteral("/red%1.pdf").arg(index));
    }
    DataBaseEngine::dataBaseEngine().context()->save();
    loadSub();
    DocumentEdits edits;
    sub->setFileTagsRewriter([&edits](const std::vector<ObjectID> &ids) { return edits.rewriteFileTags(ids); });
    sub->switchByNodeType(QWNodeTypeTags);
    // The refusal covers only the edit, and it is switched off before any assertion can end the
    // test.
    FileTagWriter::setJournalRefusedForTesting(true);
    const QStringList alerts = alertsAfter([&] { GetParam().edit(*sub, subNode(QStringLiteral("red"))); });
    FileTagWriter::setJournalRefusedForTesting(false);
    ASSERT_EQ(alerts.size(), 1);
    // Exactly one alert is expected, saying that the change could not be noted down first. Nothing
    // is left pending either.
    EXPECT_TRUE(alerts.first().contains(QStringLiteral("could not be noted down first, so nothing was changed")))
        << alerts.first().toStdString();
    EXPECT_FALSE(DataBaseEngine::dataBaseEngine().context()->hasChanges()) << "nothing waits for a later save";
    // After the reopen, red keeps its name, stays out of the trash, stays on both documents and
    // keeps its row.
    reopen();
    EXPECT_EQ(red->name(), QStringLiteral("red"));
    EXPECT_FALSE(red->isTrash());
    for (const auto &document : reds)
        EXPECT_EQ(document->tags(), std::vector<DBTag *> {red.get()}) << document->title().toStdString();
    EXPECT_NE(subNode(QStringLiteral("red")), nullptr);
    edits.waitForFileWrites();
    std::lock_guard guard(writer->lock);
    // The writer received no call at all, so neither file was touched.
    EXPECT_TRUE(writer->written.isEmpty());
    DBHelper::setUserTagWriter(nullptr);
}

// The same four edits, with the rename expected to return false.
INSTANTIATE_TEST_SUITE_P(Edits, RefusedTagEditTest, ::testing::ValuesIn(tagEdits(false)), tagEditName);

} // namespace
