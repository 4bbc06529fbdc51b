// The inspector on a real library: what it shows for a selection and what
// its editors write, through the document edits, to the records and files.
#include "InspectorFixture.h"

#include "controls/QWTokenEditorView.h"
#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "database/DocumentEdits.h"
#include "database/FileTagWriter.h"
#include "database/LibraryNotices.h"
#include "inspector/InspectorStyle.h"
#include "inspector/PropertyViewController.h"
#include "inspector/QWDBFolderEditor.h"
#include "inspector/QWTextEditorView.h"
#include "metadata/FileMeta.h"
#include "metadata/FileMetaBackup.h"
#include "platform/fileinfo/FileDates.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/FileAttributes.h"
#include "support/FlagConfig.h"
#include "testsupport/FakeOpener.h"
#include "testsupport/InkContrast.h"
#include "testsupport/NoticeRecorder.h"
#include "theme/QWThemeManager.h"
#include "theme/ThemeNames.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>

#include <sqlite3.h>

using namespace inspectortest;
using testsupport::NoticeRecorder;

namespace {

// What the inspector handed to the main window.
class RecordingInspectorOwner : public QObject, public PropertyViewControllerDelegate {
public:
    // Each rating the inspector handed up, in order.
    QList<int> rates;
    // Each label number handed up from the label menu.
    QList<int> flags;
    // How many folder-name menus were handed to the owner to fill.
    int menus = 0;
    void onRateChange(PropertyViewController *, int rate) override { rates.append(rate); }
    void onFlagChange(PropertyViewController *, int flag) override { flags.append(flag); }
    void onFolderNameMenu(PropertyViewController *, QMenu *) override { ++menus; }
};

// TagLibraryTest provides the library folder, the store and the main context that these tests
// write to.
class InspectorEditsTest : public TagLibraryTest {
protected:
    void SetUp() override
    {
        TagLibraryTest::SetUp();
        // document() writes every file under Documents, so the folder must exist before the first
        // one is written.
        QDir().mkpath(libraryFolder + QStringLiteral("/Documents"));
        inspector = std::make_unique<PropertyViewController>();
        inspector->resize(280, 900);
        // The inspector writes through the same edits object that the tests wait on, so
        // waitForFileWrites and isApplyingSteps also cover its writes.
        inspector->setDocumentEdits(&edits);
        // inspector is declared after edits and owner, so even without TearDown it would be
        // destroyed before either.
        inspector->setDelegate(&owner);
        inspector->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(inspector.get()));
    }
    void TearDown() override
    {
        // The inspector goes first, then its pending file writes finish, then the backup thread
        // stops and the records are released, all before the library itself is torn down.
        inspector.reset();
        edits.waitForFileWrites();
        FileMetaBackup::shutDownBackupThread();
        kept.clear();
        TagLibraryTest::TearDown();
    }

