#include "SubSideBarFixture.h"

#include "database/DBHelper.h"
#include "database/DocumentEdits.h"
#include "database/FileTagWriter.h"
#include "platform/foundation/LineJournal.h"
#include "platform/objectstore/ChangeSet.h"
#include "sidebar/SubSideBarMerge.h"
#include "testsupport/NoticeRecorder.h"

#include <QSet>

#include <map>
#include <mutex>

namespace {

using namespace sbtest;

class SubSideBarMergeTest : public SubSideBarFixture {
protected:
    // More documents than one step of the merge moves, each with one of the
    // two tags, in turn.
    std::vector<std::shared_ptr<DBFileInfo>> documentsOfTwoTags(
        const std::shared_ptr<DBTag> &red, const std::shared_ptr<DBTag> &blue)
    {
        std::vector<std::shared_ptr<DBFileInfo>> documents;
        for (int i = 0; i < 250; ++i)
            documents.push_back(storedDocument(QStringLiteral("d%1").arg(i), {i % 2 ? red : blue}));
        return documents;
    }

    // Where a merge of two tags starts: red and blue on their documents, and
    // the side bar showing the tags, its files' rewrites recorded.
    struct TwoTags {
        std::shared_ptr<DBTag> red;
        std::shared_ptr<DBTag> blue;
        std::vector<std::shared_ptr<DBFileInfo>> documents;
    };
    TwoTags showTwoTagsToMerge()
    {
        TwoTags tags {storedTag(QStringLiteral("red")), storedTag(QStringLiteral("blue")), {}};
        tags.documents = documentsOfTwoTags(tags.red, tags.blue);
        loadSubRecordingRewrites();
        sub->switchByNodeType(QWNodeTypeTags);
        return tags;
    }
};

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
    const auto [red, blue, documents] = showTwoTagsToMerge();
    ASSERT_NE(sub->mergeTags({uriOf(red), uriOf(blue)}, QStringLiteral("colour")), nullptr);
    sub.reset();
    for (const auto &document : documents) {
        ASSERT_EQ(document->tags().size(), 1u) << document->title().toStdString();
        EXPECT_EQ(document->tags().front()->name(), QStringLiteral("colour"));
    }
    EXPECT_EQ(rewritten.size(), documents.size());
}

// A merge finished at once (the window's end, a quit that waits no longer)
// moves what it has left in one step, saved once; its progress counts the
// documents moved of those it began with, and none once it has ended.
TEST_F(SubSideBarMergeTest, AMergeFinishedAtOnceMovesWhatIsLeftInOneSave)
{
    const auto [red, blue, documents] = showTwoTagsToMerge();
    EXPECT_EQ(sub->mergeProgress().total, 0u);
    ASSERT_NE(sub->mergeTags({uriOf(red), uriOf(blue)}, QStringLiteral("colour")), nullptr);
    ASSERT_TRUE(sub->isMerging());
    const SubSideBarMerge::Progress begun = sub->mergeProgress();
    EXPECT_EQ(begun.total, documents.size());
    EXPECT_GT(begun.done, 0u) << "the first step moves at once";
    EXPECT_LT(begun.done, documents.size());
    testsupport::NoticeRecorder saves(platform::objectstore::ManagedObjectContextDidSaveNotification);
    sub->finishMergeUnderWay();
    EXPECT_EQ(saves.objects.size(), 1);
    EXPECT_FALSE(sub->isMerging());
    EXPECT_EQ(sub->mergeProgress().total, 0u);
    for (const auto &document : documents) {
        ASSERT_EQ(document->tags().size(), 1u) << document->title().toStdString();
        EXPECT_EQ(document->tags().front()->name(), QStringLiteral("colour"));
    }
    EXPECT_TRUE(red->isTrash() && blue->isTrash());
}

