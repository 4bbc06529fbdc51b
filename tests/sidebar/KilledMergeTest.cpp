#include "SubSideBarFixture.h"

#include "database/DBHelper.h"
#include "platform/foundation/LineJournal.h"
#include "sidebar/SubSideBarMerge.h"
#include "testsupport/KilledChild.h"

#include <QSet>

#include <cstdio>

namespace {

using namespace sbtest;

// A child process of this test program merges two tags of a library and
// is killed at a moment drawn from a fixed seed, as a crash or a power loss
// would stop it. The library is then opened as the next start opens it,
// which purges what the child took to the trash, and its second side bar
// loaded, which finishes the merge.
class KilledMergeTest : public SubSideBarFixture {
protected:
    // Many slices of the merge, so that the kills land between them.
    static constexpr int kDocuments = 3000;
    static constexpr int kTrials = 8;
    static constexpr const char *kMergeBegins = "the child's merge begins\n";

    // Every document carries "red" or "blue" or both, and "kept".
    static void makeLibrary(const QString &folder)
    {
        openLibraryAt(folder);
        auto &engine = DataBaseEngine::dataBaseEngine();
        auto &context = *engine.context();
        const auto red = engine.createTagByContext(QStringLiteral("red"));
        const auto blue = engine.createTagByContext(QStringLiteral("blue"));
        const auto kept = engine.createTagByContext(QStringLiteral("kept"));
        for (int index = 0; index < kDocuments; ++index) {
            auto document
                = recordCast<DBFileInfo>(context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
            document->setTitle(QString::number(index));
            if (index % 3 != 1)
                document->addTagsObject(red.get());
            if (index % 3 != 0)
                document->addTagsObject(blue.get());
            document->addTagsObject(kept.get());
        }
        ASSERT_TRUE(QWContextHelper::save(context));
        DataBaseEngine::resetForTesting();
    }

    void mergeAsTheChild(const QString &folder)
    {
        openLibraryAt(folder);
        loadSubRecordingRewrites();
        sub->switchByNodeType(QWNodeTypeTags);
        QSignalSpy merged(sub.get(), &SubSideBarDataSource::tagsMerged);
        std::fputs(kMergeBegins, stdout);
        std::fflush(stdout);
        const auto uriOfRow
            = [this](const char *name) { return uriOf(subNode(QLatin1String(name))->dataRecord<DBTag>()); };
        ASSERT_NE(sub->mergeTags({uriOfRow("red"), uriOfRow("blue")}, QStringLiteral("colour")), nullptr);
        ASSERT_TRUE(iftest::pumpUntil([&] { return merged.count() > 0; }));
    }

    static QStringList tagNames(const DBFileInfo &document)
    {
        QStringList names;
        for (const DBTag *tag : document.tags())
            names.append(tag->name());
        names.sort();
        return names;
    }

    // Each document has the new tag, or the old tags it had; none lost
    // "kept". Gives how many have the new tag.
    int expectNoDocumentLostItsTags()
    {
        int moved = 0;
        for (const ManagedObjectPtr &record :
            DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"))) {
            const auto document = recordCast<DBFileInfo>(record);
            const QStringList names = tagNames(*document);
            const int index = document->title().toInt();
            QStringList before {QStringLiteral("kept")};
            if (index % 3 != 1)
                before.append(QStringLiteral("red"));
            if (index % 3 != 0)
                before.prepend(QStringLiteral("blue"));
            if (names == QStringList {QStringLiteral("colour"), QStringLiteral("kept")})
                ++moved;
            else
                EXPECT_EQ(names, before) << document->title().toStdString();
        }
        RecordProperty("moved", moved);
        return moved;
    }

    // Every document has the new tag and "kept" only, the old tags are in
    // the trash, and when the merge was left under way every document's
    // file was handed to the writer: which of them the child moved is not
    // known.
    void expectTheMergeFinished(bool leftUnderWay)
    {
        QSet<QString> handed;
        for (const auto &document : rewritten)
            handed.insert(document.uriString());
        for (const ManagedObjectPtr &record :
            DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"))) {
            const auto document = recordCast<DBFileInfo>(record);
            const QStringList names = tagNames(*document);
            EXPECT_EQ(names, (QStringList {QStringLiteral("colour"), QStringLiteral("kept")}))
                << document->title().toStdString();
            if (leftUnderWay) {
                EXPECT_TRUE(handed.contains(document->objectID().uriString()))
                    << document->title().toStdString() << "'s file keeps its old tags";
            }
        }
        for (const ManagedObjectPtr &record :
            DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBTag"))) {
            const auto tag = recordCast<DBTag>(record);
            if (tag->name() == QLatin1String("red") || tag->name() == QLatin1String("blue")) {
                EXPECT_TRUE(tag->isTrash()) << tag->name().toStdString() << " stays live beside the new tag";
            }
        }
        EXPECT_EQ(platform::LineJournal::read(journal()), QStringList()) << "the merge is still written down";
    }

    static QString journal() { return SubSideBarMerge::journalPath(DBHelper::libraryFolder()); }

    // Whether the merge's new tag was saved before the kill: the merge notes
    // itself down before its first save, and a kill between the two leaves
    // an entry whose tag never reached the library.
    static bool newTagWasSaved()
    {
        for (const ManagedObjectPtr &record :
            DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBTag"))) {
            if (recordCast<DBTag>(record)->name() == QLatin1String("colour"))
                return true;
        }
        return false;
    }
};

TEST_F(KilledMergeTest, NoDocumentLosesItsTags)
{
    const QString childLibrary = qEnvironmentVariable("PAPERLOFT_MERGE_CHILD_LIBRARY");
    if (!childLibrary.isEmpty()) {
        mergeAsTheChild(childLibrary);
        return;
    }
    testsupport::KilledChild child(QStringLiteral("KilledMergeTest.NoDocumentLosesItsTags"), kMergeBegins);
    for (int trial = 0; trial < kTrials; ++trial) {
        const QString folder = testsupport::homePath() + QStringLiteral("/Merged %1").arg(trial);
        makeLibrary(folder);
        const qint64 ran = child.runTrial({{QStringLiteral("PAPERLOFT_MERGE_CHILD_LIBRARY"), folder}});
        ASSERT_GE(ran, 0) << "the child did not begin its merge";
        SCOPED_TRACE(
            QStringLiteral("trial %1, killed after %2 ms").arg(trial).arg(child.lastKillAfterMs()).toStdString());
        openLibraryAt(folder);
        const int moved = expectNoDocumentLostItsTags();
        const bool leftUnderWay = !platform::LineJournal::read(journal()).isEmpty();
        const bool tagSaved = newTagWasSaved();
        rewritten.clear();
        loadSubRecordingRewrites();
        // A kill before the merge was written down, or before its new tag
        // was saved, came before any document moved: there is nothing to
        // finish, and an entry naming a tag that never was is dropped.
        if (tagSaved && (leftUnderWay || moved > 0)) {
            expectTheMergeFinished(leftUnderWay);
        } else {
            EXPECT_EQ(moved, 0);
            EXPECT_EQ(platform::LineJournal::read(journal()), QStringList());
        }
        sub.reset();
        DataBaseEngine::resetForTesting();
    }
}

} // namespace