    // A saved library document with its values and a file.
    QWItemDataPtr document(
        const QString &name, const QStringList &tags = {}, const QStringList &authors = {}, const QString &comment = {})
    {
        // The record and its metadata go into the main context; kept holds both, so the raw
        // pointers taken from them stay valid.
        auto file = recordCast<DBFileInfo>(mainContext().insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        auto metadata = recordCast<DBFileInfoMetadata>(
            mainContext().insertNewObjectForEntityForName(QStringLiteral("DBFileInfoMetadata")));
        file->setMetadata(metadata.get());
        file->setTitle(name);
        file->setPath(QStringLiteral("/Documents/%1.pdf").arg(name));
        // An empty comment is stored as is; the description tests pass their own.
        metadata->setComment(comment);
        // The file is as the record says: the inspector reads the file
        // shown alone again, and takes what differs into the record.
        const QDateTime modified(QDate(2021, 5, 6), QTime(10, 30), Qt::UTC);
        // 1024 bytes, the size of the file written below, so a read of the file finds nothing to
        // take into the record.
        metadata->setFileSize(1024);
        metadata->setDateModified(modified);
        const QString path = DBHelper::CombinFileAbsolutePath(file.get());
        QFile content(path);
        EXPECT_TRUE(content.open(QIODevice::WriteOnly));
        // The name padded with spaces to 1024 bytes; the names used here are short, so every file
        // is exactly the recorded size.
        content.write(name.toUtf8().leftJustified(1024, ' '));
        content.close();
        // The file gets the recorded date, so it too reads as unchanged.
        EXPECT_TRUE(SetFileModificationDate(modified, path));
        kept.push_back(file);
        kept.push_back(metadata);
        // Saved before tags and authors are applied, so the edits work on stored records.
        EXPECT_TRUE(mainContext().save());
        if (!tags.isEmpty())
            edits.apply({file.get()}, documentchange::Tags {tags});
        if (!authors.isEmpty())
            edits.apply({file.get()}, documentchange::Authors {authors});
        // Each document starts with its file writes finished, so tests read settled files.
        edits.waitForFileWrites();
        return std::make_shared<QWItemData>(file);
    }
    // Shows the items, then refreshes the fields; tests read the fields straight after this call.
    void select(const std::vector<QWItemDataPtr> &items, ItemViewType viewType = ItemViewType::PlainList)
    {
        inspector->showItemDatas(items, viewType);
        inspector->refreshDatas();
    }
    // Types into a token editor and ends the token with ",".
    void typeTokens(QWTokenEditorView *editor, const QString &text)
    {
        editor->textView()->setFocus();
        // "<End>" moves the caret past the existing tokens, so the typed text adds to them; a
        // trailing "," ends the last token.
        play(editor->textView(), QStringLiteral("<End>") + text);
    }
    // The journal of tags refuses its writes, or the store refuses new
    // authors of documents.
    void refuse(bool authors, bool refused)
    {
        // Tags are refused through the tag writer's testing switch; authors through a trigger in
        // the store file itself.
        if (!authors) {
            FileTagWriter::setJournalRefusedForTesting(refused);
            return;
        }
        sqlite3 *db = nullptr;
        // A separate connection to the store file, beside the library's own.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &db), SQLITE_OK);
        // Waits up to 30 seconds for a lock the library may hold, instead of failing at once as
        // busy.
        sqlite3_busy_timeout(db, 30000);
        // The trigger aborts every insert that links an author to a document, with the message a
        // full disk gives; dropping it lifts the refusal.
        const char *statement = refused ? "CREATE TRIGGER refuse BEFORE INSERT ON j_DBAuthor_fileInfos BEGIN "
                                          "SELECT RAISE(ABORT, 'database or disk is full'); END"
                                        : "DROP TRIGGER refuse";
        EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // Sorted by name, so a comparison does not depend on the record's order.
    static QStringList tagsOf(const QWItemDataPtr &item) { return dbtest::sortedNames(item->data()->tags()); }
    static QStringList authorsOf(const QWItemDataPtr &item) { return dbtest::sortedNames(item->data()->authors()); }

    DocumentEdits edits;
    RecordingInspectorOwner owner;
    std::unique_ptr<PropertyViewController> inspector;
    // Holds the records document() creates until TearDown clears it, or until a test clears it to
    // let a context reset drop them.
    std::vector<platform::objectstore::ManagedObjectPtr> kept;
};

} // namespace

TEST_F(InspectorEditsTest, NothingSelectedShowsNoSelectionAndSomethingSelectedItsValues)
{
    // Before any selection, only the no-selection label shows.
    EXPECT_TRUE(inspector->labNoSelection()->isVisible());
    const QWItemDataPtr item = document(QStringLiteral("Report"), {"A"});
    select({item});
    EXPECT_FALSE(inspector->labNoSelection()->isVisible());
    EXPECT_EQ(inspector->labFileName()->title(), QStringLiteral("Report"));
    // The 1024-byte file shows as 1.00 KB.
    EXPECT_EQ(inspector->labSizeValue()->title(), QStringLiteral("1.00 KB"));
    EXPECT_EQ(inspector->tagViewValue()->tokenValues(), QStringList {"A"});
    // Collapsing the details outlives a selection of nothing and of something.
    inspector->onBtnMoreClick();
    select({});
    select({item});
    EXPECT_FALSE(inspector->detailsShown());
    EXPECT_FALSE(inspector->fileNameContentView()->isVisible());
}

TEST_F(InspectorEditsTest, TagsTypedForOneDocumentReachItsRecordAndFile)
{
    const QWItemDataPtr item = document(QStringLiteral("one"), {"A"});
    select({item});
    // Counts tag-change notices from here on.
    NoticeRecorder counts(librarynotice::kTagChangeNotification);
    // The same tags again: no save, no notice.
    inspector->tagViewValue()->setTokenValues({"A"});
    // setTokenValues does not report by itself; calling the handler stands for the editor's change
    // notice.
    inspector->onTokenEditorViewTextDidChange(inspector->tagViewValue());
    EXPECT_EQ(counts.objects.size(), 0);
    // The trailing comma commits B, which reaches the record at once.
    typeTokens(inspector->tagViewValue(), QStringLiteral("B,"));
    EXPECT_EQ(tagsOf(item), (QStringList {"A", "B"}));
    edits.waitForFileWrites();
    const QString path = DBHelper::CombinFileAbsolutePath(item->data().get());
    // The file's own tags, sorted, since their order on file need not match the record's.
    QStringList onFile = FileMeta::getUserTagsNoRestore(path);
    onFile.sort();
    EXPECT_EQ(onFile, (QStringList {"A", "B"}));
    // Cleared: the record loses them and the file is rewritten.
    inspector->tagViewValue()->setTokenValues({});
    inspector->onTokenEditorViewTextDidChange(inspector->tagViewValue());
    // Clearing the field removes every tag from the one document.
    EXPECT_TRUE(tagsOf(item).isEmpty());
    edits.waitForFileWrites();
    EXPECT_TRUE(FileMeta::getUserTagsNoRestore(path).isEmpty());
}

// A trashed tag never comes back, and "a*" is a name, not a pattern.
TEST_F(InspectorEditsTest, TypedNamesMatchLiveTagsByEqualityOnly)
{
    addTags({"Photo"}, true);
    addTags({"abc"});
    const QWItemDataPtr item = document(QStringLiteral("one"));
    select({item});
    NoticeRecorder changes(librarynotice::kTagChangeNotification);
    typeTokens(inspector->tagViewValue(), QStringLiteral("photo,a*,"));
    // "photo" differs from "Photo" only in case and "a*" would match "abc" as a pattern; the
    // document ends with exactly the two names as typed.
    ASSERT_EQ(tagsOf(item), (QStringList {"a*", "photo"}));
    for (const DBTag *tag : item->data()->tags())
        EXPECT_FALSE(tag->isTrash()) << tag->name().toStdString();
    // Runs pending work so that the notices posted for the edit are delivered.
    dbtest::drain();
    ASSERT_GE(changes.objects.size(), 1);
    // Both typed names made new tags, so at least one notice lists some.
    EXPECT_FALSE(librarynotice::tagChangeOf(changes.objects.front()).newTags.empty());
}

TEST_F(InspectorEditsTest, SeveralDocumentsLoseAndGainOnlyTheSharedNamesChanged)
{
    const QWItemDataPtr first = document(QStringLiteral("first"), {"A", "B"}, {"Ann"});
    const QWItemDataPtr second = document(QStringLiteral("second"), {"A", "B", "X"}, {"Bo"});
    select({first, second});
    // Only the tags both documents carry show; X, on the second alone, does not.
    EXPECT_EQ(inspector->tagViewValue()->tokenValues(), (QStringList {"A", "B"}));
    EXPECT_TRUE(inspector->authorViewValue()->tokenValues().isEmpty()) << "their authors differ";
    NoticeRecorder counts(librarynotice::kTagChangeNotification);
    inspector->tagViewValue()->setTokenValues({"A", "C"});
    // Compared with the A and B shown, B is removed and C added on both; X, never shown, stays on
    // the second.
    inspector->onTokenEditorViewTextDidChange(inspector->tagViewValue());
    EXPECT_EQ(tagsOf(first), (QStringList {"A", "C"}));
    EXPECT_EQ(tagsOf(second), (QStringList {"A", "C", "X"}));
    // At least one notice for the change; how many depends on how it is split.
    EXPECT_GE(counts.objects.size(), 1);
    // One author typed over differing authors is added to each of them.
    typeTokens(inspector->authorViewValue(), QStringLiteral("Cy,"));
    EXPECT_EQ(authorsOf(first), (QStringList {"Ann", "Cy"}));
    EXPECT_EQ(authorsOf(second), (QStringList {"Bo", "Cy"}));
}

// The editors' record operations say whether they changed anything: one
// document takes exactly the names given, several lose and gain only the
// names the editor showed as theirs.
TEST_F(InspectorEditsTest, TheRecordOperationsSayWhetherTheyChangedTheDocuments)
{
    const QWItemDataPtr first = document(QStringLiteral("first"), {"A"}, {"Ann"});
    const QWItemDataPtr second = document(QStringLiteral("second"), {}, {"Bo"});
    DBFileInfo *one = first->data().get();
    // The same tags again: nothing changes and the call says so.
    EXPECT_FALSE(inspector->updateTagObjectToFileInfo({"A"}, one));
    // B is added, and the call reports the change.
    EXPECT_TRUE(inspector->updateTagObjectToFileInfo({"A", "B"}, one));
    EXPECT_EQ(tagsOf(first), (QStringList {"A", "B"}));
    // A null document changes nothing.
    EXPECT_FALSE(inspector->updateTagObjectToFileInfo({"A"}, nullptr));
    EXPECT_FALSE(inspector->updateAuthorsObjectToFileInfo({"Ann"}, one));
    // An empty list on one document removes every author, so the call reports a change.
    EXPECT_TRUE(inspector->updateAuthorsObjectToFileInfo({}, one));
    EXPECT_TRUE(authorsOf(first).isEmpty());

    select({first, second});
    EXPECT_FALSE(inspector->updateAuthorsObjectToFileInfo({}, {first->data(), second->data()}))
        << "they share no author and none is typed";
    // With several documents nothing is removed that was not shown, so Cy is only added.
    EXPECT_TRUE(inspector->updateAuthorsObjectToFileInfo({"Cy"}, {first->data(), second->data()}));
    // Several documents may be saved in steps after the call returns; the checks wait until none
    // remain.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edits.isApplyingSteps(); }, 10000));
    // The first document's authors were cleared above, so Cy is its only author; the second keeps
    // Bo.
    EXPECT_EQ(authorsOf(first), QStringList {"Cy"});
    EXPECT_EQ(authorsOf(second), (QStringList {"Bo", "Cy"}));
}

TEST_F(InspectorEditsTest, AuthorsOfOneDocumentAreReplaced)
{
    const QWItemDataPtr item = document(QStringLiteral("one"), {}, {"Ann"});
    select({item});
    // For one document the typed authors replace Ann instead of joining her.
    inspector->authorViewValue()->setTokenValues({"Bo"});
    inspector->onTokenEditorViewTextDidChange(inspector->authorViewValue());
    EXPECT_EQ(authorsOf(item), QStringList {"Bo"});
}

TEST_F(InspectorEditsTest, TagsTheRuleRefusesAreNotWritten)
{
    const QWItemDataPtr item = document(QStringLiteral("one"), {"A"});
    select({item});
    // The second name contains a control character, which the rule refuses; A is kept.
    inspector->tagViewValue()->setTokenValues({"A", QStringLiteral("bad\x01name")});
    inspector->onTokenEditorViewTextDidChange(inspector->tagViewValue());
    EXPECT_EQ(tagsOf(item), QStringList {"A"});
    // The field drops the refused name, showing only what the record holds.
    EXPECT_EQ(inspector->tagViewValue()->tokenValues(), QStringList {"A"});
}

struct RefusedChange {
    const char *name;
    // The authors' field, else the tags'.
    bool authors;
    // Selects both documents, else the first alone.
    bool severalDocuments;
    // What the field shows of the documents: the tags they share, the
    // authors of one document (several with different ones show none).
    QStringList shown;
};

// A change of tags or authors the library refuses (the journal of tags
// cannot be written, or the store refuses the authors, as on a full disk)
// leaves the documents as they were, and the field shows what they carry
// again rather than what was typed: for one document and for several, typed
// in the field, which keeps the keyboard.
TEST_F(InspectorEditsTest, ARefusedChangeShowsWhatTheDocumentsCarryAgain)
{
    // Both documents carry the same names as tags and as authors, so the two fields start from the
    // same values.
    const QWItemDataPtr first = document(QStringLiteral("first"), {"A"}, {"A"});
    const QWItemDataPtr second = document(QStringLiteral("second"), {"A", "X"}, {"A", "X"});
    const RefusedChange changes[] {
        {"tags of one document", false, false, {"A"}},
        {"tags of several documents", false, true, {"A"}},
        {"authors of one document", true, false, {"A"}},
        {"authors of several documents", true, true, {}},
    };
    for (const RefusedChange &change : changes) {
        SCOPED_TRACE(change.name);
        // Each pass replaces the previous pass's selection.
        select(change.severalDocuments ? std::vector<QWItemDataPtr> {first, second} : std::vector {first});
        // Several documents may fill in steps; the field is read only once filled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !inspector->isFilling(); }, 10000));
        QWTokenEditorView *field = change.authors ? inspector->authorViewValue() : inspector->tagViewValue();
        const auto namesOf
            = [&change](const QWItemDataPtr &item) { return change.authors ? authorsOf(item) : tagsOf(item); };
        ASSERT_EQ(field->tokenValues(), change.shown);
        // The refusal lasts only while the name is typed; it is lifted before the checks so that
        // later passes and teardown can write.
        refuse(change.authors, true);
        typeTokens(field, QStringLiteral("B,"));
        // Waits for both the refused edit and the refill of the fields that follows.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !edits.isApplyingSteps() && !inspector->isFilling(); }, 10000));
        refuse(change.authors, false);
        EXPECT_EQ(namesOf(first), QStringList {"A"});
        EXPECT_EQ(namesOf(second), (QStringList {"A", "X"}));
        // The field is back to what the documents carry, without the typed B.
        EXPECT_EQ(field->tokenValues(), change.shown);
    }
}

// A list pasted into the tag field gives one tag per name, and the field
// grows to show them all.
TEST_F(InspectorEditsTest, APastedListBecomesTagsTheFieldGrowsFor)
{
    const QWItemDataPtr item = document(QStringLiteral("one"));
    select({item});
    QWTokenEditorView *tags = inspector->tagViewValue();
    // The section's height with no tags, one line.
    const int oneLine = tags->parentWidget()->height();
    // The clipboard takes ownership of the mime data set on it.
    auto *list = new QMimeData;
    // Eight names, with a trailing comma so the last one is ended too.
    list->setText(QStringLiteral("invoice, 2024, finance, receipts, travel, projects, archive, scanned,"));
    QApplication::clipboard()->setMimeData(list);
    tags->textView()->setFocus();
    QTest::keyClick(tags->textView(), Qt::Key_End);
    QTest::keySequence(tags->textView(), QKeySequence::Paste);
    // One tag per name, each trimmed of the space after its comma, sorted for comparison.
    EXPECT_EQ(tagsOf(item),
        (QStringList {"2024", "archive", "finance", "invoice", "projects", "receipts", "scanned", "travel"}));
    EXPECT_GT(tags->parentWidget()->height(), oneLine);
    // The field is at least as tall as the text it lays out.
    EXPECT_GE(tags->height(), int(tags->textSize().height()));
}

TEST_F(InspectorEditsTest, DescriptionsAreTrimmedAndAnUntouchedEditorErasesNothing)
{
    const QWItemDataPtr first = document(QStringLiteral("first"), {}, {}, QStringLiteral("mine"));
    const QWItemDataPtr second = document(QStringLiteral("second"), {}, {}, QStringLiteral("yours"));
    select({first, second});
    // The two comments differ, so the field shows nothing.
    EXPECT_TRUE(inspector->descriptionViewValue()->stringValue().isEmpty());
    // Ending an untouched edit must not write the empty text over either comment.
    inspector->onTextEditorViewTextDidDone(inspector->descriptionViewValue()->textView());
    EXPECT_EQ(first->data()->metadata()->comment(), QStringLiteral("mine"));
    EXPECT_EQ(second->data()->metadata()->comment(), QStringLiteral("yours"));
    // The leading spaces and the trailing newline are trimmed before the text is written to both.
    inspector->descriptionViewValue()->setStringValue(QStringLiteral("  shared text\n"));
    inspector->onTextEditorViewTextDidDone(inspector->descriptionViewValue()->textView());
    EXPECT_EQ(first->data()->metadata()->comment(), QStringLiteral("shared text"));
    EXPECT_EQ(second->data()->metadata()->comment(), QStringLiteral("shared text"));
}

// A grid click need not take the focus: the text typed goes to the
// documents it was typed for.
TEST_F(InspectorEditsTest, AnEditInProgressIsWrittenBeforeTheNextSelection)
{
    const QWItemDataPtr first = document(QStringLiteral("first"));
    const QWItemDataPtr second = document(QStringLiteral("second"));
    select({first});
    // Text set without ending the edit, as when a grid click leaves the focus where it was.
    inspector->descriptionViewValue()->setStringValue(QStringLiteral("for the first"));
    select({second});
    // The pending text is written to the first document before the second is shown.
    EXPECT_EQ(first->data()->metadata()->comment(), QStringLiteral("for the first"));
    EXPECT_TRUE(second->data()->metadata()->comment().isEmpty());
}

TEST_F(InspectorEditsTest, TheModificationDateGoesToTheFileThenTheRecord)
{
    const QWItemDataPtr item = document(QStringLiteral("one"));
    select({item});
    const QDateTime picked(QDate(2019, 1, 2), QTime(3, 4, 0), Qt::UTC);
    QWDateTextFiledExtend *field = inspector->labDateModifiedValue();
    const QString path = DBHelper::CombinFileAbsolutePath(item->data().get());
    // Escape: nothing is written, the field shows the stored date.
    inspector->onDateTextFiledExtendChange(
        {{"Self", QVariant::fromValue<QObject *>(field)}, {"IsChange", false}, {"DateValue", picked}});
    EXPECT_NE(item->data()->metadata()->dateModified(), picked);
    // File dates are compared in whole seconds.
    EXPECT_NE(platform::fileinfo::modificationDate(path).toSecsSinceEpoch(), picked.toSecsSinceEpoch());
    inspector->onDateTextFiledExtendChange(
        {{"Self", QVariant::fromValue<QObject *>(field)}, {"IsChange", true}, {"DateValue", picked}});
    // A confirmed date is written to the file first, then to the record.
    EXPECT_EQ(platform::fileinfo::modificationDate(path).toSecsSinceEpoch(), picked.toSecsSinceEpoch());
    EXPECT_EQ(item->data()->metadata()->dateModified().toSecsSinceEpoch(), picked.toSecsSinceEpoch());
}

TEST_F(InspectorEditsTest, ADateTheFileRefusesLeavesTheRecord)
{
    const QWItemDataPtr item = document(QStringLiteral("gone"));
    select({item});
    const QDateTime stored = item->data()->metadata()->dateModified();
    // With the file gone, setting its date fails.
    QFile::remove(DBHelper::CombinFileAbsolutePath(item->data().get()));
    QWDateTextFiledExtend *field = inspector->labDateModifiedValue();
    inspector->onDateTextFiledExtendChange({{"Self", QVariant::fromValue<QObject *>(field)}, {"IsChange", true},
        {"DateValue", QDateTime(QDate(2019, 1, 2), QTime(3, 4), Qt::UTC)}});
    // Since the file refused the date, the record keeps the stored one.
    EXPECT_EQ(item->data()->metadata()->dateModified(), stored);
    // The field shows the stored date again, in the inspector's own format.
    EXPECT_EQ(field->dateStringValue(), inspector::dateTimeText(stored));
}

TEST_F(InspectorEditsTest, CreatedIsShownReadOnlyWithTheReason)
{
    select({document(QStringLiteral("one"))});
    EXPECT_TRUE(inspector->labDateCreateValue()->isReadOnly());
    // The tooltip carries the reason the date cannot be edited.
    EXPECT_FALSE(inspector->labDateCreateValue()->toolTip().isEmpty());
}

TEST_F(InspectorEditsTest, RatingAndLabelGoToTheDelegateOnly)
{
    const QWItemDataPtr item = document(QStringLiteral("one"));
    select({item});
    // A click 40 pixels in reports rating 3 with this layout.
    QTest::mouseClick(inspector->ratingViewValue(), Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_EQ(owner.rates, QList<int> {3});
    EXPECT_EQ(item->data()->metadata()->rate(), 0) << "the main window writes it";
    QMenu *menu = inspector->folderEditorPopMenu(inspector->flagViewValue());
    ASSERT_NE(menu, nullptr);
    // The label menu has eight actions; the one at index 2 reports label 7.
    ASSERT_EQ(menu->actions().size(), 8);
    menu->actions().at(2)->trigger();
    EXPECT_EQ(owner.flags, QList<int> {7});
    // The caller owns the returned menu and deletes it.
    delete menu;
    // The folder menu is handed to the owner once through onFolderNameMenu, then deleted.
    delete inspector->folderEditorPopMenu(inspector->folderNameViewValue());
    EXPECT_EQ(owner.menus, 1);
}

// The From link names the folder a document came from to the file manager;
// when none answers and the desktop opens nothing, the user hears of it.
TEST_F(InspectorEditsTest, AFailedShowOfTheOriginalsFolderIsTold)
{
    // A registered FileManager1 service on the session bus would show the folder, and no alert
    // would come.
    if (const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")))
        GTEST_SKIP() << "this session has a file manager, which would show the folder";
    // The original exists, so From is shown as a link.
    const QString original = testsupport::writeFile(QStringLiteral("Originals/one.pdf"), "%PDF");
    const QWItemDataPtr item = document(QStringLiteral("one"));
    item->data()->metadata()->setFrom(original);
    ASSERT_TRUE(mainContext().save());
    select({item});
    ASSERT_TRUE(inspector->labFromValue()->isLink());
    const testsupport::FakeOpener failing(3);
    QTest::mouseClick(inspector->labFromValue(), Qt::LeftButton);
    QMessageBox *alert = nullptr;
    // The alert may come after the click returns, so it is searched for among the inspector's
    // children for up to ten seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<QMessageBox *> alerts = inspector->findChildren<QMessageBox *>();
            alert = alerts.isEmpty() ? nullptr : alerts.first();
            return alert != nullptr;
        },
        10000));
    EXPECT_TRUE(alert->text().startsWith(QStringLiteral("The folder cannot be shown"))) << alert->text().toStdString();
    // Deleting the box closes it.
    delete alert;
}

