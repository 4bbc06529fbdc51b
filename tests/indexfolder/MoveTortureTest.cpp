#include "IndexFolderFixture.h"

#include <QDirIterator>

#include <fcntl.h>
#include <unistd.h>

namespace iftest {
namespace {

// Files moved in a watched folder of 2,000 documents just after another
// change there, round after round, while the syncs of the earlier rounds
// still run: every moved document keeps its library record.
class MoveTortureTest : public IndexFolderFixture {
protected:
    static constexpr int kFiles = 2000;
    static constexpr int kRounds = 24;

    struct Move {
        QString from;
        QString to;
        ObjectID document;
    };

    void SetUp() override
    {
        IndexFolderFixture::SetUp();
        openLibrary();
        folders_ = {watched_};
    }

    static QString noteName(int number) { return QStringLiteral("note%1.txt").arg(number, 4, 10, QLatin1Char('0')); }

    // Notes with text: their previews are cheap.
    static void writeNotes(const QString &folder, int count)
    {
        QDir().mkpath(folder);
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        for (int i = 0; i < count; ++i) {
            const QByteArray name = noteName(i).toLatin1();
            const int note = ::openat(fd, name.constData(), O_CREAT | O_WRONLY, 0644);
            ASSERT_EQ(::write(note, "A note.\n", 8), 8);
            ::close(note);
        }
        ::close(fd);
    }

    static void pumpFor(std::chrono::milliseconds span)
    {
        QDeadlineTimer until(span);
        while (!until.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }

    // Each round writes a new note into `busy` and, 5 ms later, makes the
    // move `moveOf` names for it; `alsoEachRound` runs after the move.
    // Returns the moves with the records their documents had.
    std::vector<Move> moveAfterNewFiles(const QString &busy, const std::function<Move(int round)> &moveOf,
        const std::function<void(int round)> &alsoEachRound = {})
    {
        std::vector<Move> moves;
        for (int round = 0; round < kRounds; ++round) {
            moves.push_back(moveOf(round));
            moves.back().document = documentID(moves.back().from);
            EXPECT_FALSE(moves.back().document.isNull());
        }
        for (int round = 0; round < kRounds; ++round) {
            write(busy + QStringLiteral("/new%1.txt").arg(round), "A new note.\n");
            pumpFor(5ms);
            EXPECT_TRUE(QFile::rename(moves[size_t(round)].from, moves[size_t(round)].to));
            if (alsoEachRound)
                alsoEachRound(round);
            // Some rounds land in the sync of the one before, some after it.
            pumpFor(std::chrono::milliseconds(10 + 30 * (round % 3)));
        }
        return moves;
    }

    // What lies on disk below the watched folders, as the store names it.
    QStringList filesOnDisk() const
    {
        QStringList files;
        for (const QString &folder : folders_)
            for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
                files.append(it.next());
        files.sort();
        return files;
    }

    // Waits until the store and the library hold what the disk does, then
    // counts the moved documents that did not keep their records.
    int lostRecords(const std::vector<Move> &moves, const std::function<void()> &rescan = {})
    {
        const QStringList expected = filesOnDisk();
        QDeadlineTimer nextRescan(500ms);
        const bool settled = pumpUntil(
            [&] {
                if (rescan && nextRescan.hasExpired()) {
                    rescan();
                    nextRescan.setRemainingTime(500ms);
                }
                QThread::msleep(20);
                return storedFiles() == expected && libraryDocuments().keys() == expected;
            },
            60s);
        EXPECT_TRUE(settled);
        int lost = 0;
        for (const Move &move : moves)
            lost += documentID(move.to) != move.document ? 1 : 0;
        return lost;
    }

    std::shared_ptr<DBIndexFolder> syncedAndWatched()
    {
        auto folder = folderRecord(watched_);
        sync(folder);
        watchAsTheSideBarDoes(folder);
        return folder;
    }

    QStringList folders_;
};

TEST_F(MoveTortureTest, MovesJustAfterANewFileKeepTheirRecords)
{
    QDir().mkpath(at("Sub"));
    writeNotes(watched_, kFiles);
    syncedAndWatched();
    const std::vector<Move> moves = moveAfterNewFiles(watched_, [&](int round) {
        // Into a sub-folder, or a new name in the same folder.
        const QString from = at(noteName(round));
        return Move {from,
            round % 2 == 0 ? at(QStringLiteral("Sub/moved%1.txt").arg(round))
                           : at(QStringLiteral("renamed%1.txt").arg(round))};
    });
    EXPECT_EQ(lostRecords(moves), 0);
}

// Folders are watched in the order of their names until the limit of 10:
// "Z" is not, and only the rescans of the whole folder see into it. Files
// go from the busy "A" into "Z", and come out of "Z" into "A".
TEST_F(MoveTortureTest, MovesIntoAnUnwatchedFolderKeepTheirRecords)
{
    if (!qEnvironmentVariableIsSet("PAPERLOFT_LOW_WATCH_LIMIT")) {
        std::string reason;
        if (!runUnderLowWatchLimit(
                QStringLiteral("MoveTortureTest.MovesIntoAnUnwatchedFolderKeepTheirRecords"), &reason))
            GTEST_SKIP() << reason;
        return;
    }
    for (int i = 0; i < 20; ++i)
        QDir().mkpath(at(QStringLiteral("Filler%1").arg(i, 2, 10, QLatin1Char('0'))));
    writeNotes(at("A"), kFiles);
    writeNotes(at("Z"), kRounds);
    const auto folder = syncedAndWatched();
    ASSERT_FALSE(FSEventsListener::watchesWholeTree(watched_));
    // What the listener's rescans of a tree it cannot watch whole ask for,
    // here often enough to fall among the moves.
    auto rescan
        = [&] { QWIndexFolderManager::IndexFolderManager().syncIndexFolder(folder, folderWasChange(watched_)); };
    const std::vector<Move> moves = moveAfterNewFiles(
        at("A"),
        [&](int round) {
            const QString name = noteName(round);
            return round % 2 == 0 ? Move {at("A/") + name, at("Z/moved") + name}
                                  : Move {at("Z/") + name, at("A/moved") + name};
        },
        [&](int round) {
            if (round % 4 == 3)
                rescan();
        });
    EXPECT_EQ(lostRecords(moves, rescan), 0);
}

// Files moved from one watched folder into another, both ways, while the
// syncs of both run and the busy one is changed just before: every moved
// document keeps its library record, and with it its collections, rating
// and flags.
TEST_F(MoveTortureTest, MovesBetweenTwoWatchedFoldersKeepTheirRecords)
{
    const QString second = testsupport::homePath() + QStringLiteral("/Second");
    folders_.append(second);
    writeNotes(watched_, kFiles);
    writeNotes(second, kRounds);
    FSEventsListener &listener = FSEventsListener::instance();
    for (const QString &path : std::as_const(folders_)) {
        const auto folder = folderRecord(path);
        sync(folder);
        listener.addListener(std::make_shared<SideBar>(folder), path);
    }
    listener.reloadWatchPaths(folders_);
    ASSERT_TRUE(listener.waitForWatches(10s));
    const std::vector<Move> moves = moveAfterNewFiles(watched_, [&](int round) {
        const QString name = noteName(round);
        return round % 2 == 0 ? Move {at(name), second + QStringLiteral("/moved") + name}
                              : Move {second + QLatin1Char('/') + name, at(QStringLiteral("moved") + name)};
    });
    EXPECT_EQ(lostRecords(moves), 0);
}

} // namespace
} // namespace iftest
