/*
 * Tests removing a watched folder as a document source, both directly through
 * DocumentSourceRemoval::remove and through the confirmation sheet. For each case the
 * parameterized suite builds the row's folders under the home, with one document and one
 * watched-folder store entry per folder. It then removes one path and compares a record, document
 * and store triple for each folder against the row. Writes are flushed to disk before anything is
 * read back. The sheet test checks the sheet's wording and default button, that Cancel leaves the
 * document alone, and that Remove deletes it and trashes the folder record.
 */
#include "DialogsFixture.h"

#include "dialogs/DocumentSourceRemoval.h"
#include "dialogs/RemoveDocumentSourceWindowContorllerWindowController.h"

#include <QPushButton>

namespace dialogstest {
namespace {

using Outcome = DocumentSourceRemoval::Outcome;

// Watched folders (relative to the home), a document in each, and what
// removing one path leaves of each folder's record and document and of its
// entry in the watched-folder store.
struct RemovalCase {
    // Used as the instance name, so it must stay a valid gtest name with no spaces.
    const char *name;
    // Paths relative to the home, in creation order; after lists one entry per folder in the same
    // order.
    QStringList folders;
    // Matched by exact path, so "docs" names no folder when only "Docs" exists.
    QString removed;
    Outcome outcome;
    // Per folder: "live" or "trash" for the record, then the document's
    // state, then "kept" or "removed" for the store entry.
    QStringList after;
};

void PrintTo(const RemovalCase &example, std::ostream *os)
{
    *os << example.name;
}

class RemoveSourceTest : public LibraryFixture, public testing::WithParamInterface<RemovalCase> {
protected:
    // Joins with a single slash, so "Docs/" keeps its trailing slash and reaches remove as
    // written.
    QString at(const QString &relative) const { return testsupport::homePath() + QLatin1Char('/') + relative; }

    // Each entry stands for a.pdf in the folder and starts unremoved, so it reads as "removed"
    // only if the removal flips isRemove.
    void addStoreEntry(const QString &folder)
    {
        QWIndexFolderDBEngine &store = QWIndexFolderDBEngine::IndexFolderDBEngine();
        store.saveDataWithBlock([&](ManagedObjectContext &context) {
            const ManagedObjectPtr item = store.createNewRecordByName(QStringLiteral("IFFileItem"), &context);
            item->setValueForKey(folder, QStringLiteral("folder"));
            item->setValueForKey(QStringLiteral("a.pdf"), QStringLiteral("fileName"));
            item->setValueForKey(false, QStringLiteral("isRemove"));
        });
    }