TEST_F(InspectorEditsTest, WithoutADelegateItsFieldsStayDisabled)
{
    // Without a delegate, the fields that only report to it are disabled.
    inspector->clearDelegate();
    select({document(QStringLiteral("one"))});
    EXPECT_FALSE(inspector->ratingViewValue()->isEnabled());
    EXPECT_FALSE(inspector->flagViewValue()->isEnabled());
    EXPECT_FALSE(inspector->folderNameViewValue()->isEnabled());
    // Without a delegate, no label menu is built.
    EXPECT_EQ(inspector->folderEditorPopMenu(inspector->flagViewValue()), nullptr);
    EXPECT_TRUE(inspector->tagViewValue()->isEnabled()) << "tags are the inspector's own";
}

TEST_F(InspectorEditsTest, SafeBoxFilesOpenNoMenusAndWriteNothing)
{
    // A SafeBox item is built from a map of path and size, with no record behind it.
    auto file = std::make_shared<QWSafeBoxItemData>(
        QVariantMap {{"Path", libraryFolder + QStringLiteral("/secret.pdf")}, {"Size", 2048}}, libraryFolder);
    select({file}, ItemViewType::SafeBoxFiles);
    EXPECT_EQ(inspector->folderEditorPopMenu(inspector->flagViewValue()), nullptr);
    EXPECT_EQ(inspector->folderEditorPopMenu(inspector->folderNameViewValue()), nullptr);
    EXPECT_FALSE(inspector->tagViewValue()->isEnabled());
    // Index 6 of views() is the author section.
    EXPECT_FALSE(inspector->views()[6]->isVisible()) << "no author section";
    // The size comes from the map: 2048 bytes.
    EXPECT_EQ(inspector->labSizeValue()->title(), QStringLiteral("2.00 KB"));
}