// A merge an earlier run left under way moves the rest of its documents
// over several steps at the next start and hands every document of the new
// tag to the writer, each once: those it moves itself are among them.
TEST_F(SubSideBarMergeTest, AMergeLeftUnderWayHandsEachFileOverOnce)
{
    auto red = storedTag(QStringLiteral("red"));
    auto blue = storedTag(QStringLiteral("blue"));
    auto colour = storedTag(QStringLiteral("colour"));
    // More documents left to move than one step of the merge moves.
    documentsOfTwoTags(red, blue);
    for (int i = 0; i < 50; ++i)
        storedDocument(QStringLiteral("moved%1").arg(i), {colour});
    ASSERT_TRUE(platform::LineJournal(SubSideBarMerge::journalPath(DBHelper::libraryFolder()))
                    .append({QStringList {uriOf(colour), uriOf(red), uriOf(blue)}.join(QLatin1Char(' '))}));
    loadSubRecordingRewrites();
    EXPECT_TRUE(red->isTrash() && blue->isTrash());
    QSet<QString> handed;
    for (const platform::objectstore::ObjectID &document : rewritten)
        handed.insert(document.uriString());
    EXPECT_EQ(handed.size(), 300);
    EXPECT_EQ(rewritten.size(), 300u) << "a file handed over more than once";
}

// Counts the writes of each file.
class CountingTagWriter : public UserTagWriter {
public:
    bool setUserTags(const QStringList &, const QString &path) override
    {
        std::lock_guard guard(lock);
        ++writes[path];
        return true;
    }
    std::mutex lock;
    std::map<QString, int> writes;
};

// A merge an earlier run left under way, whose documents that run journaled
// as owed their tags, is finished at the start before the owed files are
// written, as the window does it: each file is written once.
TEST_F(SubSideBarMergeTest, AMergeFinishedAtTheStartWritesEachFileOnce)
{
    auto writer = std::make_shared<CountingTagWriter>();
    DBHelper::setUserTagWriter(writer);
    auto red = storedTag(QStringLiteral("red"));
    auto blue = storedTag(QStringLiteral("blue"));
    auto colour = storedTag(QStringLiteral("colour"));
    auto documents = documentsOfTwoTags(red, blue);
    for (int i = 0; i < 50; ++i)
        documents.push_back(storedDocument(QStringLiteral("moved%1").arg(i), {colour}));
    QStringList owed;
    for (const auto &document : documents) {
        document->setPath(QStringLiteral("/%1.pdf").arg(document->title()));
        owed.append(document->objectID().uriString());
    }
    ASSERT_TRUE(DataBaseEngine::dataBaseEngine().context()->save());
    ASSERT_TRUE(platform::LineJournal(FileTagWriter::journalPath(DBHelper::libraryFolder())).append(owed));
    ASSERT_TRUE(platform::LineJournal(SubSideBarMerge::journalPath(DBHelper::libraryFolder()))
                    .append({QStringList {uriOf(colour), uriOf(red), uriOf(blue)}.join(QLatin1Char(' '))}));
    QStringList told;
    {
        DocumentEdits edits;
        loadSub([&] {
            sub->setFileTagsRewriter([&edits](const std::vector<platform::objectstore::ObjectID> &ids) {
                return edits.rewriteFileTags(ids);
            });
            QObject::connect(sub.get(), &SubSideBarDataSource::alertRequested,
                [&told](const QString &message) { told.append(message); });
        });
        edits.finishOwedFileWrites();
        edits.waitForFileWrites();
        sub.reset();
    }
    DBHelper::setUserTagWriter(nullptr);
    EXPECT_TRUE(red->isTrash() && blue->isTrash());
    std::lock_guard guard(writer->lock);
    EXPECT_EQ(writer->writes.size(), documents.size());
    for (const auto &document : documents)
        EXPECT_EQ(writer->writes[DBHelper::CombinFileAbsolutePath(document.get())], 1)
            << document->title().toStdString();
    EXPECT_TRUE(platform::LineJournal::read(FileTagWriter::journalPath(DBHelper::libraryFolder())).isEmpty());
    ASSERT_EQ(told.size(), 1) << "the user learns what the start finished";
    EXPECT_TRUE(told.front().contains(QLatin1String("merge of tags into \"colour\""))) << told.front().toStdString();
    EXPECT_TRUE(told.front().contains(QLatin1String("300 documents now carry it"))) << told.front().toStdString();
}