    QString storeState(const QString &folder)
    {
        QWIndexFolderDBEngine &store = QWIndexFolderDBEngine::IndexFolderDBEngine();
        QString state;
        store.lookupWithBlock([&](ManagedObjectContext &context) {
            const auto items = store.queryRecordByName(QStringLiteral("IFFileItem"),
                Predicate::parse(QStringLiteral("folder == %@"), {folder}).predicate, std::nullopt, &context);
            // "?" marks zero or several entries for the folder, which can match no expected row.
            state = items.size() != 1                                             ? QStringLiteral("?")
                : items.front()->valueForKey(QStringLiteral("isRemove")).toBool() ? QStringLiteral("removed")
                                                                                  : QStringLiteral("kept");
        });
        return state;
    }
};

TEST_P(RemoveSourceTest, RemovesTheFolderAndOnlyWhatNoOtherLiveFolderHolds)
{
    const RemovalCase &example = GetParam();
    std::vector<ObjectID> records, documents;
    for (const QString &folder : example.folders) {
        records.push_back(addFolder(at(folder)));
        documents.push_back(addDocument(at(folder) + QStringLiteral("/a.pdf"), true));
        addStoreEntry(at(folder));
    }
    // The outcome separates a folder removed outright, one that only loses its record under a live
    // parent (Nested), and a path that is not a source at all (NotASource).
    EXPECT_EQ(DocumentSourceRemoval::remove(at(example.removed)), example.outcome);
    // The removal's writes are flushed before the records are read back through the test context.
    DataBaseEngine::dataBaseEngine().writeToDiskAndWait();
    QStringList after;
    for (size_t index = 0; index < records.size(); ++index) {
        const auto folder = recordCast<DBIndexFolder>(context().existingObjectWithID(records[index]));
        after.append(QStringLiteral("%1 %2 %3")
                         .arg(folder->isTrash() ? QStringLiteral("trash") : QStringLiteral("live"),
                             stateOf(documents[index]), storeState(at(example.folders[int(index)]))));
    }
    EXPECT_EQ(after, example.after);
}

// Docs is not a path prefix of Docs2, so removing Docs leaves Docs2; the * and ? in the last row
// are matched as plain characters, so only Star* goes.
INSTANTIATE_TEST_SUITE_P(Trees, RemoveSourceTest,
    testing::Values(RemovalCase {"Alone", {"Docs"}, "Docs", Outcome::Removed, {"trash deleted removed"}},
        RemovalCase {"NestedChildStays", {"Docs", "Docs/Sub"}, "Docs", Outcome::Removed,
            {"trash deleted removed", "live live kept"}},
        RemovalCase {"ChildUnderALiveParentOnlyLosesItsRecord", {"Docs", "Docs/Sub"}, "Docs/Sub", Outcome::Nested,
            {"live live kept", "trash live kept"}},
        RemovalCase {"SiblingWhoseNameBeginsTheSameIsLeft", {"Docs", "Docs2"}, "Docs", Outcome::Removed,
            {"trash deleted removed", "live live kept"}},
        RemovalCase {"SiblingBesideALiveFolderIsRemovedWhole", {"Docs", "Docs2"}, "Docs2", Outcome::Removed,
            {"live live kept", "trash deleted removed"}},
        RemovalCase {"AnotherCaseIsAnotherFolder", {"Docs"}, "docs", Outcome::NotASource, {"live live kept"}},
        RemovalCase {"TrailingSlashNamesTheFolder", {"Docs"}, "Docs/", Outcome::Removed, {"trash deleted removed"}},
        RemovalCase {"PatternCharactersArePlain", {"Star*", "StarB", "Sta?"}, "Star*", Outcome::Removed,
            {"trash deleted removed", "live live kept", "live live kept"}}),
    [](const testing::TestParamInfo<RemovalCase> &info) { return std::string(info.param.name); });

class RemoveSheetTest : public LibraryFixture { };

TEST_F(RemoveSheetTest, RemoveReportsYesAndCancelReportsNoChangingNothing)
{
    const QString docs = testsupport::homePath() + QStringLiteral("/Docs");
    const ObjectID folder = addFolder(docs);
    const ObjectID file = addDocument(docs + QStringLiteral("/a.pdf"), true);
    QWidget parent;
    QList<bool> answers;
    // Cancel runs first, so its "live" check is made before Remove deletes the document.
    for (const bool remove : {false, true}) {
        auto *sheet = new RemoveDocumentSourceWindowContorllerWindowController;
        sheet->removeSourceWithPathTitleSheedWindowCompletedBlock(
            docs, QStringLiteral("Docs"), &parent, [&](bool removed) { answers.append(removed); });
        // In the words the library uses for the folders it watches.
        EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Remove Index Folder"));
        // The question quotes the title passed in, here "Docs".
        EXPECT_EQ(sheet->question(), QStringLiteral("Do you want to remove the Index Folder \"Docs\"?"));
        // The user is told the files are safe before choosing.
        EXPECT_EQ(sheet->detail(),
            QStringLiteral(
                "The folder and its files stay where they are on disk; only their documents leave the library."));
        // Return answers with the safe button.
        EXPECT_TRUE(sheet->cancelButton()->isDefault());
        EXPECT_FALSE(sheet->removeButton()->isDefault());
        (remove ? sheet->removeButton() : sheet->cancelButton())->click();
        // Each answer is checked at once, after the click has run the sheet's completion block.
        EXPECT_EQ(stateOf(file), remove ? QStringLiteral("deleted") : QStringLiteral("live"));
    }
    // The completion receives false for Cancel and true for Remove, in the order they were
    // clicked.
    EXPECT_EQ(answers, QList<bool>({false, true}));
    // The folder's record is in the trash after the Remove pass.
    EXPECT_TRUE(recordCast<DBIndexFolder>(context().existingObjectWithID(folder))->isTrash());
}

} // namespace
} // namespace dialogstest
