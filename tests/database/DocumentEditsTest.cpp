// Changes of documents as the windows ask for them: applied to every
// document given, saved with a checked save, tags written to the files by
// one background writer.
#include "DatabaseFixture.h"

#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "database/DocumentEdits.h"
#include "database/LibraryNotices.h"
#include "database/TrashChangeJournal.h"
#include "metadata/FileMeta.h"
#include "metadata/FileMetaBackup.h"
#include "metadata/TagRule.h"
#include "platform/foundation/LineJournal.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/objectstore/ChangeSet.h"
#include "platform/xattr/ExtendedAttributes.h"
#include "testsupport/KilledChild.h"
#include "testsupport/NoticeRecorder.h"

#include <QThread>

#include <sqlite3.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

using namespace dbtest;
namespace change = documentchange;

namespace {

using testsupport::NoticeRecorder;

// Records each write, in the order the writes happen and on the thread that
// makes them, and writes the file's own tags as the program does.
class RecordingTagWriter : public UserTagWriter {
public:
    struct Write {
        QString path;
        QStringList tags;
        bool onMainThread = false;
    };

    explicit RecordingTagWriter(bool writeFiles = false)
        : writeFiles_(writeFiles)
    {
    }
    bool setUserTags(const QStringList &tags, const QString &path) override
    {
        std::lock_guard lock(mutex_);
        writes_.push_back({path, tags, QThread::currentThread() == qApp->thread()});
        return !writeFiles_ || !FileMeta::setUserTags(tags, path);
    }
    std::vector<Write> writes() const
    {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    QStringList lastTags(const QString &path) const
    {
        QStringList tags;
        for (const Write &write : writes()) {
            if (write.path == path)
                tags = write.tags;
        }
        return tags;
    }

private:
    const bool writeFiles_;
    mutable std::mutex mutex_;
    std::vector<Write> writes_;
};

// What the side bar does to a tag, on the road of every change of tags:
// Remove Tag from All Documents, a rename, a merge with the tag every
// document carries before the change.
enum class TagRoad { None, Untag, Rename, Merge };

class DocumentEditsTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        open();
        drain();
        QDir().mkpath(libraryFolder + QStringLiteral("/Documents"));
        DBHelper::setUserTagWriter(writer);
    }

    void TearDown() override
    {
        edits.waitForFileWrites();
        DBHelper::setUserTagWriter(nullptr);
        FileMetaBackup::shutDownBackupThread();
        kept.clear();
        reader.reset();
        LibraryTest::TearDown();
    }

    // A saved library document with its metadata and a file.
    DBFileInfo *document(const QString &name)
    {
        auto file = recordCast<DBFileInfo>(mainContext().insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        auto metadata = recordCast<DBFileInfoMetadata>(
            mainContext().insertNewObjectForEntityForName(QStringLiteral("DBFileInfoMetadata")));
        file->setMetadata(metadata.get());
        file->setTitle(name);
        file->setPath(QStringLiteral("/Documents/%1.pdf").arg(name));
        QFile content(DBHelper::CombinFileAbsolutePath(file.get()));
        EXPECT_TRUE(content.open(QIODevice::WriteOnly));
        content.write(name.toUtf8());
        kept.push_back(file);
        kept.push_back(metadata);
        EXPECT_TRUE(mainContext().save());
        return file.get();
    }

    std::vector<DBFileInfo *> documents(int count)
    {
        std::vector<DBFileInfo *> made;
        for (int index = 0; index < count; ++index)
            made.push_back(document(QStringLiteral("doc %1").arg(index)));
        return made;
    }

    // Gives every document the tag and saves.
    bool tagAll(const std::vector<DBFileInfo *> &docs, DBTag *tag)
    {
        for (DBFileInfo *doc : docs)
            doc->addTagsObject(tag);
        return mainContext().save();
    }

    // A change in steps over the documents, answered once its last step has.
    DocumentEditResult applyInStepsAndWait(const std::vector<DBFileInfo *> &docs, const DocumentChange &change)
    {
        DocumentEditResult result;
        bool done = false;
        DocumentEdits::SteppedDocuments records;
        for (DBFileInfo *doc : docs)
            records.push_back(std::static_pointer_cast<DBFileInfo>(doc->shared_from_this()));
        edits.applyInSteps(std::move(records), change, [&](const DocumentEditResult &stepped) {
            result = stepped;
            done = true;
        });
        pumpUntil([&] { return done; });
        return result;
    }

    template<typename Record> std::shared_ptr<Record> saved(const QString &entity, const QString &name)
    {
        auto record = recordCast<Record>(mainContext().insertNewObjectForEntityForName(entity));
        record->setValueForKey(
            name, entity == QStringLiteral("DBNode") ? QStringLiteral("title") : QStringLiteral("name"));
        EXPECT_TRUE(mainContext().save());
        kept.push_back(record);
        return record;
    }

    // The document as the store now keeps it, read by a context of its own.
    std::shared_ptr<DBFileInfo> stored(const DBFileInfo *document)
    {
        reader = ManagedObjectContext::create(ConcurrencyType::MainQueue, engine().coordinator());
        return recordCast<DBFileInfo>(reader->existingObjectWithID(document->objectID()));
    }

    // What the side bar does to the tag named `name` on the road of every
    // change of tags; a merge joins it with the tag named `other` into a
    // new tag, "merged".
    TagChangeOutcome sideBarChange(TagRoad kind, const QString &name, const QString &other)
    {
        const auto tagNamed = [this](const QString &tagName) {
            const std::vector<ManagedObjectPtr> found = engine().queryRecordByName(QStringLiteral("DBTag"),
                platform::objectstore::Predicate::parse(QStringLiteral("name == %@"), {QVariant(tagName)}));
            return found.empty() ? nullptr : recordCast<DBTag>(found.front());
        };
        const std::shared_ptr<DBTag> tag = tagNamed(name);
        const std::vector<std::shared_ptr<DBTag>> joined {tag, tagNamed(other)};
        std::vector<ObjectID> touched;
        for (const auto &each : joined) {
            for (const DBFileInfo *doc : each->fileInfos())
                touched.push_back(doc->objectID());
        }
        TagChangeRoad road([this](const std::vector<ObjectID> &docs) { return edits.rewriteFileTags(docs); });
        return road.change(touched, [&](ManagedObjectContext &context) {
            if (kind == TagRoad::Rename)
                tag->setName(QStringLiteral("violet"));
            if (kind == TagRoad::Untag) {
                for (DBFileInfo *doc : tag->fileInfos())
                    doc->removeTagsObject(tag.get());
            }
            if (kind == TagRoad::Merge) {
                const auto into = engine().createTagByContext(QStringLiteral("merged"), &context);
                for (const auto &each : joined) {
                    for (DBFileInfo *doc : each->fileInfos()) {
                        doc->removeTagsObject(each.get());
                        doc->addTagsObject(into.get());
                    }
                    each->setIsTrash(true);
                }
            }
            return TagChangeApplied {true, touched, {}};
        });
    }

    bool sqlExec(const QString &statement) const
    {
        sqlite3 *db = nullptr;
        if (sqlite3_open(QFile::encodeName(storePath()).constData(), &db) != SQLITE_OK)
            return false;
        // The library's own connections may hold the file a moment (a log
        // merge, a count): the statement waits for them, not fails.
        sqlite3_busy_timeout(db, 30000);
        const bool ok = sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }

    std::shared_ptr<RecordingTagWriter> writer = std::make_shared<RecordingTagWriter>();
    DocumentEdits edits;
    std::vector<ManagedObjectPtr> kept;
    ContextPtr reader;
};

// ------------------------------------------------------------ each kind

class EachChangeKind;

struct ChangeCase {
    const char *name;
    // The change, made once the library holds the records it names.
    std::function<DocumentChange(EachChangeKind &test)> make;
    // Whether a document shows the change.
    std::function<bool(const DBFileInfo &document)> shows;
};

const QDateTime kDate = QDateTime(QDate(2019, 3, 4), QTime(10, 20, 30), Qt::UTC);

class EachChangeKind : public DocumentEditsTest, public testing::WithParamInterface<ChangeCase> {
public:
    using DocumentEditsTest::saved;
};

TEST_P(EachChangeKind, ReachesEveryDocumentInOneSaveAndOnlyOnce)
{
    const std::vector<DBFileInfo *> docs = documents(3);
    const DocumentChange change = GetParam().make(*this);

    const DocumentEditResult result = edits.apply(docs, change);
    EXPECT_TRUE(result.changed);
    EXPECT_TRUE(result.saved()) << result.saveError.toStdString();
    EXPECT_FALSE(mainContext().hasChanges());
    for (const DBFileInfo *doc : docs) {
        EXPECT_TRUE(GetParam().shows(*doc)) << doc->title().toStdString();
        const auto record = stored(doc);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(GetParam().shows(*record)) << "stored: " << doc->title().toStdString();
    }

    const DocumentEditResult again = edits.apply(docs, change);
    EXPECT_FALSE(again.changed) << "the documents already show the change";
}

INSTANTIATE_TEST_SUITE_P(Kinds, EachChangeKind,
    testing::Values(ChangeCase {"rating", [](auto &) { return change::Rating {4}; },
                        [](const DBFileInfo &d) { return d.metadata()->rate() == 4; }},
        ChangeCase {"label", [](auto &) { return change::Label {6}; },
            [](const DBFileInfo &d) { return d.metadata()->label() == 6; }},
        ChangeCase {"title",
            [](auto &) {
                return change::Title {QStringLiteral("Annual report"), {}};
            },
            [](const DBFileInfo &d) {
                return d.title() == QStringLiteral("Annual report")
                    && d.path().startsWith(QStringLiteral("/Documents/doc"));
            }},
        ChangeCase {"title and path",
            [](auto &) {
                return change::Title {QStringLiteral("moved"), QStringLiteral("/watched/moved.pdf")};
            },
            [](const DBFileInfo &d) {
                return d.title() == QStringLiteral("moved") && d.path() == QStringLiteral("/watched/moved.pdf");
            }},
        ChangeCase {"description", [](auto &) { return change::Description {QStringLiteral("Spring notes")}; },
            [](const DBFileInfo &d) { return d.metadata()->comment() == QStringLiteral("Spring notes"); }},
        ChangeCase {"date created",
            [](auto &) {
                return change::Date {change::Date::Which::Created, kDate};
            },
            [](const DBFileInfo &d) {
                return d.metadata()->dateCreated() == kDate && !d.metadata()->dateModified().isValid();
            }},
        ChangeCase {"date modified",
            [](auto &) {
                return change::Date {change::Date::Which::Modified, kDate};
            },
            [](const DBFileInfo &d) {
                return d.metadata()->dateModified() == kDate && !d.metadata()->dateCreated().isValid();
            }},
        ChangeCase {"file state",
            [](auto &) {
                return change::FileState {4096, kDate};
            },
            [](const DBFileInfo &d) {
                return d.metadata()->fileSize() == 4096 && d.metadata()->dateModified() == kDate
                    && !d.metadata()->dateCreated().isValid();
            }},
        ChangeCase {"tags",
            [](auto &) {
                return change::Tags {{QStringLiteral("blue"), QStringLiteral("red")}};
            },
            [](const DBFileInfo &d) {
                return dbtest::sortedNames(d.tags()) == QStringList {QStringLiteral("blue"), QStringLiteral("red")};
            }},
        ChangeCase {"added tags",
            [](EachChangeKind &test) {
                const auto tag = test.saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("green"));
                return change::AddedTags {{tag->objectID()}};
            },
            [](const DBFileInfo &d) { return dbtest::sortedNames(d.tags()) == QStringList {QStringLiteral("green")}; }},
        ChangeCase {"authors",
            [](auto &) {
                return change::Authors {{QStringLiteral("Ann"), QStringLiteral("Bo")}};
            },
            [](const DBFileInfo &d) {
                return dbtest::sortedNames(d.authors()) == QStringList {QStringLiteral("Ann"), QStringLiteral("Bo")};
            }},
        ChangeCase {"collection",
            [](EachChangeKind &test) {
                const auto node = test.saved<DBNode>(QStringLiteral("DBNode"), QStringLiteral("Taxes"));
                return change::Collection {node->objectID()};
            },
            [](const DBFileInfo &d) { return d.node() && d.node()->title() == QStringLiteral("Taxes"); }},
        ChangeCase {"left library", [](auto &) { return change::Deleted {}; },
            [](const DBFileInfo &d) { return d.isTrash() && d.isNeedDelete(); }}),
    [](const testing::TestParamInfo<ChangeCase> &info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// ------------------------------------------------------------ names

TEST_F(DocumentEditsTest, TypedNamesReuseTagsByFoldedNameAndWriteTheFile)
{
    DBFileInfo &file = *document(QStringLiteral("Document 0"));
    const QString path = DBHelper::CombinFileAbsolutePath(&file);
    const auto cafe = saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("Café"));
    const auto star = saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("*"));
    NoticeRecorder changes(librarynotice::kTagChangeNotification);
    const auto setTags = [&](const QStringList &names) {
        const bool changed = edits.apply({&file}, change::Tags {names}).changed;
        edits.waitForFileWrites();
        return changed;
    };
    EXPECT_TRUE(setTags({QStringLiteral("CAFE"), QStringLiteral("new one")}));
    EXPECT_EQ(dbtest::sortedNames(file.tags()), (QStringList {QStringLiteral("Café"), QStringLiteral("new one")}));
    EXPECT_EQ(writer->lastTags(path).size(), 2);
    EXPECT_EQ(changes.objects.size(), 1);

