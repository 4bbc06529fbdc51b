#include "SubSideBarFixture.h"

#include "sidebar/SubSideBarMerge.h"

namespace {

using namespace sbtest;

class SubSideBarMergeTest : public SubSideBarFixture { };

TEST_F(SubSideBarMergeTest, MergedTagsBecomeOneTagOnEachDocumentOnceAndLeaveTheFavourites)
{
    auto red = storedTag(QStringLiteral("red"));
    auto blue = storedTag(QStringLiteral("blue"));
    auto kept = storedTag(QStringLiteral("kept"));
    storedGroup(QStringLiteral("Colours"), {red, blue});
    auto both = storedDocument(QStringLiteral("both"), {red, blue, kept});
    auto one = storedDocument(QStringLiteral("one"), {blue});
    watchFavoriteRemovals();
    loadSubRecordingRewrites();
    sub->switchByNodeType(QWNodeTypeTags);
    const QStringList uris {uriOf(red), uriOf(blue)};
    EXPECT_FALSE(SubSideBarMerge::isFreeTagName(QStringLiteral("RED")));
    EXPECT_FALSE(SubSideBarMerge::isFreeTagName(QStringLiteral("  ")));
    EXPECT_EQ(sub->mergeTags(uris, QStringLiteral("Blue")), nullptr);
    QSignalSpy merged(sub.get(), &SubSideBarDataSource::tagsMerged);
    ASSERT_NE(sub->mergeTags(uris, QStringLiteral("colour")), nullptr);
    ASSERT_TRUE(iftest::pumpUntil([&] { return merged.count() > 0; }));

    const auto names = [](const std::shared_ptr<DBFileInfo> &document) {
        QStringList list;
        for (const DBTag *tag : document->tags())
            list.append(tag->name());
        list.sort();
        return list;
    };
    EXPECT_EQ(names(both), QStringList({"colour", "kept"}));
    EXPECT_EQ(names(one), QStringList({"colour"}));
    EXPECT_TRUE(red->isTrash() && blue->isTrash());
    EXPECT_EQ(favoriteRemovals, uris);
    EXPECT_EQ(rewritten.size(), 2u);
    EXPECT_EQ(subOutline(), QStringList({"Untagged", "TAGS", "  kept", "  Colours", "  colour"}));
}

TEST_F(SubSideBarMergeTest, AMergeStillMovingDocumentsWhenTheSideBarGoesIsFinished)
{
    auto red = storedTag(QStringLiteral("red"));
    auto blue = storedTag(QStringLiteral("blue"));
    // More documents than one step of the merge moves.
    std::vector<std::shared_ptr<DBFileInfo>> documents;
    for (int i = 0; i < 250; ++i)
        documents.push_back(storedDocument(QStringLiteral("d%1").arg(i), {i % 2 ? red : blue}));
    loadSubRecordingRewrites();
    sub->switchByNodeType(QWNodeTypeTags);
    ASSERT_NE(sub->mergeTags({uriOf(red), uriOf(blue)}, QStringLiteral("colour")), nullptr);
    sub.reset();
    for (const auto &document : documents) {
        ASSERT_EQ(document->tags().size(), 1u) << document->title().toStdString();
        EXPECT_EQ(document->tags().front()->name(), QStringLiteral("colour"));
    }
    EXPECT_EQ(rewritten.size(), documents.size());
}

// A merge whose save fails tells the user, keeps the change for the next
// save and shows again the old tags it could not take to the trash.
TEST_F(SubSideBarMergeTest, AMergeWhoseSaveFailsIsToldAndKept)
{
    auto red = storedTag(QStringLiteral("red"));
    auto blue = storedTag(QStringLiteral("blue"));
    loadSubRecordingRewrites();
    sub->switchByNodeType(QWNodeTypeTags);
    ASSERT_TRUE(sqlExec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON t_DBTag BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QSignalSpy alerts(sub.get(), &SubSideBarDataSource::alertRequested);
    ASSERT_NE(sub->mergeTags({uriOf(red), uriOf(blue)}, QStringLiteral("colour")), nullptr);
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(alerts.count(), 1);
    QStringList rows = subOutline();
    rows.sort();
    EXPECT_EQ(rows, QStringList({"  blue", "  colour", "  red", "TAGS", "Untagged"}));
    EXPECT_FALSE(red->isTrash() || blue->isTrash());

    ASSERT_TRUE(sqlExec(QStringLiteral("DROP TRIGGER refuse")));
    ASSERT_TRUE(QWContextHelper::save(*DataBaseEngine::dataBaseEngine().context()));
    const RecordCount stored = DataBaseEngine::dataBaseEngine().countByObject(
        QStringLiteral("DBTag"), predicateWithFormat(QStringLiteral("name == 'colour'")));
    EXPECT_EQ(stored.value, 1u);
}

} // namespace