namespace {

QImage renderInspector(QWidget &widget, qreal ratio)
{
    // The image is the widget's size times ratio, with the pixel ratio set so drawing uses logical
    // coordinates.
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    // Only children are drawn, with no window background, so areas nothing covers stay
    // transparent.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

// Nothing, one document, several and a SafeBox file, in both themes at both
// pixel ratios; the pane wears the theme's colours.
TEST_F(InspectorEditsTest, GrabsOfTheFourStatesInBothThemes)
{
    const QWItemDataPtr first = document(
        QStringLiteral("Quarterly report"), {"Finance", "2024"}, {"Ann"}, QStringLiteral("Figures for the board."));
    const QWItemDataPtr second = document(QStringLiteral("Notes"), {"Finance"});
    const auto safeBoxFile = std::make_shared<QWSafeBoxItemData>(
        QVariantMap {{"Path", libraryFolder + QStringLiteral("/secret.pdf")}, {"Size", 4096}}, libraryFolder);
    const std::pair<const char *, std::vector<QWItemDataPtr>> states[]
        = {{"None", {}}, {"One", {first}}, {"Several", {first, second}}, {"SafeBox", {safeBoxFile}}};
    for (const QString &theme : themenames::themeNames()) {
        // The theme is applied before any grab of it.
        QWThemeManager::themeManager().updateThemeByName(theme);
        const bool dark = theme == QLatin1String("dark");
        for (const auto &[name, items] : states) {
            // The SafeBox state needs the SafeBox view type; the others are plain lists.
            select(items, std::string(name) == "SafeBox" ? ItemViewType::SafeBoxFiles : ItemViewType::PlainList);
            for (qreal ratio : {1.0, 2.0}) {
                const QImage grab = renderInspector(*inspector, ratio);
                // INSPECTOR_GRAB_DIR comes from the build; each theme gets its own folder.
                const QString folder = QStringLiteral(INSPECTOR_GRAB_DIR "/") + theme;
                QDir().mkpath(folder);
                grab.save(QStringLiteral("%1/Inspector%2@%3x.png").arg(folder, QLatin1String(name)).arg(int(ratio)));
                // With nothing selected there is no folder section to sample.
                if (items.empty())
                    continue;
                // The folder section's fill, right of its icon and field.
                const QRect folderSection = inspector->views()[2]->geometry();
                const QColor fill
                    = grab.pixelColor(int((folderSection.right() - 4) * ratio), int((folderSection.top() + 3) * ratio));
                // The dark theme must fill the section dark (lightness under 128), and every other
                // theme light.
                EXPECT_EQ(fill.lightness() < 128, dark)
                    << theme.toStdString() << " " << name << " " << fill.name().toStdString();
            }
        }
    }
    // Puts the theme manager back for the tests that follow.
    QWThemeManager::themeManager().resetForTesting();
}

// The details' captions read on their ground, and none reaches the pane's
// left edge.
TEST_F(InspectorEditsTest, CaptionsReadAndStandClearOfTheEdge)
{
    select({document(QStringLiteral("Quarterly report"))});
    // The details start shown for a single document.
    ASSERT_TRUE(inspector->detailsShown());
    for (const QString &theme : themenames::themeNames()) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        for (qreal ratio : {1.0, 2.0}) {
            const QImage grab = renderInspector(*inspector, ratio);
            const auto area = [&](QWidget *widget) {
                // The widget's rectangle in the grab's device pixels.
                return QRect(widget->mapTo(inspector.get(), QPoint()) * ratio, widget->size() * ratio);
            };
            const std::string where = theme.toStdString() + " at " + std::to_string(int(ratio)) + "x: ";
            for (QWCoustomStyleLabel *caption : inspector->captions()) {
                const std::string what = where + caption->title().toStdString();
                const QRect row = area(caption);
                // The caption's ink against its ground must reach a contrast of at least 4.5.
                EXPECT_GE(testsupport::strongestContrast(grab, row), 4.5) << what;
                // The caption's ink, looked for from the pane's edge on.
                const QRect fromEdge(0, row.top(), row.right() + 1, row.height());
                const QColor ground(testsupport::groundOf(grab, fromEdge));
                // Starts at the row's right edge and moves left to the first ink found in any line
                // of the row.
                int left = fromEdge.right();
                for (int y = fromEdge.top(); y <= fromEdge.bottom(); ++y)
                    for (int x = 0; x < left; ++x)
                        if (themepalette::contrast(ground, grab.pixelColor(x, y)) > 1.5)
                            left = x;
                // Ink must begin at least four logical pixels from the edge: 4 at 1x, 8 at 2x.
                EXPECT_GE(left, 4 * ratio) << what;
            }
        }
    }
    QWThemeManager::themeManager().resetForTesting();
}

// The folder and flag fields open on a ground their text reads on, in
// every theme.
TEST_F(InspectorEditsTest, OpenFieldsReadOnTheirGround)
{
    select({document(QStringLiteral("Quarterly report"))});
    for (const QString &theme : themenames::themeNames()) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        // The colour the fields' text takes in this theme.
        const QColor text = inspectorstyle::colours().shortDate;
        for (QWDBFolderEditor *field : {inspector->folderNameViewValue(), inspector->flagViewValue()}) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            // An enter event puts the field into its hover state without moving the mouse.
            QApplication::sendEvent(field, &enter);
            ASSERT_TRUE(field->isMouseIn());
            for (qreal ratio : {1.0, 2.0}) {
                const QImage grab = renderInspector(*inspector, ratio);
                const QRect area(field->mapTo(inspector.get(), QPoint()) * ratio, field->size() * ratio);
                const QColor ground(testsupport::groundOf(grab, area));
                EXPECT_GE(themepalette::contrast(ground, text), 4.5)
                    << theme.toStdString() << " " << field->title().toStdString() << " at " << ratio << "x on "
                    << ground.name().toStdString();
            }
            QEvent leave(QEvent::Leave);
            // Leaving clears the hover before the next field is tried.
            QApplication::sendEvent(field, &leave);
        }
    }
    QWThemeManager::themeManager().resetForTesting();
}

