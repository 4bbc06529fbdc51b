#include "DialogsFixture.h"

#include "database/DBHelper.h"
#include "database/DocumentEdits.h"
#include "database/ImportRecordKeys.h"
#include "dialogs/EmptyTrashWindowController.h"
#include "dialogs/TrashEmptying.h"
#include "dialogs/TrashFileCheck.h"
#include "platform/foundation/LineJournal.h"
#include "testsupport/FileBytes.h"

#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <future>
#include <optional>
#include <thread>

namespace dialogstest {
namespace {

class EmptyTrashTest : public LibraryFixture {
protected:
    QString trashFolder() const { return QDir::homePath() + QStringLiteral("/.local/share/Trash/files"); }
    QStringList trashed() const
    {
        return QDir(trashFolder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // A trashed document of the library with its file and thumbnail.
    ObjectID trashedLibraryDocument(const QString &name, bool withFile = true)
    {
        const QString relative = QStringLiteral("/Documents/2026-01-01/") + name;
        if (withFile)
            write(library_ + relative);
        const QString thumb = QStringLiteral("/Thumbnail/") + name + QStringLiteral(".thumb");
        write(library_ + thumb, "thumbnail");
        return addDocument(relative, false, true, thumb);
    }

    // A library document whose text file the content index has read, then
    // put in the Trash.
    ObjectID indexedTrashedDocument(const QString &name, const QByteArray &text)
    {
        const QString relative = QStringLiteral("/Documents/2026-01-01/") + name;
        write(library_ + relative, text);
        std::vector<ObjectID> newTags;
        const auto inserted = DataBaseEngine::dataBaseEngine().insertRecords(
            {ImportRecord {{importrecord::keyPath, relative}, {importrecord::keyOriginal, library_ + relative}}},
            nullptr, nullptr, newTags);
        EXPECT_TRUE(QWContextHelper::save(context()));
        const ObjectID document = inserted.front()->objectID();
        QWIndexManager::indexManager().buildNeedIndexItem();
        EXPECT_TRUE(contentSearchFinds(QString::fromUtf8(text), document));
        inserted.front()->setIsTrash(true);
        EXPECT_TRUE(QWContextHelper::save(context()));
        return document;
    }

    // Runs the sheet through its question and waits until it closed.
    void runSheet(
        DocumentEdits &edits, int *closes, const std::function<void(EmptyTrashWindowController &)> &during = {})
    {
        QWidget parent;
        auto *sheet = new EmptyTrashWindowController(edits, &parent);
        QPointer<EmptyTrashWindowController> alive(sheet);
        sheet->setupCloseBlock([closes] { ++*closes; });
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->show();
        sheet->btnOKClick();
        if (during)
            during(*sheet);
        ASSERT_TRUE(pumpUntil([&] { return !alive || alive->isHidden(); }));
        platform::dispatch::drainMainQueue();
    }
};

TEST_F(EmptyTrashTest, MovesFilesToTheDesktopTrashAndForgetsOnlyWhatLeftTheDisk)
{
    const ObjectID first = trashedLibraryDocument(QStringLiteral("one.pdf"));
    const ObjectID missing = trashedLibraryDocument(QStringLiteral("missing.pdf"), false);
    const QString watched = write(testsupport::homePath() + QStringLiteral("/Watched/indexed.pdf"));
    const ObjectID indexed = addDocument(watched, true, true);
    const ObjectID live = addDocument(QStringLiteral("/Documents/2026-01-01/live.pdf"), false);
    DocumentEdits edits;
    int closes = 0;
    runSheet(edits, &closes);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(stateOf(first), QStringLiteral("deleted"));
    EXPECT_EQ(stateOf(missing), QStringLiteral("deleted"));
    EXPECT_EQ(stateOf(indexed), QStringLiteral("deleted"));
    EXPECT_EQ(stateOf(live), QStringLiteral("live"));
    QStringList expected {QStringLiteral("indexed.pdf"), QStringLiteral("one.pdf")};
    EXPECT_EQ(trashed(), expected);
    EXPECT_FALSE(QFileInfo::exists(library_ + QStringLiteral("/Thumbnail/one.pdf.thumb")));
    EXPECT_FALSE(QFileInfo::exists(watched));
}

// An emptied document leaves the content index at once, and the index file
// keeps no copy of its words.
TEST_F(EmptyTrashTest, EmptiedDocumentsLeaveTheContentIndexFile)
{
    const ObjectID emptied = indexedTrashedDocument(QStringLiteral("notes.txt"), "quetzalcoatlus");
    const QString indexFile = QWIndexManager::indexManager().indexRef()->path();
    ASSERT_TRUE(pumpUntil([&] { return !QWIndexManager::indexManager().isRunning(); }));
    ASSERT_TRUE(testsupport::databaseFilesHold(indexFile, "quetzalcoatlus"));
    DocumentEdits edits;
    int closes = 0;
    runSheet(edits, &closes);
    ASSERT_EQ(stateOf(emptied), QStringLiteral("deleted"));
    ASSERT_TRUE(pumpUntil([&] { return !QWIndexManager::indexManager().isRunning(); }));
    EXPECT_TRUE(contentSearch(QStringLiteral("quetzalcoatlus")).isEmpty());
    EXPECT_FALSE(testsupport::databaseFilesHold(indexFile, "quetzalcoatlus"));
}

// A Trash that cannot be written (here a file where its folder belongs) takes
// no file: those files stay in the library's Trash; a file already gone is
// emptied all the same.
TEST_F(EmptyTrashTest, FilesThatCannotBeMovedStayInTheLibrarysTrashAndAreCounted)
{
    write(QDir::homePath() + QStringLiteral("/.local/share/Trash"), "not a folder");
    const ObjectID stuck = trashedLibraryDocument(QStringLiteral("stuck.pdf"));
    const ObjectID missing = trashedLibraryDocument(QStringLiteral("missing.pdf"), false);
    DocumentEdits edits;
    int closes = 0;
    QString kept;
    runSheet(edits, &closes, [&](EmptyTrashWindowController &sheet) {
        ASSERT_TRUE(pumpUntil([&] { return sheet.page() == 2; }));
        kept = sheet.keptMessage();
        sheet.done(1);
    });
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(kept.startsWith(QStringLiteral("1 file could not be moved"))) << kept.toStdString();
    EXPECT_EQ(stateOf(stuck), QStringLiteral("trash"));
    EXPECT_EQ(stateOf(missing), QStringLiteral("deleted"));
    EXPECT_TRUE(QFileInfo::exists(library_ + QStringLiteral("/Documents/2026-01-01/stuck.pdf")));
    EXPECT_TRUE(QFileInfo::exists(library_ + QStringLiteral("/Thumbnail/stuck.pdf.thumb")));
}

TEST_F(EmptyTrashTest, CancelAfterTheFirstKeepsTheRestAndSavesWhatWasDone)
{
    std::vector<ObjectID> documents;
    for (const char *name : {"a.pdf", "b.pdf", "c.pdf"})
        documents.push_back(trashedLibraryDocument(QLatin1String(name)));
    std::vector<TrashEmptying::Entry> entries;
    offMainThread([&] { entries = TrashEmptying::trashedDocuments(); });
    ASSERT_EQ(entries.size(), 3u);
    std::atomic<bool> cancel {false};
    QStringList told;
    const TrashEmptying::Outcome outcome
        = TrashEmptying::empty(entries, cancel, [&](int position, const QString &name) {
              told.append(QStringLiteral("%1 %2").arg(position).arg(name));
              cancel = true;
          });
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(told.size(), 1);
    ASSERT_EQ(outcome.emptied.size(), 1u);
    DocumentEdits edits;
    edits.apply(outcome.emptied, documentchange::Deleted {});
    QStringList states;
    for (const ObjectID &document : documents)
        states.append(stateOf(document));
    states.sort();
    EXPECT_EQ(states, QStringList({"deleted", "trash", "trash"}));
    EXPECT_EQ(trashed().size(), 1);
}

// Thousands of marks are spread over many turns of the main queue; every
// document is marked, and the caller hears once, after the last.
TEST_F(EmptyTrashTest, MarksEveryEmptiedDocumentOverSeveralTurnsThenTellsOnce)
{
    std::vector<ObjectID> documents;
    QWCoreDataAction::saveDataWithBlock([&](ManagedObjectContext &context) {
        for (int index = 0; index < 3000; ++index) {
            auto record = recordCast<DBFileInfo>(context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
            record->setPath(QStringLiteral("/Documents/2026-01-01/%1.pdf").arg(index));
            record->setIsTrash(true);
            documents.push_back(record->objectID());
        }
    });
    // The start's purge of what an earlier run flagged goes first.
    platform::dispatch::drainMainQueue();
    DocumentEdits edits;
    int told = 0;
    TrashEmptying::markEmptied(edits, documents, [&] { ++told; });
    EXPECT_EQ(told, 0);
    ASSERT_TRUE(pumpUntil([&] { return told > 0; }));
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(told, 1);
    const qint64 deleted = DataBaseEngine::dataBaseEngine()
                               .countByObject(QStringLiteral("DBFileInfo"),
                                   platform::objectstore::Predicate::parse(QStringLiteral("isNeedDelete == YES")))
                               .value;
    EXPECT_EQ(deleted, 3000);
}

// The worker reads the Trash without a turn of the main thread, so a busy
// interface never holds it up, nor it the interface.
TEST_F(EmptyTrashTest, ReadingTheTrashNeedsNoTurnOfTheMainThread)
{
    trashedLibraryDocument(QStringLiteral("a.pdf"));
    auto reading = std::async(std::launch::async, [] { return TrashEmptying::trashedDocuments(); });
    const bool readAlone = reading.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!readAlone)
        pumpUntil([&] { return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_TRUE(readAlone);
    EXPECT_EQ(reading.get().size(), 1u);
}

// The start's look at the Trash finds, off the main thread, each document
// whose file is gone, once: it is named and marked, its record kept; a file
// that comes back loses its mark. A document with its file is left alone.
TEST_F(EmptyTrashTest, TheStartsLookAtTheTrashNamesEachDocumentWithoutItsFileOnce)
{
    const ObjectID whole = trashedLibraryDocument(QStringLiteral("whole.pdf"));
    const ObjectID gone = trashedLibraryDocument(QStringLiteral("gone.pdf"), false);
    DocumentEdits edits;
    QObject receiver;
    const auto look = [&edits, &receiver] {
        std::optional<TrashFileCheck::Outcome> told;
        TrashFileCheck::check(edits, &receiver, [&told](const TrashFileCheck::Outcome &outcome) { told = outcome; });
        EXPECT_TRUE(pumpUntil([&told] { return told.has_value(); }));
        return told.value_or(TrashFileCheck::Outcome {});
    };
    const struct {
        const char *name;
        // Before the look.
        std::function<void()> before;
        QStringList named;
        bool goneMarked;
    } looks[] {
        {"the first look", [] {}, {QStringLiteral("gone.pdf")}, true},
        {"a later look", [] {}, {}, true},
        {"a look once the file is back", [this] { write(library_ + QStringLiteral("/Documents/2026-01-01/gone.pdf")); },
            {}, false},
    };
    for (const auto &each : looks) {
        SCOPED_TRACE(each.name);
        each.before();
        const TrashFileCheck::Outcome outcome = look();
        EXPECT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
        EXPECT_EQ(outcome.goneTitles, each.named);
        const QString words = TrashFileCheck::startWords(outcome);
        EXPECT_EQ(words.contains(QStringLiteral("gone.pdf")), !each.named.isEmpty()) << words.toStdString();
        EXPECT_EQ(document(gone)->isLost(), each.goneMarked);
        EXPECT_FALSE(document(whole)->isLost());
        EXPECT_EQ(stateOf(gone), QStringLiteral("trash")) << "the record is kept";
        EXPECT_EQ(stateOf(whole), QStringLiteral("trash"));
    }
}

// A long list of documents names the first of them and counts the others.
TEST_F(EmptyTrashTest, TheWordsForDocumentsWithoutTheirFilesNameTheFirstAndCountTheRest)
{
    QStringList titles;
    for (int index = 12; index > 0; --index)
        titles.append(QStringLiteral("doc %1").arg(index, 2, 10, QLatin1Char('0')));
    const QString words = TrashFileCheck::putBackWords(titles);
    EXPECT_TRUE(words.contains(QStringLiteral("\u201cdoc 01\u201d, \u201cdoc 02\u201d"))) << words.toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("\u201cdoc 10\u201d, and 2 more"))) << words.toStdString();
    EXPECT_FALSE(words.contains(QStringLiteral("doc 11"))) << words.toStdString();
    EXPECT_TRUE(TrashFileCheck::putBackWords({QStringLiteral("one")})
                    .startsWith(QStringLiteral("\u201cone\u201d cannot be put back")));
    EXPECT_TRUE(TrashFileCheck::putBackWords({}).isEmpty());
}

// The progress page counts the Trash's documents and names the file whose
// position it shows; an empty Trash runs through with nothing to count.
TEST_F(EmptyTrashTest, TheProgressPageCountsTheDocumentsAndNamesTheCurrentFile)
{
    const QStringList names {QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.pdf")};
    for (const int documents : {0, 3}) {
        SCOPED_TRACE(documents);
        for (int index = 0; index < documents; ++index)
            trashedLibraryDocument(names[index]);
        DocumentEdits edits;
        int closes = 0;
        int maximum = -1;
        int value = -1;
        QString fileName;
        runSheet(edits, &closes, [&](EmptyTrashWindowController &sheet) {
            EXPECT_EQ(sheet.page(), 1);
            QObject::connect(&sheet, &EmptyTrashWindowController::emptied, &sheet, [&] {
                maximum = sheet.progressMaximum();
                value = sheet.progressValue();
                fileName = sheet.currentFileName();
            });
        });
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(maximum, documents);
        if (documents == 0) {
            EXPECT_EQ(value, 0);
            EXPECT_TRUE(fileName.isEmpty());
            continue;
        }
        // Positions reported while the last was still on its way are skipped.
        EXPECT_GE(value, 1);
        EXPECT_LE(value, documents);
        EXPECT_EQ(fileName, names.value(value - 1));
    }
}

// Escape or the window's close while the files move is the progress page's
// Cancel: the worker stops, and the sheet closes only once what it moved is
// marked, so whoever recounts the Trash on close sees the marks.
TEST_F(EmptyTrashTest, EscapeOrCloseOnTheProgressPageWaitsForTheMarks)
{
    const struct {
        const char *name;
        std::function<void(EmptyTrashWindowController &)> leave;
    } cases[] = {
        {"Escape", [](EmptyTrashWindowController &sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
        {"close", [](EmptyTrashWindowController &sheet) { sheet.close(); }},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ObjectID> documents;
        for (const char *name : {"a.pdf", "b.pdf", "c.pdf"})
            documents.push_back(trashedLibraryDocument(QStringLiteral("%1-%2").arg(++round).arg(QLatin1String(name))));
        DocumentEdits edits;
        bool emptied = false;
        bool markedBeforeClose = false;
        QWidget parent;
        auto *sheet = new EmptyTrashWindowController(edits, &parent);
        QPointer<EmptyTrashWindowController> alive(sheet);
        sheet->setupCloseBlock([&] { markedBeforeClose = emptied; });
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(sheet, &EmptyTrashWindowController::emptied, sheet, [&] { emptied = true; });
        sheet->show();
        sheet->btnOKClick();
        c.leave(*sheet);
        ASSERT_TRUE(pumpUntil([&] { return !alive || alive->isHidden(); }));
        platform::dispatch::drainMainQueue();
        EXPECT_TRUE(markedBeforeClose) << "the sheet closed before the emptied documents were marked";
        for (const ObjectID &document : documents) {
            const bool moved = !QFileInfo::exists(DBHelper::CombinFileAbsolutePath(this->document(document).get()));
            EXPECT_EQ(stateOf(document) == QStringLiteral("deleted"), moved);
        }
    }
}

TEST_F(EmptyTrashTest, QuestionCountsTheTrashedDocuments)
{
    trashedLibraryDocument(QStringLiteral("a.pdf"));
    addDocument(QStringLiteral("/Documents/2026-01-01/live.pdf"), false);
    DocumentEdits edits;
    {
        EmptyTrashWindowController sheet(edits);
        EXPECT_TRUE(sheet.question().contains(QStringLiteral("Its document will"))) << sheet.question().toStdString();
    }
    trashedLibraryDocument(QStringLiteral("b.pdf"));
    EmptyTrashWindowController sheet(edits);
    EXPECT_TRUE(sheet.question().contains(QStringLiteral("Its 2 documents"))) << sheet.question().toStdString();
}

// The question writes its count in the user's number format, as the
// window's status line writes the Trash's.
TEST_F(EmptyTrashTest, TheQuestionWritesALargeCountAsTheWindowDoes)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (int i = 0; i < 1029; ++i) {
        auto record = recordCast<DBFileInfo>(context().insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        record->setPath(QStringLiteral("/Documents/2026-01-01/%1.pdf").arg(i));
        record->setIsTrash(true);
    }
    ASSERT_TRUE(QWContextHelper::save(context()));
    DocumentEdits edits;
    const QString question = EmptyTrashWindowController(edits).question();
    QLocale::setDefault(before);
    EXPECT_TRUE(question.contains(QStringLiteral("Its 1,029 documents"))) << question.toStdString();
}

TEST_F(EmptyTrashTest, LinksAreMovedThemselvesAndFoldersWhole)
{
    const QString target = write(testsupport::homePath() + QStringLiteral("/target.pdf"));
    const QString link = testsupport::homePath() + QStringLiteral("/link.pdf");
    ASSERT_TRUE(QFile::link(target, link));
    const QString folder = testsupport::homePath() + QStringLiteral("/Bundle.pages");
    write(folder + QStringLiteral("/index.xml"));
    EXPECT_TRUE(TrashEmptying::moveToTrash(link));
    EXPECT_TRUE(TrashEmptying::moveToTrash(folder));
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(TrashEmptying::moveToTrash(testsupport::homePath() + QStringLiteral("/never.pdf")));
}

} // namespace

// Trashed library documents, each with its file and thumbnail.
class EmptyTrashEndTest : public EmptyTrashTest {
protected:
    void TearDown() override
    {
        TrashEmptying::paceForTesting() = nullptr;
        EmptyTrashTest::TearDown();
    }

    std::vector<ObjectID> trashedDocuments(int count)
    {
        std::vector<ObjectID> documents;
        for (int index = 0; index < count; ++index)
            documents.push_back(trashedLibraryDocument(QStringLiteral("%1d%2.pdf").arg(prefix).arg(index)));
        return documents;
    }

    QString fileOf(int index) const
    {
        return library_ + QStringLiteral("/Documents/2026-01-01/%1d%2.pdf").arg(prefix).arg(index);
    }
    QString thumbnailOf(int index) const
    {
        return library_ + QStringLiteral("/Thumbnail/%1d%2.pdf.thumb").arg(prefix).arg(index);
    }

    // The names of the files of a case: what the earlier cases left in the
    // library's Trash is emptied with them.
    QString prefix;

    // Every document is either in the library's Trash with its file and
    // thumbnail, or emptied with neither; returns how many were emptied.
    int emptiedOrWhole(const std::vector<ObjectID> &documents)
    {
        int emptied = 0;
        for (int index = 0; index < int(documents.size()); ++index) {
            SCOPED_TRACE(index);
            const QString state = stateOf(documents[size_t(index)]);
            const bool onDisk = QFileInfo::exists(fileOf(index));
            EXPECT_EQ(QFileInfo::exists(thumbnailOf(index)), onDisk);
            if (state == QStringLiteral("deleted") && !onDisk) {
                ++emptied;
                continue;
            }
            EXPECT_EQ(state, QStringLiteral("trash"));
            EXPECT_TRUE(onDisk) << "a document in the library's Trash keeps its file";
        }
        return emptied;
    }

    QStringList journal() const { return platform::LineJournal::read(TrashEmptying::journalPath(library_)); }

    // The next start over the same library.
    void startAgain()
    {
        DataBaseEngine::dataBaseEngine().writeToDiskAndWait();
        EmptyTrashTest::TearDown();
        EmptyTrashTest::SetUp();
    }
};

struct EmptyTrashKill {
    const char *name;
    // The files moved before the kill.
    int moved;
    // Of those, the documents marked emptied before it.
    int marked;
};

// An Empty Trash cut off by a kill at each moment: the next start empties
// from the library every document whose file went to the desktop's Trash,
// keeps the others in the library's Trash with their files, and says how
// many of each.
TEST_F(EmptyTrashEndTest, AKillAtAnyMomentLeavesEachDocumentInTheTrashWithItsFileOrEmptied)
{
    constexpr int kDocuments = 6;
    const EmptyTrashKill kills[] {
        {"before the first file", 0, 0},
        {"midway through the files", 3, 0},
        {"after the last file, before any mark", kDocuments, 0},
        {"midway through the marks", kDocuments, 2},
    };
    for (const EmptyTrashKill &kill : kills) {
        SCOPED_TRACE(kill.name);
        startAgain();
        prefix = QString::fromUtf8(kill.name).section(u' ', 0, 0) + QString::number(kill.moved + kill.marked);
        const std::vector<ObjectID> documents = trashedDocuments(kDocuments);
        std::vector<TrashEmptying::Entry> entries;
        offMainThread([&] { entries = TrashEmptying::trashedDocuments(); });
        std::atomic<bool> cancel {kill.moved == 0};
        const TrashEmptying::Outcome outcome
            = TrashEmptying::empty(entries, cancel, [&](int position, const QString &) {
                  if (position == kill.moved)
                      cancel = true;
              });
        ASSERT_EQ(outcome.emptied.size(), size_t(kill.moved));
        ASSERT_EQ(journal().size(), kDocuments) << "journaled before the first file went";
        {
            DocumentEdits killed;
            killed.apply(std::vector<ObjectID>(outcome.emptied.begin(), outcome.emptied.begin() + kill.marked),
                documentchange::Deleted {});
        }
        startAgain();

        DocumentEdits nextStart;
        const TrashEmptying::Unfinished unfinished = TrashEmptying::finishUnfinished(nextStart);
        EXPECT_TRUE(unfinished.error.isEmpty()) << unfinished.error.toStdString();
        EXPECT_EQ(unfinished.emptied, size_t(kill.moved - kill.marked));
        EXPECT_EQ(unfinished.kept, size_t(kDocuments - kill.moved));
        EXPECT_EQ(emptiedOrWhole(documents), kill.moved);
        EXPECT_TRUE(journal().isEmpty());
        const TrashEmptying::Unfinished again = TrashEmptying::finishUnfinished(nextStart);
        EXPECT_EQ(again.emptied + again.kept, 0u) << "nothing is left for a later start";
        nextStart.apply(documents, documentchange::Trash {false});
        EXPECT_EQ(std::count_if(documents.begin(), documents.end(),
                      [this](const ObjectID &document) { return stateOf(document) == QStringLiteral("deleted"); }),
            kill.moved)
            << "Put Back leaves the emptied documents emptied";
    }
}

// The end of the window during an Empty Trash stops it before its next file
// and marks, before it returns, every document whose file it moved; the
// others stay in the library's Trash with their files, and nothing is left
// for the next start.
TEST_F(EmptyTrashEndTest, TheEndOfTheWindowStopsARunAndMarksWhatItMoved)
{
    constexpr int kDocuments = 8;
    for (const int movedBeforeTheEnd : {0, 3}) {
        SCOPED_TRACE(movedBeforeTheEnd);
        startAgain();
        prefix = QString::number(movedBeforeTheEnd);
        const std::vector<ObjectID> documents = trashedDocuments(kDocuments);
        std::atomic<int> paced {0};
        std::atomic<bool> held {false};
        // The worker waits before the next file until the end stops it.
        TrashEmptying::paceForTesting() = [&](const std::atomic<bool> &cancel) {
            if (++paced <= movedBeforeTheEnd)
                return;
            held = true;
            while (!cancel.load())
                std::this_thread::yield();
        };
        DocumentEdits edits;
        int told = 0;
        std::optional<TrashEmptying::Outcome> ended;
        TrashEmptying::start(edits, {{}, {}, [&](const TrashEmptying::Outcome &outcome) {
                                         ++told;
                                         ended = outcome;
                                     }});
        EXPECT_TRUE(TrashEmptying::isAnyUnderWay());
        ASSERT_TRUE(pumpUntil([&] { return held.load(); }));
        TrashEmptying::finishUnderWay();
        EXPECT_FALSE(TrashEmptying::isAnyUnderWay());
        ASSERT_EQ(told, 1);
        EXPECT_TRUE(ended->cancelled);
        // The file in hand when the end came is moved and marked too.
        EXPECT_EQ(emptiedOrWhole(documents), movedBeforeTheEnd + 1);
        EXPECT_TRUE(journal().isEmpty());
        platform::dispatch::drainMainQueue();
        EXPECT_EQ(told, 1) << "the worker's own marks find nothing left to do";
        // What stays in the library's Trash leaves it before the next case.
        edits.apply(documents, documentchange::Trash {false});
        TrashEmptying::paceForTesting() = nullptr;
    }
}

} // namespace dialogstest