    // "*" names only the tag "*", not every tag.
    EXPECT_TRUE(setTags({QStringLiteral("*")}));
    ASSERT_EQ(file.tags().size(), 1u);
    EXPECT_EQ(file.tags().front(), star.get());

    EXPECT_FALSE(setTags({QStringLiteral("*")})) << "unchanged";
    EXPECT_TRUE(setTags({}));
    EXPECT_TRUE(file.tags().empty());
    EXPECT_TRUE(writer->lastTags(path).isEmpty());
}

// A name new to the library becomes one tag (one author) however many
// documents take it, and only a new tag is announced.
TEST_F(DocumentEditsTest, ANewNameIsMadeOnceForAllTheDocuments)
{
    const std::vector<DBFileInfo *> docs = documents(3);
    const auto old = saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("old"));
    NoticeRecorder changes(librarynotice::kTagChangeNotification);
    ASSERT_TRUE(edits.apply(docs, change::Tags {{QStringLiteral("fresh"), QStringLiteral("OLD")}}).changed);
    ASSERT_TRUE(edits.apply(docs, change::Authors {{QStringLiteral("Ann")}}).changed);
    drain();

    EXPECT_EQ(engine().countByObject(QStringLiteral("DBTag")).value, 2u);
    EXPECT_EQ(engine().countByObject(QStringLiteral("DBAuthor")).value, 1u);
    for (const DBFileInfo *doc : docs) {
        ASSERT_EQ(doc->tags().size(), 2u);
        EXPECT_EQ(dbtest::sortedNames(doc->tags()), (QStringList {QStringLiteral("fresh"), QStringLiteral("old")}));
    }
    ASSERT_EQ(changes.objects.size(), 1) << "one notice of the change of tags";
    const std::vector<ObjectID> announced = librarynotice::tagChangeOf(changes.objects.front()).newTags;
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_NE(announced.front(), old->objectID());
}

// A new tag too long for a file is refused with the user's message before
// anything changes, however the change names it; one that fits, or a tag
// the library already has, is taken.
TEST_F(DocumentEditsTest, ANewTagTooLongForAFileIsRefusedBeforeAnythingIsStored)
{
    const std::vector<DBFileInfo *> docs = documents(2);
    const QString fits(tagrule::kMaximumTagLength, QLatin1Char('x'));
    const QString tooLong(10000, QLatin1Char('x'));
    // 200 letters typed, 400 once decomposed as files keep them.
    const QString accentedTooLong(200, QChar(0x00E9));
    const auto madeBefore = saved<DBTag>(QStringLiteral("DBTag"), QString(300, QLatin1Char('y')));
    ASSERT_TRUE(edits.apply(docs, change::Tags {{QStringLiteral("kept")}}).changed);
    const std::vector<DocumentChange> refused {change::Tags {{QStringLiteral("new"), tooLong}},
        change::Tags {{accentedTooLong}}, change::TagDifference {{QStringLiteral("kept")}, {tooLong}}};
    for (const DocumentChange &change : refused) {
        const DocumentEditResult result = edits.apply(docs, change);
        EXPECT_FALSE(result.changed);
        EXPECT_TRUE(result.saveError.startsWith(QLatin1String("A tag can be at most 255 characters long")))
            << result.saveError.toStdString();
    }
    EXPECT_EQ(engine().countByObject(QStringLiteral("DBTag")).value, 2u);
    EXPECT_EQ(dbtest::sortedNames(stored(docs[0])->tags()), QStringList {QStringLiteral("kept")});
    EXPECT_EQ(engine().createTagByContext(tooLong), nullptr);

    EXPECT_TRUE(edits.apply(docs, change::Tags {{fits, madeBefore->name()}}).saved());
    EXPECT_EQ(dbtest::sortedNames(stored(docs[1])->tags()), (QStringList {fits, madeBefore->name()}));
}

// Dropped tags are added to what each document has; trashed and unknown
// tags are not, and only the documents that gained a tag are written.
TEST_F(DocumentEditsTest, AddedTagsKeepTheTagsADocumentHas)
{
    const std::vector<DBFileInfo *> docs = documents(2);
    const auto red = saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("red"));
    const auto blue = saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("blue"));
    const auto trashed = saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("gone"));
    trashed->setIsTrash(true);
    docs[0]->addTagsObject(blue.get());
    ASSERT_TRUE(mainContext().save());

    ObjectID unknown = red->objectID();
    unknown.primaryKey += 1000;
    ASSERT_TRUE(edits.apply(docs, change::AddedTags {{red->objectID(), trashed->objectID(), unknown}}).changed);
    edits.waitForFileWrites();
    EXPECT_EQ(dbtest::sortedNames(docs[0]->tags()), (QStringList {QStringLiteral("blue"), QStringLiteral("red")}));
    EXPECT_EQ(dbtest::sortedNames(docs[1]->tags()), QStringList {QStringLiteral("red")});
    EXPECT_EQ(writer->writes().size(), 2u);

    EXPECT_FALSE(edits.apply(docs, change::AddedTags {{red->objectID()}}).changed);
    edits.waitForFileWrites();
    EXPECT_EQ(writer->writes().size(), 2u) << "nothing added, nothing written";
}

