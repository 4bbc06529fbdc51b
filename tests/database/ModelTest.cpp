/*
 * Checks the data model and the managed objects built from it. The model must validate, each
 * entity must be made as its own record class, and unset attributes must read as the model's
 * defaults before and after a save. A fetch of a parent entity must return subentity records.
 * To-many accessors must keep both sides of a relationship in step and notify observers. The
 * fixture opens a library for each test and offers a typed insert helper on the main context.
 */
#include "DatabaseFixture.h"

#include "database/DBModel.h"

using namespace dbtest;

namespace {

class ModelTest : public LibraryTest {
protected:
    // Opens the library after the base setup; unlike the insert tests, this fixture does not
    // drain.
    void SetUp() override
    {
        LibraryTest::SetUp();
        open();
    }

    // Inserts a new object for the entity into the main context and casts it to Record with
    // recordCast.
    template<typename Record> std::shared_ptr<Record> insert(const char *entity)
    {
        return recordCast<Record>(mainContext().insertNewObjectForEntityForName(QString::fromLatin1(entity)));
    }
};

TEST_F(ModelTest, ModelIsSound)
{
    // An empty string from validate means the model reported no problem.
    EXPECT_EQ(DBModel()->validate(), QString());
    EXPECT_EQ(DBModel()->name(), QStringLiteral("DBModel"));
}

struct UnsetCase {
    const char *entity;
    const char *key;
    QVariant expected; // invalid: nil
};

class UnsetValueTest : public ModelTest, public ::testing::WithParamInterface<UnsetCase> { };

// Covers attributes with no default, which read as nil, booleans that default to false, and
// skDocumentID, which defaults to -1. After the save and the fresh look-up, the test compares only
// whether each value is set.
TEST_P(UnsetValueTest, ReadsAsTheModelSays)
{
    const UnsetCase &c = GetParam();
    const ManagedObjectPtr record = mainContext().insertNewObjectForEntityForName(QString::fromLatin1(c.entity));
    ASSERT_TRUE(record);
    const QVariant value = record->valueForKey(QString::fromLatin1(c.key));
    if (!c.expected.isValid())
        EXPECT_FALSE(value.isValid()) << c.key;
    else
        EXPECT_EQ(value, c.expected) << c.key;
    // The same after a save and a fresh look-up.
    mainContext().save();
    const ManagedObjectPtr again = mainContext().existingObjectWithID(record->objectID());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->valueForKey(QString::fromLatin1(c.key)).isValid(), c.expected.isValid());
}

INSTANTIATE_TEST_SUITE_P(NewRecords, UnsetValueTest,
    ::testing::Values(UnsetCase {"DBFileInfo", "title", {}}, UnsetCase {"DBFileInfo", "path", {}},
        UnsetCase {"DBFileInfo", "isTrash", false}, UnsetCase {"DBFileInfo", "isNeedDelete", false},
        UnsetCase {"DBFileInfo", "isIndex", false}, UnsetCase {"DBFileInfoMetadata", "dateImported", {}},
        UnsetCase {"DBFileInfoMetadata", "comment", {}}, UnsetCase {"DBDocumentIndex", "skDocumentID", qint64(-1)},
        UnsetCase {"DBNode", "expand", false}, UnsetCase {"DBTag", "name", {}},
        UnsetCase {"DBFavorite", "isNeedDelete", false}, UnsetCase {"DBIndexFolder", "isTrash", false},
        UnsetCase {"DBRecent", "date", {}}));

TEST_F(ModelTest, EveryEntityWithAClassIsMadeAsThatClass)
{
    EXPECT_TRUE(insert<DBNode>("DBNode"));
    EXPECT_TRUE(insert<DBSmartFolder>("DBSmartFolder"));
    EXPECT_TRUE(insert<DBFileInfo>("DBFileInfo"));
    EXPECT_TRUE(insert<DBFileInfoMetadata>("DBFileInfoMetadata"));
    EXPECT_TRUE(insert<DBTag>("DBTag"));
    EXPECT_TRUE(insert<DBTagGroup>("DBTagGroup"));
    EXPECT_TRUE(insert<DBAuthor>("DBAuthor"));
    EXPECT_TRUE(insert<DBRecent>("DBRecent"));
    EXPECT_TRUE(insert<DBFavorite>("DBFavorite"));
    EXPECT_TRUE(insert<DBIndexFolder>("DBIndexFolder"));
}