// The window goes with a merge still moving documents: the edits whose
// writer takes the merge's files are a member of the window, gone before the
// side bar, its child, is taken down and finishes the merge. The side bar
// shares the edits, so the merge writes through edits that still stand
// (under AddressSanitizer, a write through edits already gone fails here),
// and every file is handed over once.
TEST_F(SubSideBarMergeTest, AMergeUnderWayWhenTheWindowGoesWritesThroughEditsThatStillStand)
{
    auto writer = std::make_shared<CountingTagWriter>();
    DBHelper::setUserTagWriter(writer);
    auto red = storedTag(QStringLiteral("red"));
    auto blue = storedTag(QStringLiteral("blue"));
    const auto documents = documentsOfTwoTags(red, blue);
    for (const auto &document : documents)
        document->setPath(QStringLiteral("/%1.pdf").arg(document->title()));
    ASSERT_TRUE(DataBaseEngine::dataBaseEngine().context()->save());
    auto edits = std::make_shared<DocumentEdits>();
    loadSub([&] { sub->setDocumentEdits(edits); });
    sub->switchByNodeType(QWNodeTypeTags);
    ASSERT_NE(sub->mergeTags({uriOf(red), uriOf(blue)}, QStringLiteral("colour")), nullptr);
    ASSERT_TRUE(sub->isMerging()) << "more documents than one step moves";

    const std::weak_ptr<DocumentEdits> shared = edits;
    edits.reset();
    ASSERT_FALSE(shared.expired()) << "the side bar still holds the edits";
    sub.reset();
    EXPECT_TRUE(shared.expired()) << "the edits went with the side bar, their writes done";
    DBHelper::setUserTagWriter(nullptr);
    for (const auto &document : documents) {
        ASSERT_EQ(document->tags().size(), 1u) << document->title().toStdString();
        EXPECT_EQ(document->tags().front()->name(), QStringLiteral("colour"));
    }
    EXPECT_TRUE(red->isTrash() && blue->isTrash());
    std::lock_guard guard(writer->lock);
    EXPECT_EQ(writer->writes.size(), documents.size());
    EXPECT_TRUE(platform::LineJournal::read(SubSideBarMerge::journalPath(DBHelper::libraryFolder())).isEmpty())
        << "the merge is finished, not left to the next start";
}