// A difference takes names from and gives names to each document, which
// keeps its other tags and authors; names match as typed names do.
TEST_F(DocumentEditsTest, ADifferenceLeavesEachDocumentsOtherNames)
{
    const std::vector<DBFileInfo *> docs = documents(2);
    ASSERT_TRUE(edits.apply(docs, change::Tags {{QStringLiteral("A"), QStringLiteral("B")}}).changed);
    ASSERT_TRUE(
        edits.apply({docs[1]}, change::Tags {{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("X")}}).changed);
    ASSERT_TRUE(edits.apply({docs[0]}, change::Authors {{QStringLiteral("Ann")}}).changed);
    ASSERT_TRUE(edits.apply({docs[1]}, change::Authors {{QStringLiteral("Bo")}}).changed);
    edits.waitForFileWrites();

    ASSERT_TRUE(edits.apply(docs, change::TagDifference {{QStringLiteral("b")}, {QStringLiteral("C")}}).changed);
    ASSERT_TRUE(edits.apply(docs, change::AuthorDifference {{}, {QStringLiteral("Cy")}}).changed);
    edits.waitForFileWrites();
    EXPECT_EQ(dbtest::sortedNames(docs[0]->tags()), (QStringList {QStringLiteral("A"), QStringLiteral("C")}));
    EXPECT_EQ(dbtest::sortedNames(docs[1]->tags()),
        (QStringList {QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("X")}));
    EXPECT_EQ(dbtest::sortedNames(docs[0]->authors()), (QStringList {QStringLiteral("Ann"), QStringLiteral("Cy")}));
    EXPECT_EQ(dbtest::sortedNames(docs[1]->authors()), (QStringList {QStringLiteral("Bo"), QStringLiteral("Cy")}));
    const QString path = DBHelper::CombinFileAbsolutePath(docs[1]);
    QStringList onFile = writer->lastTags(path);
    onFile.sort();
    EXPECT_EQ(onFile, (QStringList {QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("X")}));

    EXPECT_FALSE(edits.apply(docs, change::TagDifference {{QStringLiteral("gone")}, {QStringLiteral("a")}}).changed)
        << "nothing to take, and each has A already";
}

// Documents named by identifiers: those that are gone are skipped.
TEST_F(DocumentEditsTest, IdentifiersNameTheDocuments)
{
    const std::vector<DBFileInfo *> docs = documents(2);
    ObjectID gone = docs[1]->objectID();
    gone.primaryKey += 1000;
    const DocumentEditResult result
        = edits.apply(std::vector<ObjectID> {docs[0]->objectID(), gone, docs[1]->objectID()}, change::Label {3});
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(stored(docs[0])->metadata()->label(), 3);
    EXPECT_EQ(stored(docs[1])->metadata()->label(), 3);
}

// ------------------------------------------------------------ failed save

// The store refuses the save: the caller hears why, the change stays in the
// documents, and the next save writes it.
TEST_F(DocumentEditsTest, AFailedSaveIsReportedAndTheChangeKept)
{
    const std::vector<DBFileInfo *> docs = documents(2);
    ASSERT_TRUE(sqlExec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON t_DBFileInfoMetadata BEGIN "
                                       "SELECT RAISE(ABORT, 'refused'); END")));
    const DocumentEditResult refused = edits.apply(docs, change::Rating {5});
    EXPECT_TRUE(refused.changed);
    EXPECT_FALSE(refused.saved());
    EXPECT_FALSE(refused.saveError.isEmpty());
    EXPECT_TRUE(mainContext().hasChanges());
    for (const DBFileInfo *doc : docs) {
        EXPECT_EQ(doc->metadata()->rate(), 5);
        EXPECT_EQ(stored(doc)->metadata()->rate(), 0);
    }

    ASSERT_TRUE(sqlExec(QStringLiteral("DROP TRIGGER refuse")));
    const DocumentEditResult next = edits.apply(docs, change::Label {2});
    EXPECT_TRUE(next.saved()) << next.saveError.toStdString();
    for (const DBFileInfo *doc : docs) {
        EXPECT_EQ(stored(doc)->metadata()->rate(), 5);
        EXPECT_EQ(stored(doc)->metadata()->label(), 2);
    }
}

// A change of tags whose documents cannot be journaled first (a folder
// stands where the journal goes, as a full disk or a library folder that
// cannot be written refuse it) is refused whole, in the user's words:
// nothing of it is applied, stored or written to a file. Changes that touch
// no tags go on.
TEST_F(DocumentEditsTest, AChangeOfTagsThatCannotBeJournaledIsRefusedWhole)
{
    const std::vector<DBFileInfo *> docs = documents(2);
    const auto kept = saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("kept"));
    const auto other = saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("other"));
    ASSERT_TRUE(tagAll(docs, kept.get()));
    ASSERT_TRUE(QDir().mkpath(FileTagWriter::journalPath(libraryFolder)));
    const std::vector<DocumentChange> refused {change::Tags {{QStringLiteral("new")}},
        change::TagDifference {{QStringLiteral("kept")}, {QStringLiteral("new")}},
        change::AddedTags {{other->objectID()}}};
    for (const DocumentChange &change : refused) {
        const DocumentEditResult result = edits.apply(docs, change);
        EXPECT_FALSE(result.changed);
        EXPECT_TRUE(result.saveError.contains(QLatin1String("could not be noted down first, so nothing was changed")))
            << result.saveError.toStdString();
        EXPECT_FALSE(mainContext().hasChanges()) << "nothing waits for a later save";
    }
    EXPECT_EQ(engine().countByObject(QStringLiteral("DBTag")).value, 2u);
    for (const DBFileInfo *doc : docs)
        EXPECT_EQ(dbtest::sortedNames(stored(doc)->tags()), QStringList {QStringLiteral("kept")});
    edits.waitForFileWrites();
    EXPECT_TRUE(writer->writes().empty());

    EXPECT_TRUE(edits.apply(docs, change::Rating {3}).saved());
    EXPECT_EQ(stored(docs[0])->metadata()->rate(), 3);
}

// The journal refuses its write (a full disk, a folder that cannot be
// written): each change of tags, made at once (the inspector, an item's
// pop-over, tags dropped on documents, documents dropped on a tag) or in
// steps (the inspector over many documents), is refused whole, in the
// user's words, and the views are told of nothing.
TEST_F(DocumentEditsTest, EveryChangeOfTagsIsRefusedWholeWhenItsJournalRefusesItsWrite)
{
    const std::vector<DBFileInfo *> docs = documents(40);
    const auto kept = saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("kept"));
    const auto other = saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("other"));
    ASSERT_TRUE(tagAll(docs, kept.get()));
    edits.setStepBudget(std::chrono::nanoseconds(0));
    struct Case {
        const char *name;
        DocumentChange change;
        bool inSteps;
    };
    const std::vector<Case> cases {
        {"one document's tags", change::Tags {{QStringLiteral("new")}}, false},
        {"shared names", change::TagDifference {{QStringLiteral("kept")}, {QStringLiteral("new")}}, false},
        {"a dropped tag", change::AddedTags {{other->objectID()}}, false},
        {"dropped on Untagged", change::Tags {}, false},
        {"shared names in steps", change::TagDifference {{QStringLiteral("kept")}, {QStringLiteral("new")}}, true},
        {"a tag added in steps", change::AddedTags {{other->objectID()}}, true},
    };
    FileTagWriter::setJournalRefusedForTesting(true);
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        NoticeRecorder changes(librarynotice::kTagChangeNotification);
        DocumentEditResult result;
        if (each.inSteps) {
            result = applyInStepsAndWait(docs, each.change);
        } else {
            result = edits.apply(docs, each.change);
        }
        EXPECT_FALSE(result.changed);
        EXPECT_TRUE(result.saveError.contains(QLatin1String("could not be noted down first, so nothing was changed")))
            << result.saveError.toStdString();
        EXPECT_FALSE(mainContext().hasChanges());
        EXPECT_TRUE(changes.objects.isEmpty());
    }
    FileTagWriter::setJournalRefusedForTesting(false);
    EXPECT_EQ(engine().countByObject(QStringLiteral("DBTag")).value, 2u);
    for (const DBFileInfo *doc : docs)
        EXPECT_EQ(dbtest::sortedNames(stored(doc)->tags()), QStringList {QStringLiteral("kept")});
    edits.waitForFileWrites();
    EXPECT_TRUE(writer->writes().empty());
}

// The library cannot store more links of documents to tags part way through
// a change in steps, as a disk that fills up refuses them: the steps saved
// before are taken back, so that no document has the new tag, the new tag
// is gone, the user reads why in the words of the other refusals, and the
// views are told to read the documents again.
TEST_F(DocumentEditsTest, AChangeInStepsThatCannotBeSavedWholeIsTakenBack)
{
    const std::vector<DBFileInfo *> docs = documents(120);
    const auto kept = saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("kept"));
    ASSERT_TRUE(tagAll(docs, kept.get()));
    ASSERT_TRUE(sqlExec(QStringLiteral("CREATE TRIGGER full BEFORE INSERT ON j_DBFileInfo_tags "
                                       "WHEN (SELECT count(*) FROM j_DBFileInfo_tags) >= 170 BEGIN "
                                       "SELECT RAISE(ABORT, 'database or disk is full'); END")));
    edits.setStepBudget(std::chrono::nanoseconds(0));
    NoticeRecorder changes(librarynotice::kTagChangeNotification);
    const DocumentEditResult result = applyInStepsAndWait(docs, change::TagDifference {{}, {QStringLiteral("new")}});
    EXPECT_FALSE(result.changed);
    EXPECT_TRUE(result.saveError.contains(QLatin1String("could not be saved, so nothing was changed")))
        << result.saveError.toStdString();
    EXPECT_TRUE(result.saveError.contains(QLatin1String("database or disk is full")));
    EXPECT_FALSE(mainContext().hasChanges());
    for (const DBFileInfo *doc : docs) {
        EXPECT_EQ(dbtest::sortedNames(stored(doc)->tags()), QStringList {QStringLiteral("kept")})
            << doc->title().toStdString();
        EXPECT_EQ(dbtest::sortedNames(doc->tags()), QStringList {QStringLiteral("kept")}) << "as the window shows it";
    }
    EXPECT_EQ(engine().countByObject(QStringLiteral("DBTag")).value, 1u) << "the new tag is gone";
    ASSERT_EQ(changes.objects.size(), 1);
    EXPECT_FALSE(librarynotice::tagChangeOf(changes.objects.front()).stored);
    EXPECT_EQ(librarynotice::tagChangeOf(changes.objects.front()).documents.size(), docs.size());
}