// The editors' placeholders of an empty document read on the editors'
// ground, in every theme at both pixel ratios.
TEST_F(InspectorEditsTest, PlaceholdersReadOnTheirGround)
{
    select({document(QStringLiteral("Quarterly report"))});
    // The viewports, where each editor draws its placeholder.
    const std::pair<const char *, QWidget *> editors[] = {
        {"authors", inspector->authorViewValue()->textView()->viewport()},
        {"tags", inspector->tagViewValue()->textView()->viewport()},
        {"description", inspector->descriptionViewValue()->textView()->viewport()},
    };
    for (const QString &theme : themenames::themeNames()) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        for (qreal ratio : {1.0, 2.0}) {
            const QImage grab = renderInspector(*inspector, ratio);
            for (const auto &[name, viewport] : editors) {
                // A visible placeholder means an empty editor, which this document gives.
                ASSERT_TRUE(viewport->isVisible()) << name;
                const QRect area(viewport->mapTo(inspector.get(), QPoint()) * ratio, viewport->size() * ratio);
                EXPECT_GE(testsupport::strongestContrast(grab, area), 4.5)
                    << theme.toStdString() << " " << name << " at " << ratio << "x on "
                    << QColor(testsupport::groundOf(grab, area)).name().toStdString();
            }
        }
    }
    QWThemeManager::themeManager().resetForTesting();
}

