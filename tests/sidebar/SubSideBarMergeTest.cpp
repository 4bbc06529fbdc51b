#include "SubSideBarFixture.h"

namespace {

using namespace sbtest;

class SubSideBarMergeTest : public SubSideBarFixture { };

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