// A change in steps finished at once (the window's end, a quit that waits
// no longer) applies what it has left in one step, saved once, where its
// slices would each have waited for the disk; its progress counts the
// documents applied, and none once it has ended.
TEST_F(DocumentEditsTest, AChangeInStepsFinishedAtOnceSavesWhatIsLeftOnce)
{
    const std::vector<DBFileInfo *> docs = documents(600);
    DocumentEdits::SteppedDocuments records;
    for (DBFileInfo *doc : docs)
        records.push_back(std::static_pointer_cast<DBFileInfo>(doc->shared_from_this()));
    edits.setStepBudget(std::chrono::nanoseconds(0));
    std::optional<DocumentEditResult> result;
    edits.applyInSteps(std::move(records), change::TagDifference {{}, {QStringLiteral("new")}},
        [&result](const DocumentEditResult &ended) { result = ended; });
    ASSERT_TRUE(edits.isApplyingSteps());
    const DocumentEdits::StepsProgress begun = edits.stepsProgress();
    EXPECT_EQ(begun.total, docs.size());
    EXPECT_GT(begun.done, 0u) << "the first slice is applied at once";
    EXPECT_LT(begun.done, docs.size());
    NoticeRecorder saves(platform::objectstore::ManagedObjectContextDidSaveNotification);
    edits.finishSteps();
    EXPECT_EQ(saves.objects.size(), 1);
    EXPECT_FALSE(edits.isApplyingSteps());
    EXPECT_EQ(edits.stepsProgress().total, 0u);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->saved()) << result->saveError.toStdString();
    for (const DBFileInfo *doc : docs)
        EXPECT_EQ(dbtest::sortedNames(stored(doc)->tags()), QStringList {QStringLiteral("new")})
            << doc->title().toStdString();
}

// A change of tags whose save fails is taken back: the window's records
// show what the library holds, and a later save stores nothing of it.
TEST_F(DocumentEditsTest, AFailedSaveOfTagsLeavesTheRecordsAsTheLibraryHoldsThem)
{
    const std::vector<DBFileInfo *> docs = documents(2);
    const auto kept = saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("kept"));
    ASSERT_TRUE(tagAll(docs, kept.get()));
    ASSERT_TRUE(sqlExec(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON j_DBFileInfo_tags BEGIN "
                                       "SELECT RAISE(ABORT, 'database or disk is full'); END")));
    const DocumentEditResult untagged = edits.apply(docs, change::TagDifference {{QStringLiteral("kept")}, {}});
    EXPECT_FALSE(untagged.changed);
    EXPECT_TRUE(untagged.saveError.contains(QLatin1String("database or disk is full")))
        << untagged.saveError.toStdString();
    EXPECT_FALSE(mainContext().hasChanges());
    for (const DBFileInfo *doc : docs)
        EXPECT_EQ(dbtest::sortedNames(doc->tags()), QStringList {QStringLiteral("kept")});

    ASSERT_TRUE(sqlExec(QStringLiteral("DROP TRIGGER refuse")));
    EXPECT_TRUE(edits.apply(docs, change::Rating {4}).saved());
    for (const DBFileInfo *doc : docs)
        EXPECT_EQ(dbtest::sortedNames(stored(doc)->tags()), QStringList {QStringLiteral("kept")});
}

// The disk fills up part way through a change in steps, so that neither its
// next step nor the take-back of those saved can be stored: the user is told
// that some documents have the new tag until the next start, which takes the
// change back whole once there is room again, records and files.
TEST_F(DocumentEditsTest, AChangeInStepsWhoseTakeBackCannotBeSavedIsTakenBackAtTheNextStart)
{
    const std::vector<DBFileInfo *> docs = documents(120);
    const auto kept = saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("kept"));
    ASSERT_TRUE(tagAll(docs, kept.get()));
    // The first step's 64 links are stored, the second step's are not.
    ASSERT_TRUE(sqlExec(QStringLiteral("CREATE TRIGGER full BEFORE INSERT ON j_DBFileInfo_tags "
                                       "WHEN (SELECT count(*) FROM j_DBFileInfo_tags) >= 190 BEGIN "
                                       "SELECT RAISE(ABORT, 'database or disk is full'); END; "
                                       "CREATE TRIGGER fullToo BEFORE DELETE ON j_DBFileInfo_tags BEGIN "
                                       "SELECT RAISE(ABORT, 'database or disk is full'); END")));
    edits.setStepBudget(std::chrono::nanoseconds(0));
    const DocumentEditResult result = applyInStepsAndWait(docs, change::TagDifference {{}, {QStringLiteral("new")}});
    EXPECT_TRUE(result.changed) << "some documents keep the new tag for now";
    EXPECT_TRUE(result.saveError.contains(QLatin1String("taken back when the program starts next")))
        << result.saveError.toStdString();
    std::map<QString, QString> titleOfFile;
    std::vector<ObjectID> identifiers;
    int tagged = 0;
    for (const DBFileInfo *doc : docs) {
        tagged += dbtest::sortedNames(stored(doc)->tags()).contains(QStringLiteral("new")) ? 1 : 0;
        titleOfFile[DBHelper::CombinFileAbsolutePath(doc)] = doc->title();
        identifiers.push_back(doc->objectID());
    }
    ASSERT_GT(tagged, 0);
    ASSERT_LT(tagged, int(docs.size()));
    EXPECT_FALSE(mainContext().hasChanges());
    edits.waitForFileWrites();
    const auto fileSaysNew
        = [this](const QString &path) { return writer->lastTags(path).contains(QStringLiteral("new")); };
    ASSERT_TRUE(std::any_of(titleOfFile.begin(), titleOfFile.end(), [&](const auto &file) {
        return fileSaysNew(file.first);
    })) << "the files follow the documents that keep the new tag";

    ASSERT_TRUE(sqlExec(QStringLiteral("DROP TRIGGER full; DROP TRIGGER fullToo")));
    restart();
    DocumentEdits nextStart;
    const TagChangeOutcome outcome = nextStart.takeBackUnfinishedTagChanges();
    EXPECT_TRUE(outcome.ok()) << outcome.error.toStdString();
    nextStart.finishOwedFileWrites();
    nextStart.waitForFileWrites();
    for (const ObjectID &identifier : identifiers) {
        const auto doc = recordCast<DBFileInfo>(mainContext().existingObjectWithID(identifier));
        ASSERT_TRUE(doc);
        EXPECT_EQ(dbtest::sortedNames(doc->tags()), QStringList {QStringLiteral("kept")}) << doc->title().toStdString();
    }
    for (const auto &[path, title] : titleOfFile)
        EXPECT_FALSE(fileSaysNew(path)) << title.toStdString();
    EXPECT_EQ(engine().countByObject(QStringLiteral("DBTag")).value, 1u) << "the new tag is gone";
    EXPECT_TRUE(platform::LineJournal::read(TagChangeRoad::takeBackJournalPath(libraryFolder)).isEmpty());
    EXPECT_FALSE(nextStart.takeBackUnfinishedTagChanges().changed) << "nothing is left to take back";
}

struct TrashChangeKill {
    const char *name;
    // Move to Trash, or Put Back.
    bool trashed;
    // A document the change had not reached yet is emptied from the Trash
    // after the kill, before the next start.
    bool emptiedSince;
    // Or its file is deleted outside the program.
    bool fileGoneSince = false;
};