// A large selection is read in steps and shown at once when read; a newer
// selection drops an unfinished fill, and nothing is edited meanwhile.
TEST_F(InspectorEditsTest, ALargeSelectionFillsInStepsAndTheNewestSelectionWins)
{
    std::vector<QWItemDataPtr> many;
    // Each document carries A and a tag of its own, so only A is shared.
    for (int index = 0; index < 150; ++index)
        many.push_back(document(QStringLiteral("doc %1").arg(index), {"A", QStringLiteral("T%1").arg(index)}));
    const std::vector<QWItemDataPtr> two(many.end() - 2, many.end());
    // A zero budget lets each step do the least work before yielding, so the fill cannot finish
    // inside select.
    inspector->setStepBudget(std::chrono::nanoseconds(0));

    select(many);
    EXPECT_TRUE(inspector->isFilling());
    EXPECT_FALSE(inspector->tagViewValue()->isEnabled()) << "no edit of values not yet shown";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inspector->isFilling(); }, 10000));
    EXPECT_EQ(inspector->labFileName()->title(), QStringLiteral("150 documents selected"));
    EXPECT_EQ(inspector->tagViewValue()->tokenValues(), QStringList {"A"});
    // 150 files of 1024 bytes each.
    EXPECT_EQ(inspector->labSizeValue()->title(), QStringLiteral("150.00 KB"));
    EXPECT_TRUE(inspector->tagViewValue()->isEnabled());

    select(many);
    ASSERT_TRUE(inspector->isFilling());
    select(two);
    // A newer selection drops the unfinished fill at once.
    EXPECT_FALSE(inspector->isFilling());
    // Runs pending steps, so no step of the dropped fill can overwrite the two documents' values.
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(inspector->labFileName()->title(), QStringLiteral("2 documents selected"));
    EXPECT_EQ(inspector->labSizeValue()->title(), QStringLiteral("2.00 KB"));
}

// A selection the main context holds no records of is read from the store,
// a run at a time; what the context changed and has not saved still shows.
TEST_F(InspectorEditsTest, ASelectionReadFromTheStoreShowsUnsavedChanges)
{
    using namespace platform::objectstore;
    for (int index = 0; index < 40; ++index)
        document(QStringLiteral("doc %1").arg(index), {"A", "B", "C"}, {"Ann"}, QStringLiteral("shared"));
    // Releasing the holds lets each context reset drop the records.
    kept.clear();
    // The documents as a new run shows them: none of their values held.
    const auto reopened = [&] {
        // Resetting drops every held record, so the items are read from the store.
        mainContext().reset();
        std::vector<QWItemDataPtr> items;
        const FetchRequest all = FetchRequest::fetchRequestWithEntityName(QStringLiteral("DBFileInfo"));
        for (const ManagedObjectPtr &record : mainContext().executeFetchRequest(all).objects)
            items.push_back(std::make_shared<QWItemData>(recordCast<DBFileInfo>(record)));
        return items;
    };
    inspector->setStepBudget(std::chrono::nanoseconds(0));
    const auto shown = [&](const std::vector<QWItemDataPtr> &items) {
        select(items);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !inspector->isFilling(); }, 10000));
        return inspector->shownValues();
    };
    std::vector<QWItemDataPtr> many = reopened();
    ASSERT_EQ(many.size(), 40u);
    const InspectorValues stored = shown(many);
    EXPECT_EQ(stored.tags, (QStringList {"A", "B", "C"}));
    EXPECT_EQ(stored.authors, QStringList {"Ann"});
    EXPECT_EQ(stored.description, QStringLiteral("shared"));
    EXPECT_EQ(stored.size, QStringLiteral("40.00 KB"));

    many = reopened();
    // The last document's three tags, sorted by name as A, B and C.
    std::vector<DBTag *> tags = many.back()->data()->tags();
    std::sort(tags.begin(), tags.end(), [](DBTag *one, DBTag *other) { return one->name() < other->name(); });
    ASSERT_EQ(tags.size(), 3u);
    // A is renamed, B is trashed, and C is taken off the first document alone, so only the renamed
    // tag is still shared.
    tags[0]->setName(QStringLiteral("A renamed"));
    tags[1]->setIsTrash(true);
    many.front()->data()->removeTagsObject(tags[2]);
    // One differing description makes the descriptions differ and shows an empty one.
    many[20]->data()->metadata()->setComment(QStringLiteral("other"));
    const InspectorValues changed = shown(many);
    EXPECT_EQ(changed.tags, QStringList {"A renamed"});
    EXPECT_EQ(changed.authors, QStringList {"Ann"});
    EXPECT_TRUE(changed.descriptionsDiffer);
    EXPECT_TRUE(changed.description.isEmpty());
    EXPECT_TRUE(mainContext().hasChanges()) << "nothing saved meanwhile";
}

