/*
 * Checks DBHelper's path resolution against a library set at ~/Lib, and its writing of tag names
 * for files. SetUp swaps in a RecordingWriter and TearDown removes it, so tag writes are only
 * collected, never made on disk. file() inserts an unsaved DBFileInfo into the main context with a
 * stored path and an index flag.
 */
#include "DatabaseFixture.h"

#include "database/DBHelper.h"
#include "support/SupportSettings.h"

using namespace dbtest;

namespace {

// Keeps what would have been written to the files.
class RecordingWriter : public UserTagWriter {
public:
    // Always reports success and keeps each tag list with its path, in call order.
    bool setUserTags(const QStringList &tags, const QString &path) override
    {
        writes.append({tags, path});
        return true;
    }
    QList<std::pair<QStringList, QString>> writes;
};

class DBHelperTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // The tilde form resolves under the test home: libraryFolder is expected to give
        // homePath/Lib without the trailing slash.
        SupportSettings::setLibraryPath(QStringLiteral("~/Lib/"));
        QDir().mkpath(testsupport::homePath() + QStringLiteral("/Lib"));
        open();
        writer = std::make_shared<RecordingWriter>();
        DBHelper::setUserTagWriter(writer);
    }

    void TearDown() override
    {
        DBHelper::setUserTagWriter(nullptr);
        LibraryTest::TearDown();
    }

    std::shared_ptr<DBFileInfo> file(const QString &path, bool isIndex)
    {
        auto file = recordCast<DBFileInfo>(mainContext().insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        file->setPath(path);
        file->setIsIndex(isIndex);
        return file;
    }

    QString lib() const { return testsupport::homePath() + QStringLiteral("/Lib"); }

    std::shared_ptr<RecordingWriter> writer;
};

TEST_F(DBHelperTest, ResolvesStoredPaths)
{
    EXPECT_EQ(DBHelper::libraryFolder(), lib());
    struct Case {
        QString stored;
        bool isIndex;
        QString expected;
    };
    // A path that is not an index is joined under the library, so /Documents/x.pdf gives
    // lib()/Documents/x.pdf. An index path is kept as it stands, whether inside the library or
    // elsewhere, and an empty path gives an empty result.
    const QList<Case> cases {
        {QStringLiteral("/Documents/x.pdf"), false, lib() + QStringLiteral("/Documents/x.pdf")},
        {lib() + QStringLiteral("/Documents/y.pdf"), true, lib() + QStringLiteral("/Documents/y.pdf")},
        {QStringLiteral("/elsewhere/z.pdf"), true, QStringLiteral("/elsewhere/z.pdf")},
        {QString(), false, QString()},
    };
    for (const Case &c : cases) {
        auto record = file(c.stored, c.isIndex);
        EXPECT_EQ(DBHelper::CombinFileAbsolutePath(record.get()), c.expected) << c.stored.toStdString();
    }
    // Thumbnail paths resolve under the library whatever the file's own path is.
    auto record = file(QStringLiteral("/Documents/x.pdf"), false);
    record->setThumbPath(QStringLiteral("/Thumbnail/abc"));
    EXPECT_EQ(DBHelper::CombinThumbAbsolutePath(record.get()), lib() + QStringLiteral("/Thumbnail/abc"));
    EXPECT_EQ(
        DBHelper::CombinThumbAbsoluteByString(QStringLiteral("/Thumbnail/d")), lib() + QStringLiteral("/Thumbnail/d"));
    EXPECT_EQ(DBHelper::CombinFileAbsoluteByString(QStringLiteral("/a")), lib() + QStringLiteral("/a"));
    EXPECT_EQ(DBHelper::CombinFileAbsolutePath(nullptr), QString());
}

TEST_F(DBHelperTest, WritesTheNamesOfLiveTagsOnly)
{
    auto tagged = file(QStringLiteral("/Documents/a.pdf"), false);
    auto onlyTrashed = file(QStringLiteral("/b.pdf"), true);
    auto untagged = file(QStringLiteral("/Documents/c.pdf"), false);
    auto live = engine().createTagByContext(QStringLiteral("Live"));
    auto trashed = engine().createTagByContext(QStringLiteral("Trashed"));
    trashed->setIsTrash(true);
    tagged->addTagsObject(live.get());
    tagged->addTagsObject(trashed.get());
    onlyTrashed->addTagsObject(trashed.get());

    DBHelper::writeMetaDataInfoByTags(tagged.get());
    DBHelper::writeMetaDataInfoByTags(onlyTrashed.get());
    DBHelper::writeMetaDataInfoByTags(untagged.get());
    // A null file leads to no write at all.
    DBHelper::writeMetaDataInfoByTags(nullptr);
    // A description is never written into the file.
    DBHelper::writeMetaDataInfoByComment(tagged.get());

    // Exactly three writes are expected. The tagged file gets Live only, since the trashed tag is
    // dropped, at its library path. The file with only a trashed tag gets an empty list at its
    // index path /b.pdf, and the untagged file gets an empty list too.
    ASSERT_EQ(writer->writes.size(), 3);
    EXPECT_EQ(writer->writes[0].first, QStringList {QStringLiteral("Live")});
    EXPECT_EQ(writer->writes[0].second, lib() + QStringLiteral("/Documents/a.pdf"));
    EXPECT_EQ(writer->writes[1].first, QStringList());
    EXPECT_EQ(writer->writes[1].second, QStringLiteral("/b.pdf"));
    EXPECT_EQ(writer->writes[2].first, QStringList());
}

} // namespace