// A Move to Trash or a Put Back in steps cut off by a kill after its first
// step is finished at the next start, which tells how many documents it
// moved; a document emptied from the Trash since is not put back.
TEST_F(DocumentEditsTest, AMoveToTrashOrPutBackCutOffByAKillIsFinishedAtTheNextStart)
{
    const TrashChangeKill kills[] {
        {"Move to Trash", true, false},
        {"Put Back", false, false},
        {"Put Back of a document emptied since", false, true},
        {"Put Back of a document whose file went since", false, false, true},
    };
    constexpr int kDocuments = 70;
    for (const TrashChangeKill &kill : kills) {
        SCOPED_TRACE(kill.name);
        const std::vector<DBFileInfo *> docs = documents(kDocuments);
        if (!kill.trashed) {
            ASSERT_TRUE(edits.apply(docs, change::Trash {true}).saved());
        }
        std::vector<ObjectID> identifiers;
        for (const DBFileInfo *doc : docs)
            identifiers.push_back(doc->objectID());
        {
            DocumentEdits killed;
            killed.setStepBudget(std::chrono::nanoseconds(0));
            DocumentEdits::SteppedDocuments records;
            for (DBFileInfo *doc : docs)
                records.push_back(std::static_pointer_cast<DBFileInfo>(doc->shared_from_this()));
            killed.applyInSteps(std::move(records), change::Trash {kill.trashed});
            ASSERT_TRUE(killed.isApplyingSteps()) << "the first step only is made";
            EXPECT_TRUE(DocumentEdits::isAnyApplyingSteps());
        }
        EXPECT_FALSE(DocumentEdits::isAnyApplyingSteps());
        const auto moved = [this, &identifiers, &kill] {
            return std::count_if(identifiers.begin(), identifiers.end(), [this, &kill](const ObjectID &identifier) {
                const auto doc = recordCast<DBFileInfo>(mainContext().existingObjectWithID(identifier));
                return doc && doc->isTrash() == kill.trashed && !doc->isNeedDelete();
            });
        };
        ASSERT_GT(moved(), 0);
        ASSERT_LT(moved(), kDocuments);
        // Sorted by their keys, the last documents are those the kill left.
        if (kill.emptiedSince) {
            ASSERT_TRUE(edits.apply({identifiers.back()}, change::Deleted {}).saved());
        }
        if (kill.fileGoneSince) {
            ASSERT_TRUE(QFile::remove(DBHelper::CombinFileAbsolutePath(docs.back())));
        }
        restart();

        DocumentEdits nextStart;
        const DocumentEdits::FinishedTrashChanges finished = nextStart.finishUnfinishedTrashChanges();
        EXPECT_TRUE(finished.error.isEmpty()) << finished.error.toStdString();
        const size_t left = kill.fileGoneSince ? 1 : 0;
        const size_t expected = size_t(kDocuments - (kill.emptiedSince ? 1 : 0)) - left;
        EXPECT_EQ(kill.trashed ? finished.trashed : finished.putBack, expected);
        EXPECT_EQ(finished.withoutFile, left) << "it stays in the Trash";
        EXPECT_EQ(kill.trashed ? finished.putBack : finished.trashed, 0u);
        EXPECT_EQ(moved(), qsizetype(expected));
        EXPECT_TRUE(platform::LineJournal::read(TrashChangeJournal::path(libraryFolder)).isEmpty());
        const DocumentEdits::FinishedTrashChanges again = nextStart.finishUnfinishedTrashChanges();
        EXPECT_EQ(again.trashed + again.putBack, 0u) << "nothing is left for a later start";
    }
}

// A Move to Trash in steps that ends, at its pace or at once as the window
// ends, leaves nothing for the next start.
TEST_F(DocumentEditsTest, AWholeMoveToTrashLeavesNothingForTheNextStart)
{
    for (const bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce);
        DocumentEdits::SteppedDocuments records;
        for (DBFileInfo *doc : documents(70))
            records.push_back(std::static_pointer_cast<DBFileInfo>(doc->shared_from_this()));
        edits.setStepBudget(std::chrono::nanoseconds(0));
        bool ended = false;
        edits.applyInSteps(
            std::move(records), change::Trash {true}, [&ended](const DocumentEditResult &) { ended = true; });
        ASSERT_FALSE(platform::LineJournal::read(TrashChangeJournal::path(libraryFolder)).isEmpty());
        if (atOnce)
            edits.finishSteps();
        while (edits.isApplyingSteps())
            drain();
        EXPECT_TRUE(ended);
        EXPECT_FALSE(DocumentEdits::isAnyApplyingSteps());
        EXPECT_TRUE(platform::LineJournal::read(TrashChangeJournal::path(libraryFolder)).isEmpty());
        edits.setStepBudget(DocumentEdits::kStepBudget);
    }
}

// How a change in steps is cut off after its first step: by a kill, or by
// a disk that fills up, which refuses its next step and the take-back of the
// first.
enum class Cut { Kill, FullDisk };

// An edit after the cut, before the next start: of the change's first
// document, of a document the change did not touch, of every document of
// the change, in steps, or of a tag in the side bar. A kill may come between
// its journal and its save.
struct LaterEdit {
    enum class Of { First, Another, All, Tag };
    Of of;
    DocumentChange change;
    TagRoad road = TagRoad::None;
    bool killedBeforeSave = false;
};

// The tags of a change's documents other than the first: those its first
// step reached and those it did not.
struct RestOfTheChange {
    QStringList reached;
    QStringList left;
};

struct TakeBackCase {
    const char *name;
    // Every document's tags before the change.
    QStringList before;
    DocumentChange change;
    Cut cut;
    std::vector<LaterEdit> later;
    // The tags, or for a change of authors the authors, of the change's
    // first document and of another after the next start.
    QStringList expectedFirst;
    QStringList expectedAnother;
    // The documents the start says it took back.
    size_t expectedTakenBack;
    // The tags of the change's other documents, when a later edit reached
    // them but not as the change made again does.
    std::optional<RestOfTheChange> expectedRest = std::nullopt;
};