// The smart folder is inserted as DBSmartFolder but fetched through DBNode. The type filter
// returns it as a DBSmartFolder with its data, and the DBNode count includes both records, giving
// 2.
TEST_F(ModelTest, FetchOfNodesIncludesSmartFolders)
{
    insert<DBNode>("DBNode")->setType(DBNode::Folder);
    auto smart = insert<DBSmartFolder>("DBSmartFolder");
    smart->setType(DBNode::SmartFolder);
    smart->setData(QByteArrayLiteral("rules"));
    mainContext().save();
    const auto nodes = engine().queryRecordByName(
        QStringLiteral("DBNode"), predicateWithFormat(QStringLiteral("type == %d"), DBNode::SmartFolder));
    ASSERT_EQ(nodes.size(), 1u);
    ASSERT_TRUE(recordCast<DBSmartFolder>(nodes.front()));
    EXPECT_EQ(recordCast<DBSmartFolder>(nodes.front())->data(), QByteArrayLiteral("rules"));
    EXPECT_EQ(engine().countByObject(QStringLiteral("DBNode")).value, 2u);
}

// Removing through the file's accessor also clears the tag's fileInfos. The tags observer receives
// two notices for this one change: a prior notice and a later one. Each notice is a Removal naming
// the tag.
TEST_F(ModelTest, RemovingATagKeepsTheInverseAndTellsObservers)
{
    auto file = insert<DBFileInfo>("DBFileInfo");
    auto tag = insert<DBTag>("DBTag");
    file->addTagsObject(tag.get());
    ASSERT_EQ(tag->fileInfos().size(), 1u);
    mainContext().save();

    std::vector<KeyChangeNotice> notices;
    const quint64 token
        = file->addObserver(QStringLiteral("tags"), [&](const KeyChangeNotice &notice) { notices.push_back(notice); });
    file->removeTagsObject(tag.get());
    // The observer is removed straight after, so only the one removal is recorded.
    file->removeObserver(token);

    EXPECT_TRUE(file->tags().empty());
    EXPECT_TRUE(tag->fileInfos().empty());
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_TRUE(notices[0].prior);
    EXPECT_FALSE(notices[1].prior);
    for (const KeyChangeNotice &notice : notices) {
        EXPECT_EQ(notice.kind, KeyValueChange::Removal);
        ASSERT_EQ(notice.objects.size(), 1u);
        EXPECT_EQ(notice.objects.front(), tag.get());
    }
}

// Each link is added from one side only, and the other side must reflect it: parent and child,
// node and files, file and authors, tag and fileInfos. Removing from the tag's side also clears
// the file's tags.
TEST_F(ModelTest, ToManyAccessorsKeepTheirInverses)
{
    auto parent = insert<DBNode>("DBNode");
    auto child = insert<DBNode>("DBNode");
    auto file = insert<DBFileInfo>("DBFileInfo");
    auto author = insert<DBAuthor>("DBAuthor");
    auto tag = insert<DBTag>("DBTag");
    auto other = insert<DBFileInfo>("DBFileInfo");
    parent->addChildrenObject(child.get());
    parent->addFilesObject(file.get());
    file->addAuthorsObject(author.get());
    tag->addFileInfosObject(other.get());

    EXPECT_EQ(child->parent(), parent.get());
    EXPECT_EQ(file->node(), parent.get());
    ASSERT_EQ(author->fileInfos().size(), 1u);
    EXPECT_EQ(author->fileInfos().front(), file.get());
    ASSERT_EQ(other->tags().size(), 1u);
    EXPECT_EQ(other->tags().front(), tag.get());

    tag->removeFileInfosObject(other.get());
    EXPECT_TRUE(other->tags().empty());
}

} // namespace