// Several documents name their collection as one does, whether their
// records are held or read from the store: the one they share, none, or
// "--" for documents of different collections.
TEST_F(InspectorEditsTest, SeveralDocumentsShowWhetherTheirCollectionsDiffer)
{
    using namespace platform::objectstore;
    const auto collection = [&](const QString &title) {
        // A collection node in the main context, held by kept.
        auto node = recordCast<DBNode>(mainContext().insertNewObjectForEntityForName(QStringLiteral("DBNode")));
        node->setTitle(title);
        node->setType(DBNode::Collection);
        kept.push_back(node);
        return node.get();
    };
    DBNode *bills = collection(QStringLiteral("Bills"));
    DBNode *trips = collection(QStringLiteral("Trips"));
    const struct {
        const char *name;
        std::vector<DBNode *> folders; // null: in none
        QString shown;
    } cases[] = {
        {"one collection", {bills, bills}, QStringLiteral("Bills")},
        {"two collections", {bills, trips}, QStringLiteral("--")},
        {"a collection and none", {nullptr, bills}, QStringLiteral("--")},
        {"none", {nullptr, nullptr}, QStringLiteral("Uncategorized")},
    };
    inspector->setStepBudget(std::chrono::nanoseconds(0));
    const auto shownFolder = [&](const std::vector<QWItemDataPtr> &items) {
        select(items);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !inspector->isFilling(); }, 10000));
        return inspector->shownValues().folder.toStdString();
    };
    std::vector<std::vector<ObjectID>> documents;
    for (const auto &c : cases) {
        std::vector<QWItemDataPtr> items;
        for (DBNode *folder : c.folders) {
            // Names stay distinct across cases: the second document of the second case is doc 3.
            items.push_back(document(QStringLiteral("doc %1").arg(documents.size() * 2 + items.size())));
            items.back()->data()->setNode(folder);
        }
        // Saved so that the nodes and links are in the store for the second pass.
        ASSERT_TRUE(mainContext().save());
        EXPECT_EQ(shownFolder(items), c.shown.toStdString()) << c.name << ", records held";
        documents.emplace_back();
        for (const QWItemDataPtr &item : items)
            documents.back().push_back(item->data()->objectID());
    }
    // As a new run reads them: from the store, without their records.
    select({});
    kept.clear();
    mainContext().reset();
    for (size_t index = 0; index < documents.size(); ++index) {
        std::vector<QWItemDataPtr> items;
        for (const ObjectID &id : documents[index])
            items.push_back(std::make_shared<QWItemData>(recordCast<DBFileInfo>(mainContext().objectWithID(id))));
        EXPECT_EQ(shownFolder(items), cases[index].shown.toStdString()) << cases[index].name << ", read from the store";
    }
}

// A selection longer than a run is read on worker threads while the
// interface gathers; a newer selection meanwhile wins, and a change made
// while a run is read shows.
TEST_F(InspectorEditsTest, RunsReadOnWorkersYieldToNewerSelectionsAndLaterChanges)
{
    using namespace platform::objectstore;
    // 600 documents, all with the same description.
    for (int index = 0; index < 600; ++index)
        document(QStringLiteral("doc %1").arg(index), {}, {}, QStringLiteral("shared"));
    kept.clear();
    mainContext().reset();
    std::vector<QWItemDataPtr> many;
    const FetchRequest all = FetchRequest::fetchRequestWithEntityName(QStringLiteral("DBFileInfo"));
    for (const ManagedObjectPtr &record : mainContext().executeFetchRequest(all).objects)
        many.push_back(std::make_shared<QWItemData>(recordCast<DBFileInfo>(record)));
    ASSERT_EQ(many.size(), 600u);
    // The first two of the fetched documents.
    const std::vector<QWItemDataPtr> two(many.begin(), many.begin() + 2);

    select(many);
    EXPECT_TRUE(inspector->isFilling());
    select(two);
    EXPECT_FALSE(inspector->isFilling());
    // Gives workers of the dropped selection time to finish; their results must not show.
    QTest::qWait(100);
    EXPECT_EQ(inspector->labFileName()->title(), QStringLiteral("2 documents selected"));

    select(many);
    // In a run read after the first: none of it is gathered yet.
    many[590]->data()->metadata()->setComment(QStringLiteral("changed"));
    // Waits until the fill that started before the change has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inspector->isFilling(); }, 10000));
    EXPECT_EQ(inspector->labFileName()->title(), QStringLiteral("600 documents selected"));
    EXPECT_EQ(inspector->labSizeValue()->title(), QStringLiteral("600.00 KB"));
    // The unsaved change on document 590 shows as differing descriptions.
    EXPECT_TRUE(inspector->shownValues().descriptionsDiffer);
}

// Tags typed for many documents are saved a slice at a time, so the window
// never waits for all of them at once; a second edit follows the first, and
// every record and file ends with both.
TEST_F(InspectorEditsTest, TagsTypedForManyDocumentsAreSavedInStepsAndInOrder)
{
    std::vector<QWItemDataPtr> many;
    for (int index = 0; index < 120; ++index)
        many.push_back(document(QStringLiteral("doc %1").arg(index), {"A"}));
    select(many);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inspector->isFilling(); }, 10000));
    // A zero budget makes the edits save across steps.
    edits.setStepBudget(std::chrono::nanoseconds(0));

    inspector->tagViewValue()->setTokenValues({"A", "B"});
    inspector->onTokenEditorViewTextDidChange(inspector->tagViewValue());
    EXPECT_TRUE(edits.isApplyingSteps());
    EXPECT_EQ(tagsOf(many.front()), (QStringList {"A", "B"})) << "the first slice goes at once";
    EXPECT_EQ(tagsOf(many.back()), QStringList {"A"});
    // A second edit typed while the first is still being applied; every document must end with it.
    inspector->tagViewValue()->setTokenValues({"A", "B", "C"});
    inspector->onTokenEditorViewTextDidChange(inspector->tagViewValue());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !edits.isApplyingSteps(); }, 10000));
    for (const QWItemDataPtr &item : many)
        EXPECT_EQ(tagsOf(item), (QStringList {"A", "B", "C"})) << item->data()->title().toStdString();
    edits.waitForFileWrites();
    // The last document's file, the last to be written.
    QStringList onFile = FileMeta::getUserTagsNoRestore(DBHelper::CombinFileAbsolutePath(many.back()->data().get()));
    onFile.sort();
    EXPECT_EQ(onFile, (QStringList {"A", "B", "C"}));
}