// A change of tags or authors in steps cut off after its first step (its
// 64 documents) is taken back at the next start, which tells how many
// documents it changed: the tags it added go and those it removed come back,
// and nothing else; an edit of the same documents after the cut stays, and
// so does a tag it made that the user has given another document since. A
// later change that gives a document what the change meant (the change made
// again, the tag taken off and given again) settles it for good, and a step
// whose save failed leaves nothing to take back.
TEST_F(DocumentEditsTest, AChangeInStepsCutOffIsTakenBackAndLaterEditsStay)
{
    const QString carried = QStringLiteral("kept");
    const QString old = QStringLiteral("old");
    const QString purple = QStringLiteral("purple");
    const QString green = QStringLiteral("green");
    const QString ann = QStringLiteral("Ann");
    const QString violet = QStringLiteral("violet");
    const QString merged = QStringLiteral("merged");
    using Of = LaterEdit::Of;
    const change::TagDifference addPurple {{}, {purple}};
    const change::TagDifference removePurple {{purple}, {}};
    const std::vector<TakeBackCase> cases {
        {"the tags it added go", {carried}, addPurple, Cut::Kill, {}, {carried}, {carried}, 64},
        {"the tags it removed come back", {carried, old}, change::TagDifference {{old}, {}}, Cut::Kill, {},
            {carried, old}, {carried, old}, 64},
        {"a tag given since stays", {carried}, addPurple, Cut::Kill, {{Of::First, change::TagDifference {{}, {green}}}},
            {green, carried}, {carried}, 64},
        {"a tag taken away since stays away", {carried, old}, change::TagDifference {{old}, {}}, Cut::Kill,
            {{Of::First, change::TagDifference {{carried}, {}}}}, {old}, {carried, old}, 64},
        {"names typed since settle only what they change", {carried}, addPurple, Cut::Kill,
            {{Of::First, change::Tags {{carried, purple, green}}}}, {green, carried}, {carried}, 64},
        {"a tag it made stays on another document given it since", {carried}, addPurple, Cut::Kill,
            {{Of::Another, addPurple}}, {carried}, {carried, purple}, 64},
        {"a tag taken off and given again stays", {carried}, addPurple, Cut::Kill,
            {{Of::First, removePurple}, {Of::First, addPurple}}, {carried, purple}, {carried}, 63},
        {"a full disk leaves the failed step nothing to take back", {carried}, addPurple, Cut::FullDisk, {}, {carried},
            {carried}, 64},
        {"the change made again after a full disk stays", {carried}, addPurple, Cut::FullDisk, {{Of::All, addPurple}},
            {carried, purple}, {carried}, 0},
        {"a tag taken off and given again after a full disk stays", {carried}, addPurple, Cut::FullDisk,
            {{Of::First, removePurple}, {Of::First, addPurple}}, {carried, purple}, {carried}, 63},
        {"the authors it added go", {}, change::AuthorDifference {{}, {ann}}, Cut::Kill, {}, {}, {}, 64},
        {"authors typed for one document, taken off and given again, stay", {}, change::AuthorDifference {{}, {ann}},
            Cut::Kill, {{Of::First, change::Authors {{}}}, {Of::First, change::Authors {{ann}}}}, {ann}, {}, 63},
        {"authors typed for one document without it stay so", {}, change::AuthorDifference {{}, {ann}}, Cut::Kill,
            {{Of::First, change::Authors {{}}}}, {}, {}, 63},
        {"tags typed for one document without it stay so", {carried}, addPurple, Cut::Kill,
            {{Of::First, change::Tags {{carried}}}}, {carried}, {carried}, 63},
        {"a tag removed from all documents since stays removed", {carried, purple}, removePurple, Cut::Kill,
            {{Of::Tag, {}, TagRoad::Untag}}, {carried}, {carried}, 0, RestOfTheChange {{carried}, {carried}}},
        {"a tag renamed since stays with the documents that carried it", {carried}, addPurple, Cut::Kill,
            {{Of::Tag, {}, TagRoad::Rename}}, {carried, violet}, {carried}, 0,
            RestOfTheChange {{carried, violet}, {carried}}},
        {"a tag merged since stays merged", {carried}, addPurple, Cut::Kill, {{Of::Tag, {}, TagRoad::Merge}}, {merged},
            {merged}, 0, RestOfTheChange {{merged}, {merged}}},
        {"a tag taken off and killed before its save is taken back with the change", {carried}, addPurple, Cut::Kill,
            {{Of::First, removePurple, TagRoad::None, true}}, {carried}, {carried}, 64},
        {"a tag taken off, then given again and killed before its save, stays off", {carried}, addPurple, Cut::Kill,
            {{Of::First, removePurple}, {Of::First, addPurple, TagRoad::None, true}}, {carried}, {carried}, 63},
    };
    // More documents than the first step takes: the cut leaves the rest.
    constexpr int kDocuments = 100;
    constexpr size_t kFirstStep = 64;
    for (const TakeBackCase &test : cases) {
        SCOPED_TRACE(test.name);
        const std::vector<DBFileInfo *> docs = documents(kDocuments);
        DBFileInfo *another = document(QStringLiteral("another"));
        for (const QString &name : test.before)
            ASSERT_TRUE(edits.apply(docs, change::TagDifference {{}, {name}}).saved());
        ASSERT_TRUE(edits.apply({another}, change::TagDifference {{}, test.before}).saved());
        const bool ofAuthors = std::holds_alternative<change::AuthorDifference>(test.change);
        const auto namesOf = [ofAuthors](const DBFileInfo &doc) {
            return ofAuthors ? dbtest::sortedNames(doc.authors()) : dbtest::sortedNames(doc.tags());
        };
        if (test.cut == Cut::Kill) {
            DocumentEdits killed;
            killed.setStepBudget(std::chrono::nanoseconds(0));
            DocumentEdits::SteppedDocuments records;
            for (DBFileInfo *doc : docs)
                records.push_back(std::static_pointer_cast<DBFileInfo>(doc->shared_from_this()));
            killed.applyInSteps(std::move(records), test.change);
            ASSERT_TRUE(killed.isApplyingSteps()) << "the first step only is made";
            ASSERT_EQ(namesOf(*stored(docs.front())), namesOf(*docs.front()));
        } else {
            // The first step's 64 links are stored, the second step's are
            // not, and neither is the take-back of the first.
            ASSERT_TRUE(sqlExec(QStringLiteral(
                "CREATE TABLE linked (n INTEGER); INSERT INTO linked VALUES (0); "
                "CREATE TRIGGER counted AFTER INSERT ON j_DBFileInfo_tags BEGIN UPDATE linked SET n = n + 1; END; "
                "CREATE TRIGGER full BEFORE INSERT ON j_DBFileInfo_tags WHEN (SELECT n FROM linked) >= 64 BEGIN "
                "SELECT RAISE(ABORT, 'database or disk is full'); END; "
                "CREATE TRIGGER fullToo BEFORE DELETE ON j_DBFileInfo_tags BEGIN "
                "SELECT RAISE(ABORT, 'database or disk is full'); END")));
            edits.setStepBudget(std::chrono::nanoseconds(0));
            const DocumentEditResult cut = applyInStepsAndWait(docs, test.change);
            EXPECT_TRUE(cut.saveError.contains(QLatin1String("taken back when the program starts next")))
                << cut.saveError.toStdString();
            ASSERT_TRUE(sqlExec(
                QStringLiteral("DROP TRIGGER full; DROP TRIGGER fullToo; DROP TRIGGER counted; DROP TABLE linked")));
        }
        for (const LaterEdit &edit : test.later) {
            TagChangeRoad::setSaveLeftOutForTesting(edit.killedBeforeSave);
            QString error;
            if (edit.of == Of::Tag)
                error = sideBarChange(edit.road, purple, carried).error;
            else if (edit.of == Of::All)
                error = applyInStepsAndWait(docs, edit.change).saveError;
            else
                error = edits.apply({edit.of == Of::First ? docs.front() : another}, edit.change).saveError;
            TagChangeRoad::setSaveLeftOutForTesting(false);
            ASSERT_TRUE(error.isEmpty()) << error.toStdString();
            if (edit.killedBeforeSave)
                mainContext().rollback();
        }
        edits.waitForFileWrites();
        const ObjectID first = docs.front()->objectID();
        const ObjectID other = another->objectID();
        std::vector<ObjectID> all;
        for (const DBFileInfo *doc : docs)
            all.push_back(doc->objectID());
        restart();

        DocumentEdits nextStart;
        const TagChangeOutcome outcome = nextStart.takeBackUnfinishedTagChanges();
        EXPECT_TRUE(outcome.ok()) << outcome.error.toStdString();
        EXPECT_EQ(outcome.documents, test.expectedTakenBack);
        EXPECT_EQ(outcome.authorsTakenBack, ofAuthors && test.expectedTakenBack > 0);
        nextStart.waitForFileWrites();
        const auto namesAfter = [&](const ObjectID &identifier) {
            const auto doc = recordCast<DBFileInfo>(mainContext().existingObjectWithID(identifier));
            return doc ? namesOf(*doc) : QStringList {QStringLiteral("(gone)")};
        };
        EXPECT_EQ(namesAfter(first), test.expectedFirst);
        EXPECT_EQ(namesAfter(other), test.expectedAnother);
        const bool madeAgain = std::any_of(
            test.later.begin(), test.later.end(), [](const LaterEdit &edit) { return edit.of == Of::All; });
        const QStringList unreached = madeAgain ? test.expectedFirst : test.before;
        RestOfTheChange rest = test.expectedRest.value_or(RestOfTheChange {unreached, unreached});
        rest.reached.sort();
        rest.left.sort();
        for (size_t index = 1; index < all.size(); ++index)
            EXPECT_EQ(namesAfter(all[index]), index < kFirstStep ? rest.reached : rest.left) << "document " << index;
        EXPECT_TRUE(platform::LineJournal::read(TagChangeRoad::takeBackJournalPath(libraryFolder)).isEmpty());
        EXPECT_EQ(nextStart.takeBackUnfinishedTagChanges().documents, 0u) << "nothing is left to take back";
    }
}

// A journal an earlier version of the program left, which names the whole
// set of tags each document carried before the change, is still taken back.
TEST_F(DocumentEditsTest, ATakeBackJournalOfTheOlderKindIsStillTakenBack)
{
    DBFileInfo *doc = document(QStringLiteral("doc"));
    ASSERT_TRUE(
        edits.apply({doc}, change::TagDifference {{}, {QStringLiteral("kept"), QStringLiteral("purple")}}).saved());
    QStringList former {QStringLiteral("document"), doc->objectID().uriString()};
    QString purpleURI;
    for (const DBTag *tag : doc->tags()) {
        if (tag->name() == QStringLiteral("kept"))
            former.append(tag->objectID().uriString());
        else
            purpleURI = tag->objectID().uriString();
    }
    ASSERT_TRUE(platform::LineJournal(TagChangeRoad::takeBackJournalPath(libraryFolder))
                    .append({former.join(QLatin1Char(' ')), QStringLiteral("tag ") + purpleURI}));
    const TagChangeOutcome outcome = edits.takeBackUnfinishedTagChanges();
    EXPECT_TRUE(outcome.ok()) << outcome.error.toStdString();
    EXPECT_EQ(outcome.documents, 1u);
    EXPECT_EQ(dbtest::sortedNames(stored(doc)->tags()), QStringList {QStringLiteral("kept")});
    EXPECT_EQ(engine().countByObject(QStringLiteral("DBTag")).value, 1u) << "the tag the change made is gone";
}

struct SettledLine {
    const char *name;
    // What the unfinished change did to the document's tag ("added" or
    // "removed"), the settled line's first word, and whether the document
    // carries the tag as the start finds it.
    const char *change;
    const char *kind;
    bool carried;
    size_t expectedTakenBack;
};

// A settled line that says whether the document carries the tag counts
// only when the library holds it so; one of an earlier version, which says
// nothing of it, counts whatever the library holds.
TEST_F(DocumentEditsTest, ASettledLineCountsOnceTheLibraryHoldsWhatItSays)
{
    const SettledLine lines[] {
        {"given, and carried", "removed", "settled-given", true, 0},
        {"given, but never saved", "removed", "settled-given", false, 1},
        {"taken away, and not carried", "added", "settled-taken", false, 0},
        {"taken away, but never saved", "added", "settled-taken", true, 1},
        {"of an earlier version", "added", "settled", true, 0},
    };
    for (const SettledLine &line : lines) {
        SCOPED_TRACE(line.name);
        DBFileInfo *doc = document(QStringLiteral("doc"));
        ASSERT_TRUE(edits.apply({doc}, change::TagDifference {{}, {QStringLiteral("purple")}}).saved());
        const QString purpleURI = doc->tags().front()->objectID().uriString();
        if (!line.carried) {
            ASSERT_TRUE(edits.apply({doc}, change::TagDifference {{QStringLiteral("purple")}, {}}).saved());
        }
        const QString documentURI = doc->objectID().uriString();
        const auto lineOf = [&](const char *kind) {
            return QStringLiteral("%1 %2 %3").arg(QLatin1String(kind), documentURI, purpleURI);
        };
        ASSERT_TRUE(platform::LineJournal(TagChangeRoad::takeBackJournalPath(libraryFolder))
                        .append({lineOf(line.change), lineOf(line.kind)}));
        const TagChangeOutcome outcome = edits.takeBackUnfinishedTagChanges();
        EXPECT_TRUE(outcome.ok()) << outcome.error.toStdString();
        EXPECT_EQ(outcome.documents, line.expectedTakenBack);
        EXPECT_TRUE(platform::LineJournal::read(TagChangeRoad::takeBackJournalPath(libraryFolder)).isEmpty());
    }
}