// The disk fills up part way through a merge, so that taking it back cannot
// be saved either: its line stays, the new tag shows beside the old ones,
// the user reads that the next start finishes it, and the next start, with
// room again, does.
TEST_F(SubSideBarMergeTest, AMergeWhoseTakeBackCannotBeSavedIsFinishedAtTheNextStart)
{
    const auto [red, blue, documents] = showTwoTagsToMerge();
    ASSERT_TRUE(sqlExec(QStringLiteral(
        "CREATE TRIGGER full BEFORE INSERT ON j_DBFileInfo_tags WHEN NEW.dst = (SELECT pk FROM t_DBTag WHERE a_name "
        "= 'colour') AND (SELECT count(*) FROM j_DBFileInfo_tags WHERE dst = NEW.dst) >= 150 "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END; "
        "CREATE TRIGGER fullToo BEFORE DELETE ON j_DBFileInfo_tags WHEN OLD.dst = (SELECT pk FROM t_DBTag WHERE "
        "a_name = 'colour') BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
    QSignalSpy alerts(sub.get(), &SubSideBarDataSource::alertRequested);
    QSignalSpy merged(sub.get(), &SubSideBarDataSource::tagsMerged);
    ASSERT_NE(sub->mergeTags({uriOf(red), uriOf(blue)}, QStringLiteral("colour")), nullptr);
    ASSERT_TRUE(iftest::pumpUntil([&] { return merged.count() > 0; }));
    platform::dispatch::drainMainQueue();
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_TRUE(alerts.first().first().toString().contains(QLatin1String("finished when the program starts next")))
        << alerts.first().first().toString().toStdString();
    QStringList rows = subOutline();
    rows.sort();
    EXPECT_EQ(rows, QStringList({"  blue", "  colour", "  red", "TAGS", "Untagged"}));
    EXPECT_EQ(platform::LineJournal::read(SubSideBarMerge::journalPath(DBHelper::libraryFolder())).size(), 1);

    ASSERT_TRUE(sqlExec(QStringLiteral("DROP TRIGGER full; DROP TRIGGER fullToo")));
    sub.reset();
    rewritten.clear();
    loadSubRecordingRewrites();
    for (const auto &document : documents) {
        ASSERT_EQ(document->tags().size(), 1u) << document->title().toStdString();
        EXPECT_EQ(document->tags().front()->name(), QStringLiteral("colour"));
    }
    EXPECT_TRUE(red->isTrash() && blue->isTrash());
    EXPECT_EQ(rewritten.size(), documents.size());
    EXPECT_EQ(platform::LineJournal::read(SubSideBarMerge::journalPath(DBHelper::libraryFolder())), QStringList());
}

// The new tag goes while a merge still moves documents (the trash emptied
// meanwhile): the merge stops, and the old tags, which still hold the
// documents it did not move, show again.
TEST_F(SubSideBarMergeTest, AMergeWhoseNewTagGoesShowsTheOldTagsAgain)
{
    const auto [red, blue, documents] = showTwoTagsToMerge();
    QSignalSpy merged(sub.get(), &SubSideBarDataSource::tagsMerged);
    QWNode *row = sub->mergeTags({uriOf(red), uriOf(blue)}, QStringLiteral("colour"));
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(merged.count(), 0) << "the merge moves its documents in more than one step";
    auto &context = *DataBaseEngine::dataBaseEngine().context();
    context.deleteObject(row->dataRecord<DBTag>().get());
    ASSERT_TRUE(context.save());
    ASSERT_TRUE(iftest::pumpUntil([&] { return merged.count() > 0; }));
    // The side bar follows the stopped merge with its own events.
    const auto oldRowsShown = [&] {
        const QStringList rows = subOutline();
        return rows.contains(QStringLiteral("  red")) && rows.contains(QStringLiteral("  blue"));
    };
    EXPECT_TRUE(iftest::pumpUntil(oldRowsShown)) << subOutline().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(red->isTrash() || blue->isTrash());
}

// A merge whose save fails, at its first step or part way through its
// documents (a disk that fills up), is taken back whole: every document
// keeps its old tags, the new tag goes, the old rows show again, the user is
// told why, and nothing waits for a later save.
TEST_F(SubSideBarMergeTest, AMergeWhoseSaveFailsIsTakenBackWhole)
{
    auto red = storedTag(QStringLiteral("red"));
    auto blue = storedTag(QStringLiteral("blue"));
    const auto documents = documentsOfTwoTags(red, blue);
    watchFavoriteRemovals();
    loadSubRecordingRewrites();
    sub->switchByNodeType(QWNodeTypeTags);
    struct Case {
        const char *name;
        const char *trigger;
    };
    const Case cases[] = {
        {"the new tag refused", "BEFORE INSERT ON t_DBTag BEGIN SELECT RAISE(ABORT, 'disk full'); END"},
        {"the second slice refused",
            "BEFORE INSERT ON j_DBFileInfo_tags WHEN NEW.dst = (SELECT pk FROM t_DBTag WHERE a_name = 'colour') "
            "AND (SELECT count(*) FROM j_DBFileInfo_tags WHERE dst = NEW.dst) >= 150 "
            "BEGIN SELECT RAISE(ABORT, 'disk full'); END"},
        {"the old tags' trashing refused",
            "BEFORE UPDATE OF a_isTrash ON t_DBTag BEGIN SELECT RAISE(ABORT, 'disk full'); END"},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        ASSERT_TRUE(sqlExec(QStringLiteral("CREATE TRIGGER refuse %1").arg(QString::fromUtf8(each.trigger))));
        QSignalSpy alerts(sub.get(), &SubSideBarDataSource::alertRequested);
        QSignalSpy merged(sub.get(), &SubSideBarDataSource::tagsMerged);
        if (sub->mergeTags({uriOf(red), uriOf(blue)}, QStringLiteral("colour"))) {
            ASSERT_TRUE(iftest::pumpUntil([&] { return merged.count() > 0; }));
        }
        platform::dispatch::drainMainQueue();
        ASSERT_EQ(alerts.count(), 1);
        EXPECT_TRUE(
            alerts.first().first().toString().contains(QLatin1String("could not be saved, so nothing was changed")))
            << alerts.first().first().toString().toStdString();
        QStringList rows = subOutline();
        rows.sort();
        EXPECT_EQ(rows, QStringList({"  blue", "  red", "TAGS", "Untagged"}));
        EXPECT_FALSE(red->isTrash() || blue->isTrash());
        EXPECT_TRUE(favoriteRemovals.isEmpty()) << "the old tags' favourites stay";
        for (int i = 0; i < 250; ++i) {
            ASSERT_EQ(documents[size_t(i)]->tags(), std::vector<DBTag *> {i % 2 ? red.get() : blue.get()}) << i;
        }
        EXPECT_TRUE(rewritten.empty());
        ASSERT_TRUE(sqlExec(QStringLiteral("DROP TRIGGER refuse")));
        const RecordCount stored = DataBaseEngine::dataBaseEngine().countByObject(
            QStringLiteral("DBTag"), predicateWithFormat(QStringLiteral("name == 'colour'")));
        EXPECT_EQ(stored.value, 0u);
        EXPECT_EQ(platform::LineJournal::read(SubSideBarMerge::journalPath(DBHelper::libraryFolder())), QStringList());
    }
}

// The journals of a merge refuse their writes (a full disk, a library
// folder that cannot be written, for any user): the merge is refused before
// anything is stored or any row moves, and the user is told why.
TEST_F(SubSideBarMergeTest, AMergeWhoseJournalRefusesItsWriteIsRefusedWhole)
{
    auto red = storedTag(QStringLiteral("red"));
    auto blue = storedTag(QStringLiteral("blue"));
    auto both = storedDocument(QStringLiteral("both"), {red, blue});
    loadSubRecordingRewrites();
    sub->switchByNodeType(QWNodeTypeTags);
    const QStringList before = subOutline();
    QSignalSpy alerts(sub.get(), &SubSideBarDataSource::alertRequested);
    FileTagWriter::setJournalRefusedForTesting(true);
    EXPECT_EQ(sub->mergeTags({uriOf(red), uriOf(blue)}, QStringLiteral("colour")), nullptr);
    FileTagWriter::setJournalRefusedForTesting(false);
    platform::dispatch::drainMainQueue();
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_TRUE(alerts.first().first().toString().contains(QLatin1String("could not be noted down first")))
        << alerts.first().first().toString().toStdString();
    EXPECT_EQ(subOutline(), before);
    EXPECT_FALSE(DataBaseEngine::dataBaseEngine().context()->hasChanges());
    EXPECT_EQ(both->tags().size(), 2u);
    EXPECT_EQ(DataBaseEngine::dataBaseEngine().countByObject(QStringLiteral("DBTag")).value, 2u);
    EXPECT_TRUE(rewritten.empty());
    EXPECT_EQ(platform::LineJournal::read(SubSideBarMerge::journalPath(DBHelper::libraryFolder())), QStringList());
}

} // namespace