// Flags, ratings, titles and tags changed elsewhere (a menu, a tile, the tag
// pop-over) go through the document edits: the inspector shows them without
// the documents being selected again, and a description being typed stays.
TEST_F(InspectorEditsTest, ChangesMadeElsewhereShowWithoutSelectingAgain)
{
    const QWItemDataPtr item = document(QStringLiteral("Report"), {"A"});
    const QWItemDataPtr other = document(QStringLiteral("Other"));
    select({item});
    const std::vector<DBFileInfo *> record {item->data().get()};
    // Label, rating, title and tags go to the shown document; the rating for the unshown other
    // must not change what is shown.
    edits.apply(record, documentchange::Label {3});
    edits.apply(record, documentchange::Rating {4});
    edits.apply(record, documentchange::Title {QStringLiteral("Annual report"), {}});
    edits.apply(record, documentchange::Tags {{"A", "B"}});
    edits.apply(std::vector<DBFileInfo *> {other->data().get()}, documentchange::Rating {1});
    // Running the main queue delivers the edits' notices to the inspector.
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(inspector->labFileName()->title(), QStringLiteral("Annual report"));
    EXPECT_EQ(inspector->ratingViewValue()->rateValue(), 4);
    EXPECT_EQ(inspector->flagViewValue()->title(), FlagNameForFlag(3));
    EXPECT_EQ(inspector->tagViewValue()->tokenValues(), (QStringList {"A", "B"}));

    inspector->descriptionViewValue()->textView()->setFocus();
    // A description being typed, not yet finished.
    QTest::keyClicks(inspector->descriptionViewValue()->textView(), QStringLiteral("draft"));
    edits.apply(record, documentchange::Rating {2});
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(inspector->ratingViewValue()->rateValue(), 2);
    // The refresh for the rating leaves the typed text in place.
    EXPECT_EQ(inspector->descriptionViewValue()->stringValue(), QStringLiteral("draft"));

    const std::vector<QWItemDataPtr> both {item, other};
    select(both);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inspector->isFilling(); }, 5000));
    // A label on both selected documents.
    edits.apply(std::vector<DBFileInfo *> {item->data().get(), other->data().get()}, documentchange::Label {5});
    platform::dispatch::drainMainQueue();
    // The refresh may start another fill; the title is read once it ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inspector->isFilling(); }, 5000));
    EXPECT_EQ(inspector->flagViewValue()->title(), FlagNameForFlag(5));
}

// A file changed outside the program, while the program ran or between
// two runs, shows its own size and date once its document is shown alone,
// and its record and its row in the grid take them; a date the user set
// meanwhile is not taken back by a read begun before it.
TEST_F(InspectorEditsTest, AFileChangedOutsideShowsItsOwnSizeAndDate)
{
    const QWItemDataPtr item = document(QStringLiteral("Edited"));
    // Loads the row's values now, so the checks below show the row itself updated.
    item->loadDataContent();
    const QString path = DBHelper::CombinFileAbsolutePath(item->data().get());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // 2048 more bytes make the file 3072 bytes.
    file.write(QByteArray(2048, 'x'));
    file.close();
    const QDateTime saved(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    ASSERT_TRUE(SetFileModificationDate(saved, path));
    select({item});
    // The file is read off the main thread; waits until the record takes the new size.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->data()->metadata()->fileSize() == 3072; }, 5000));
    EXPECT_EQ(item->data()->metadata()->dateModified().toSecsSinceEpoch(), saved.toSecsSinceEpoch());
    ASSERT_TRUE(QTest::qWaitFor([&] { return inspector->labSizeValue()->title() == QStringLiteral("3.00 KB"); }, 5000));
    EXPECT_EQ(inspector->labDateModifiedValue()->dateStringValue(), inspector::dateTimeText(saved));
    EXPECT_EQ(item->fileSize(), 3072) << "the grid's row";
    EXPECT_EQ(item->dateModified()->toSecsSinceEpoch(), saved.toSecsSinceEpoch());

    // Selected again with the file grown, then a date set before the read
    // comes back: the date set stays.
    select({});
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QByteArray(1024, 'y'));
    file.close();
    select({item});
    const QDateTime picked(QDate(2019, 1, 2), QTime(3, 4, 0), Qt::UTC);
    // A date set right after the selection, while the read of the grown file may still run.
    inspector->onDateTextFiledExtendChange({{"Self", QVariant::fromValue<QObject *>(inspector->labDateModifiedValue())},
        {"IsChange", true}, {"DateValue", picked}});
    // Lets the workers finish and their results reach the main queue.
    platform::dispatch::waitForWorkers(std::chrono::seconds(5));
    platform::dispatch::drainMainQueue();
    // The picked date stays; the earlier read does not take it back.
    EXPECT_EQ(item->data()->metadata()->dateModified().toSecsSinceEpoch(), picked.toSecsSinceEpoch());
}

// The author, tag and description editors draw their placeholders alike:
// the inspector's italic placeholder style, set in from the edge.
TEST_F(InspectorEditsTest, TheThreeEditorsPlaceholdersLookAlike)
{
    // The description editor's placeholder attributes are the ones the other two are compared
    // with.
    const PlaceHolderTextAttrible description = inspector->descriptionViewValue()->placeHolderTextAttrible();
    EXPECT_TRUE(description.style.font.italic());
    EXPECT_EQ(description.textOff, QPointF(8, 3));
    const std::pair<const char *, QWTokenEditorView *> editors[]
        = {{"authors", inspector->authorViewValue()}, {"tags", inspector->tagViewValue()}};
    for (const auto &[name, editor] : editors) {
        SCOPED_TRACE(name);
        const std::optional<PlaceHolderTextAttrible> attributes = editor->placeHolderTextAttrible();
        // A token editor may report no attributes; the test stops here if it does.
        ASSERT_TRUE(attributes);
        EXPECT_EQ(attributes->style.font, description.style.font);
        EXPECT_EQ(attributes->style.color, description.style.color);
        EXPECT_EQ(attributes->textOff, description.textOff);
    }
}