// An edit whose save failed waits in the context for the next save; a
// change of tags that cannot be saved after it, made at once or in steps, is
// taken back alone: the earlier edit still reaches the store with the next
// save.
TEST_F(DocumentEditsTest, AChangeOfTagsTakenBackLeavesAnEarlierEditForTheNextSave)
{
    const std::vector<DBFileInfo *> docs = documents(3);
    const auto kept = saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("kept"));
    ASSERT_TRUE(tagAll(docs, kept.get()));
    edits.setStepBudget(std::chrono::nanoseconds(0));
    const bool inSteps[] = {false, true};
    int rating = 0;
    for (const bool steps : inSteps) {
        SCOPED_TRACE(steps ? "in steps" : "at once");
        ASSERT_TRUE(sqlExec(QStringLiteral("CREATE TRIGGER full BEFORE UPDATE ON t_DBFileInfoMetadata BEGIN "
                                           "SELECT RAISE(ABORT, 'database or disk is full'); END")));
        ++rating;
        ASSERT_FALSE(edits.apply(docs, change::Rating {rating}).saved());
        DocumentEditResult result;
        if (steps) {
            result = applyInStepsAndWait(docs, change::TagDifference {{}, {QStringLiteral("new")}});
        } else {
            result = edits.apply(docs, change::TagDifference {{}, {QStringLiteral("new")}});
        }
        EXPECT_FALSE(result.saved());
        EXPECT_FALSE(result.changed);
        for (const DBFileInfo *doc : docs) {
            EXPECT_EQ(dbtest::sortedNames(doc->tags()), QStringList {QStringLiteral("kept")});
            EXPECT_EQ(doc->metadata()->rate(), rating) << "the earlier edit waits for the next save";
        }
        ASSERT_TRUE(sqlExec(QStringLiteral("DROP TRIGGER full")));
        ASSERT_TRUE(mainContext().save());
        for (const DBFileInfo *doc : docs) {
            EXPECT_EQ(stored(doc)->metadata()->rate(), rating);
            EXPECT_EQ(dbtest::sortedNames(stored(doc)->tags()), QStringList {QStringLiteral("kept")});
        }
        EXPECT_EQ(engine().countByObject(QStringLiteral("DBTag")).value, 1u);
    }
}

// ------------------------------------------------------------ files

// Many changes of tags in a row: the writes happen off the main thread, in
// the order the changes came, each with its change's tags or a later
// change's (a file is written with what the store holds when its turn
// comes), and each file ends with its last tags in its extended attributes.
TEST_F(DocumentEditsTest, TagsReachTheFilesInOrderThroughTheWriter)
{
    const QString probe = testsupport::writeFile(QStringLiteral("probe"), "1");
    if (platform::xattr::set(probe, QStringLiteral("probe"), "1") == ENOTSUP)
        GTEST_SKIP() << "the test folder's file system keeps no user attributes";
    writer = std::make_shared<RecordingTagWriter>(true);
    DBHelper::setUserTagWriter(writer);
    const std::vector<DBFileInfo *> docs = documents(3);

    std::vector<QStringList> given;
    for (int round = 0; round < 12; ++round) {
        QStringList names;
        for (int tag = 0; tag <= round % 4; ++tag)
            names.append(QStringLiteral("tag %1.%2").arg(round).arg(tag));
        given.push_back(names);
        ASSERT_TRUE(edits.apply(docs, change::Tags {names}).changed);
    }
    edits.waitForFileWrites();

    const std::vector<RecordingTagWriter::Write> writes = writer->writes();
    ASSERT_EQ(writes.size(), given.size() * docs.size());
    std::map<QString, size_t> lastRound;
    for (size_t index = 0; index < writes.size(); ++index) {
        EXPECT_FALSE(writes[index].onMainThread);
        QStringList written = writes[index].tags;
        written.sort();
        const auto round = size_t(std::find(given.begin(), given.end(), written) - given.begin());
        EXPECT_GE(round, index / docs.size()) << index;
        EXPECT_LT(round, given.size()) << index;
        EXPECT_GE(round, lastRound[writes[index].path]) << index;
        lastRound[writes[index].path] = round;
    }
    for (const DBFileInfo *doc : docs) {
        QStringList onFile = FileMeta::getUserTags(DBHelper::CombinFileAbsolutePath(doc));
        onFile.sort();
        EXPECT_EQ(onFile, given.back());
    }
}

// Holds the writer at its first file until the test lets it go, then
// writes the files' own tags as the program does.
class GatedTagWriter : public UserTagWriter {
public:
    bool setUserTags(const QStringList &tags, const QString &path) override
    {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        return !FileMeta::setUserTags(tags, path);
    }
    void waitUntilReached()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return reached_; });
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

class FileRewriteTest : public DocumentEditsTest {
protected:
    void SetUp() override
    {
        DocumentEditsTest::SetUp();
        const QString probe = testsupport::writeFile(QStringLiteral("probe"), "1");
        if (platform::xattr::set(probe, QStringLiteral("probe"), "1") == ENOTSUP)
            GTEST_SKIP() << "the test folder's file system keeps no user attributes";
    }

    static QStringList tagsOnFile(const DBFileInfo *doc)
    {
        QStringList tags = FileMeta::getUserTagsNoRestore(DBHelper::CombinFileAbsolutePath(doc));
        tags.sort();
        return tags;
    }

    static std::vector<ObjectID> identifiersOf(const std::vector<DBFileInfo *> &docs)
    {
        std::vector<ObjectID> identifiers;
        for (const DBFileInfo *doc : docs)
            identifiers.push_back(doc->objectID());
        return identifiers;
    }

    QString journalPath() const { return FileTagWriter::journalPath(libraryFolder); }
};

// A rewrite waits behind other writes while the document's tags change and
// its file is written by another writer (as the watched folders' syncing
// does): the rewrite gives the file the later tags, not those of the moment
// it was queued.
TEST_F(FileRewriteTest, AQueuedRewriteNeverBringsBackAnOlderList)
{
    auto gate = std::make_shared<GatedTagWriter>();
    DBHelper::setUserTagWriter(gate);
    const std::vector<DBFileInfo *> docs = documents(2);
    ASSERT_TRUE(edits.apply(docs, change::Tags {{QStringLiteral("old")}}).saved());
    gate->waitUntilReached();
    edits.rewriteFileTags(identifiersOf(docs));

    ASSERT_TRUE(edits.apply({docs[1]}, change::Tags {{QStringLiteral("later")}}).saved());
    for (DBFileInfo *doc : docs) {
        auto tag = saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("synced"));
        doc->addTagsObject(tag.get());
    }
    ASSERT_TRUE(mainContext().save());
    for (const DBFileInfo *doc : docs)
        ASSERT_FALSE(FileMeta::setUserTags(dbtest::sortedNames(doc->tags()), DBHelper::CombinFileAbsolutePath(doc)));
    gate->open();
    edits.waitForFileWrites();

    EXPECT_EQ(tagsOnFile(docs[0]), QStringList({"old", "synced"}));
    EXPECT_EQ(tagsOnFile(docs[1]), QStringList({"later", "synced"}));
    EXPECT_TRUE(platform::LineJournal::read(journalPath()).isEmpty());
}

// A cancelled rewrite leaves the files it did not reach in the journal,
// and the next start gives them their tags.
TEST_F(FileRewriteTest, ACancelledRewriteIsFinishedAtTheNextStart)
{
    auto gate = std::make_shared<GatedTagWriter>();
    DBHelper::setUserTagWriter(gate);
    const std::vector<DBFileInfo *> docs = documents(5);
    for (DBFileInfo *doc : docs)
        doc->addTagsObject(saved<DBTag>(QStringLiteral("DBTag"), doc->title()).get());
    ASSERT_TRUE(mainContext().save());
    const std::shared_ptr<FileTagBatch> batch = edits.rewriteFileTags(identifiersOf(docs));
    gate->waitUntilReached();
    batch->cancel();
    gate->open();
    edits.waitForFileWrites();
    EXPECT_TRUE(batch->finished());
    EXPECT_EQ(platform::LineJournal::read(journalPath()).size(), qsizetype(docs.size() - 1));

    std::map<QString, QString> titleOfFile;
    for (const DBFileInfo *doc : docs)
        titleOfFile[DBHelper::CombinFileAbsolutePath(doc)] = doc->title();
    DBHelper::setUserTagWriter(nullptr);
    restart();
    DocumentEdits nextStart;
    const std::shared_ptr<FileTagBatch> owed = nextStart.finishOwedFileWrites();
    ASSERT_TRUE(owed);
    EXPECT_EQ(owed->total(), int(docs.size() - 1));
    nextStart.waitForFileWrites();
    for (const auto &[path, title] : titleOfFile)
        EXPECT_EQ(FileMeta::getUserTagsNoRestore(path), QStringList {title}) << title.toStdString();
    EXPECT_TRUE(platform::LineJournal::read(journalPath()).isEmpty());
    EXPECT_FALSE(nextStart.finishOwedFileWrites());
}

// The files an earlier run owed are written at the start, but for those a
// run of this start queued already: each file is written once.
TEST_F(FileRewriteTest, TheOwedWritesLeaveOutTheFilesQueuedAlready)
{
    writer = std::make_shared<RecordingTagWriter>();
    DBHelper::setUserTagWriter(writer);
    const std::vector<DBFileInfo *> docs = documents(6);
    QStringList owed;
    for (const DBFileInfo *doc : docs)
        owed.append(doc->objectID().uriString());
    ASSERT_TRUE(platform::LineJournal(journalPath()).append(owed));
    edits.rewriteFileTags(identifiersOf({docs[0], docs[1]}));
    const std::shared_ptr<FileTagBatch> rest = edits.finishOwedFileWrites();
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->total(), 4);
    edits.waitForFileWrites();
    std::map<QString, int> writes;
    for (const RecordingTagWriter::Write &write : writer->writes())
        ++writes[write.path];
    for (const DBFileInfo *doc : docs)
        EXPECT_EQ(writes[DBHelper::CombinFileAbsolutePath(doc)], 1) << doc->title().toStdString();
    EXPECT_TRUE(platform::LineJournal::read(journalPath()).isEmpty());
}

// A child process of this test program rewrites the tags of a library's
// files and is killed at a moment drawn from a fixed seed, as a crash or a
// power loss would stop it; the next start then writes what it owed.
class KilledRewriteTest : public FileRewriteTest {
protected:
    static constexpr int kFiles = 120;
    static constexpr int kTrials = 6;
    static constexpr const char *kRewriteBegins = "the child's rewrite begins\n";

    // Each file a little slow, so that the kills land among the writes.
    class SlowTagWriter : public UserTagWriter {
    public:
        bool setUserTags(const QStringList &tags, const QString &path) override
        {
            QThread::usleep(2000);
            return !FileMeta::setUserTags(tags, path);
        }
    };

    void rewriteAsTheChild(const QString &library)
    {
        DBHelper::setUserTagWriter(std::make_shared<SlowTagWriter>());
        DataBaseEngine::resetForTesting();
        libraryFolder = library;
        SupportSettings::setLibraryPath(library);
        open();
        std::vector<ObjectID> identifiers;
        for (const ManagedObjectPtr &record : engine().queryRecordByName(QStringLiteral("DBFileInfo")))
            identifiers.push_back(record->objectID());
        DocumentEdits child;
        child.rewriteFileTags(identifiers);
        std::fputs(kRewriteBegins, stdout);
        std::fflush(stdout);
        child.waitForFileWrites();
    }

    // Tags the documents in the store alone, each trial anew, so that the
    // files are behind.
    void retagInTheStore(const std::vector<DBFileInfo *> &docs, int trial)
    {
        for (DBFileInfo *doc : docs) {
            for (DBTag *tag : doc->tags())
                doc->removeTagsObject(tag);
            doc->addTagsObject(saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("trial %1").arg(trial)).get());
        }
        ASSERT_TRUE(mainContext().save());
        engine().writeToDiskAndWait();
    }
};

TEST_F(KilledRewriteTest, EveryFileGetsItsTagsAfterAKill)
{
    const QString childLibrary = qEnvironmentVariable("PAPERLOFT_REWRITE_CHILD_LIBRARY");
    if (!childLibrary.isEmpty()) {
        rewriteAsTheChild(childLibrary);
        return;
    }
    DBHelper::setUserTagWriter(nullptr);
    const std::vector<DBFileInfo *> docs = documents(kFiles);
    testsupport::KilledChild child(QStringLiteral("KilledRewriteTest.EveryFileGetsItsTagsAfterAKill"), kRewriteBegins);
    for (int trial = 0; trial < kTrials; ++trial) {
        retagInTheStore(docs, trial);
        const qint64 ran = child.runTrial({{QStringLiteral("PAPERLOFT_REWRITE_CHILD_LIBRARY"), libraryFolder}});
        ASSERT_GE(ran, 0) << "the child did not begin its rewrite";
        SCOPED_TRACE(
            QStringLiteral("trial %1, killed after %2 ms").arg(trial).arg(child.lastKillAfterMs()).toStdString());
        DocumentEdits nextStart;
        nextStart.finishOwedFileWrites();
        nextStart.waitForFileWrites();
        for (const DBFileInfo *doc : docs)
            ASSERT_EQ(tagsOnFile(doc), QStringList {QStringLiteral("trial %1").arg(trial)})
                << doc->title().toStdString();
        EXPECT_TRUE(platform::LineJournal::read(journalPath()).isEmpty());
    }
}

} // namespace

namespace {

// A tag difference takes names off and puts names on, each document keeping
// its other tags; "*" and "?" name only tags of those very names.
TEST_F(DocumentEditsTest, TagDifferencesKeepEachDocumentsOtherTags)
{
    const std::vector<DBFileInfo *> docs = documents(2);
    const auto a = saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("a"));
    const auto b = saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("Bé"));
    const auto c = saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("c"));
    const auto star = saved<DBTag>(QStringLiteral("DBTag"), QStringLiteral("*"));
    docs[0]->addTagsObject(a.get());
    docs[0]->addTagsObject(b.get());
    docs[1]->addTagsObject(b.get());
    docs[1]->addTagsObject(c.get());
    docs[1]->addTagsObject(star.get());
    ASSERT_TRUE(mainContext().save());
    NoticeRecorder changes(librarynotice::kTagChangeNotification);
    ASSERT_TRUE(
        edits.apply(docs, change::TagDifference {{QStringLiteral("BE"), QStringLiteral("?")}, {QStringLiteral("d")}})
            .changed);
    drain();
    EXPECT_EQ(dbtest::sortedNames(docs[0]->tags()), (QStringList {QStringLiteral("a"), QStringLiteral("d")}));
    EXPECT_EQ(dbtest::sortedNames(docs[1]->tags()),
        (QStringList {QStringLiteral("*"), QStringLiteral("c"), QStringLiteral("d")}));
    ASSERT_EQ(changes.objects.size(), 1);
    EXPECT_EQ(librarynotice::tagChangeOf(changes.objects.front()).newTags.size(), 1u);
    EXPECT_FALSE(edits.apply(docs, change::TagDifference {{QStringLiteral("absent")}, {QStringLiteral("D")}}).changed);
}

// Trashing and putting back are a change of their own, saved once.
TEST_F(DocumentEditsTest, TrashAndPutBackChangeOnlyWhatDiffers)
{
    const std::vector<DBFileInfo *> docs = documents(2);
    docs[1]->setIsTrash(true);
    ASSERT_TRUE(mainContext().save());
    EXPECT_TRUE(edits.apply(docs, change::Trash {true}).changed);
    EXPECT_TRUE(docs[0]->isTrash());
    EXPECT_FALSE(edits.apply(docs, change::Trash {true}).changed) << "already in the Trash";
    EXPECT_TRUE(edits.apply({docs[0]}, change::Trash {false}).changed);
    EXPECT_FALSE(docs[0]->isTrash());
    EXPECT_TRUE(docs[1]->isTrash());
    const QDateTime opened = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    EXPECT_TRUE(edits.apply({docs[0]}, change::Date {change::Date::Which::LastOpened, opened}).changed);
    EXPECT_EQ(docs[0]->metadata()->dateLastOpen(), opened);
}

struct PutBackFileCase {
    const char *name;
    // What becomes of the file after the Move to Trash: gone, gone and
    // marked so then back, or left alone.
    enum class File { There, Gone, Back } file;
    bool inSteps;
};

// Put Back restores no record whose file is gone: the document stays in the
// Trash, marked, and the result names it; one whose file came back is put
// back and loses the mark.
TEST_F(DocumentEditsTest, PutBackLeavesInTheTrashADocumentWhoseFileIsGone)
{
    using File = PutBackFileCase::File;
    const PutBackFileCase cases[] {
        {"its file there", File::There, false},
        {"its file gone", File::Gone, false},
        {"its file gone, then back", File::Back, false},
        {"its file gone, in steps", File::Gone, true},
        {"its file there, in steps", File::There, true},
    };
    for (const PutBackFileCase &each : cases) {
        SCOPED_TRACE(each.name);
        const std::vector<DBFileInfo *> docs = documents(2);
        ASSERT_TRUE(edits.apply(docs, change::Trash {true}).saved());
        const QString path = DBHelper::CombinFileAbsolutePath(docs[0]);
        const QByteArray content = [&path] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        if (each.file != File::There) {
            ASSERT_TRUE(QFile::remove(path));
        }
        if (each.file == File::Back) {
            ASSERT_TRUE(edits.apply({docs[0]}, change::FileGone {true}).saved());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        }
        const DocumentEditResult result = each.inSteps ? applyInStepsAndWait(docs, change::Trash {false})
                                                       : edits.apply(docs, change::Trash {false});
        EXPECT_TRUE(result.saved()) << result.saveError.toStdString();
        EXPECT_TRUE(result.changed);
        const bool gone = each.file == File::Gone;
        EXPECT_EQ(docs[0]->isTrash(), gone);
        EXPECT_EQ(docs[0]->isLost(), gone);
        EXPECT_FALSE(docs[0]->isNeedDelete()) << "the record is kept";
        EXPECT_EQ(result.withoutFile, gone ? std::vector<ObjectID> {docs[0]->objectID()} : std::vector<ObjectID> {});
        EXPECT_FALSE(docs[1]->isTrash()) << "the other is put back";
        EXPECT_FALSE(docs[1]->isLost());
    }
}

// The backup of a document's file names the document, so that it goes with
// the document into the SafeBox whatever name or path it was made under.
TEST_F(FileRewriteTest, TheBackupOfADocumentsFileNamesTheDocument)
{
    DBHelper::setUserTagWriter(nullptr);
    const std::vector<DBFileInfo *> docs = documents(1);
    ASSERT_TRUE(edits.apply(docs, change::Tags {{QStringLiteral("named")}}).saved());
    edits.waitForFileWrites();
    FileMetaBackup::flushBackups();
    const QString backup = FileMetaBackup::backupPathForItem(DBHelper::CombinFileAbsolutePath(docs[0]));
    EXPECT_EQ(platform::plist::readFile(backup).value.toMap().value(QStringLiteral("bu_document")),
        docs[0]->objectID().uriString());
}

} // namespace
