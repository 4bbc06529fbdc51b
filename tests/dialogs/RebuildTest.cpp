#include "DialogsFixture.h"

#include "database/ImportRecordKeys.h"
#include "dialogs/PreviewRebuild.h"
#include "dialogs/RebuildContentWindowController.h"
#include "platform/helper/HelperClient.h"

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include <future>
#include <thread>

#include <csignal>

namespace dialogstest {
namespace {

class RebuildTest : public LibraryFixture {
protected:
    // A library document whose thumbnail holds "old".
    ObjectID documentWithThumbnail(const QString &name, const QByteArray &content)
    {
        write(library_ + QStringLiteral("/Documents/2026-01-01/") + name, content);
        write(library_ + QStringLiteral("/Thumbnail/") + name, "old");
        return addDocument(
            QStringLiteral("/Documents/2026-01-01/") + name, false, false, QStringLiteral("/Thumbnail/") + name);
    }

    static QByteArray pngOfColour(Qt::GlobalColor colour)
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }

    QByteArray thumbnail(const QString &name) const { return read(library_ + QStringLiteral("/Thumbnail/") + name); }

    // A document inserted as the import inserts one, with its index entry,
    // whose indexing failed earlier: it is tried again only after a rebuild.
    ObjectID documentWhoseIndexingFailed(const QString &name, const QByteArray &content)
    {
        const QString relative = QStringLiteral("/Documents/2026-01-01/") + name;
        write(library_ + relative, content);
        ObjectID inserted;
        QWCoreDataAction::saveDataWithBlock([&](ManagedObjectContext &context) {
            std::vector<ObjectID> newTags;
            const auto documents = DataBaseEngine::dataBaseEngine().insertRecords(
                {ImportRecord {{importrecord::keyPath, relative}, {importrecord::keyIsIndex, false}}}, nullptr, nullptr,
                newTags, &context);
            ASSERT_EQ(documents.size(), 1u);
            ManagedObject *entry = documents.front()->objectForKey(QStringLiteral("documentIndex"));
            ASSERT_TRUE(entry);
            entry->setValueForKey(qint64(-2), QStringLiteral("skDocumentID"));
            inserted = documents.front()->objectID();
        });
        return inserted;
    }
};

// The helper makes the previews; a document it cannot preview keeps the
// thumbnail it had, and one without a thumbnail gets one, recorded on it.
TEST_F(RebuildTest, PreviewsReplaceThumbnailsAndAFailedPreviewKeepsTheOldOne)
{
    const ObjectID image = documentWithThumbnail(QStringLiteral("picture.png"), pngOfColour(Qt::red));
    const ObjectID damaged = documentWithThumbnail(QStringLiteral("damaged.pdf"), "%PDF-1.4 not really");
    const ObjectID unthumbed = addDocument(QStringLiteral("/Documents/2026-01-01/plain.png"), false);
    write(library_ + QStringLiteral("/Documents/2026-01-01/plain.png"), pngOfColour(Qt::blue));
    std::vector<PreviewRebuild::Target> targets;
    offMainThread([&] { targets = PreviewRebuild::targetsOf({image, damaged, unthumbed}); });
    ASSERT_EQ(targets.size(), 3u);
    std::atomic<bool> cancel {false};
    QStringList told;
    int replaced = 0;
    offMainThread([&] {
        replaced = PreviewRebuild::rebuild(targets, cancel, [&](const QString &title) { told.append(title); });
    });
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(told, QStringList({"picture.png", "damaged.pdf", "plain.png"}));
    EXPECT_EQ(replaced, 2);
    const auto middleOf
        = [](const QImage &written) { return written.pixelColor(written.width() / 2, written.height() / 2); };
    const QImage written = QImage::fromData(thumbnail(QStringLiteral("picture.png")));
    ASSERT_FALSE(written.isNull());
    // The preview of the red picture, not the kind's icon (JPEG keeps it nearly red).
    EXPECT_GT(middleOf(written).red(), 220);
    EXPECT_LT(middleOf(written).green(), 40);
    EXPECT_EQ(thumbnail(QStringLiteral("damaged.pdf")), QByteArray("old"));
    const QString recorded = document(unthumbed)->thumbPath();
    ASSERT_FALSE(recorded.isEmpty());
    const QImage made = QImage::fromData(read(library_ + recorded));
    ASSERT_FALSE(made.isNull());
    EXPECT_GT(middleOf(made).blue(), 220);
    // Nothing of the replacements is left beside the thumbnails.
    EXPECT_EQ(QDir(library_ + QStringLiteral("/Thumbnail")).entryList(QDir::Files).size(), 3);
}

// The rebuild's worker reads its documents without a turn of the main
// thread, so thousands of them never hold the interface, nor it them.
TEST_F(RebuildTest, ReadingTheDocumentsNeedsNoTurnOfTheMainThread)
{
    const ObjectID image = documentWithThumbnail(QStringLiteral("picture.png"), pngOfColour(Qt::red));
    documentWithThumbnail(QStringLiteral("other.png"), pngOfColour(Qt::blue));
    auto reading = std::async(std::launch::async, [image] {
        return std::make_pair(PreviewRebuild::targetsOf({image}).size(), PreviewRebuild::allTargets().size());
    });
    const bool readAlone = reading.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!readAlone)
        pumpUntil([&] { return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_TRUE(readAlone);
    EXPECT_EQ(reading.get(), std::make_pair(size_t(1), size_t(2)));
}

// The window's content-index rebuild goes through the index manager's
// rebuild and wait: a document whose indexing failed before is found after.
TEST_F(RebuildTest, RebuildingTheContentIndexFindsADocumentThatFailedBefore)
{
    const ObjectID note = documentWhoseIndexingFailed(QStringLiteral("note.txt"), "Quetzal feathers are green.");
    QWIndexManager::indexManager().buildNeedIndexItem();
    EXPECT_TRUE(contentSearch(QStringLiteral("Quetzal")).isEmpty());
    RebuildContentWindowController window;
    QSignalSpy ended(&window, &RebuildContentWindowController::rebuildEnded);
    window.show();
    window.indexChecker()->setChecked(true);
    window.btnRebuild();
    ASSERT_TRUE(pumpUntil([&] { return ended.count() == 1; }));
    EXPECT_TRUE(contentSearchFinds(QStringLiteral("Quetzal"), note));
}

// A helper killed in the middle of the rebuild costs at most the previews
// it was making: the rebuild goes on with new helpers to the last document,
// and every thumbnail is either the new one or the old one, whole.
TEST_F(RebuildTest, AHelperKilledMidRebuildLosesNothingAndTheRebuildGoesOn)
{
    const int count = 8 * platform::helper::HelperClient::defaultPoolSize() + 10;
    std::vector<ObjectID> documents;
    for (int index = 0; index < count; ++index)
        documents.push_back(documentWithThumbnail(QStringLiteral("p%1.png").arg(index), pngOfColour(Qt::red)));
    std::vector<PreviewRebuild::Target> targets;
    offMainThread([&] { targets = PreviewRebuild::targetsOf(documents); });
    ASSERT_EQ(targets.size(), size_t(count));
    std::atomic<bool> cancel {false};
    int told = 0;
    int killed = 0;
    offMainThread([&] {
        PreviewRebuild::rebuild(targets, cancel, [&](const QString &) {
            if (++told != 3)
                return;
            for (const qint64 helper : platform::helper::HelperClient::shared().processIds())
                killed += ::kill(pid_t(helper), SIGKILL) == 0 ? 1 : 0;
        });
    });
    EXPECT_GT(killed, 0);
    EXPECT_EQ(told, count) << "the rebuild stopped at the kill";
    int replaced = 0;
    for (int index = 0; index < count; ++index) {
        const QByteArray bytes = thumbnail(QStringLiteral("p%1.png").arg(index));
        const bool isNew = !QImage::fromData(bytes).isNull();
        EXPECT_TRUE(isNew || bytes == "old") << index;
        replaced += isNew ? 1 : 0;
    }
    // The documents asked for after the kill had helpers of their own.
    EXPECT_FALSE(QImage::fromData(thumbnail(QStringLiteral("p%1.png").arg(count - 1))).isNull());
    EXPECT_GE(replaced, count / 2);
    EXPECT_EQ(QDir(library_ + QStringLiteral("/Thumbnail")).entryList(QDir::Files).size(), count);
}

TEST_F(RebuildTest, ChosenWorkNeedsABoxTicked)
{
    RebuildContentWindowController window;
    EXPECT_FALSE(window.rebuildButton()->isEnabled());
    window.previewChecker()->setChecked(true);
    EXPECT_TRUE(window.rebuildButton()->isEnabled());
    window.previewChecker()->setChecked(false);
    window.indexChecker()->setChecked(true);
    EXPECT_TRUE(window.rebuildButton()->isEnabled());
}

TEST_F(RebuildTest, ItemRebuildRunsTheCompletionAlsoAfterACancel)
{
    std::vector<ObjectID> documents;
    for (int index = 0; index < 6; ++index)
        documents.push_back(documentWithThumbnail(QStringLiteral("p%1.png").arg(index), pngOfColour(Qt::green)));
    for (const bool cancel : {false, true}) {
        int completions = 0;
        QWidget parent;
        auto *sheet = new RebuildContentWindowController(
            documents, [&] { ++completions; }, &parent);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->show();
        EXPECT_TRUE(sheet->isBuilding());
        if (cancel)
            sheet->btnCancel(2);
        ASSERT_TRUE(pumpUntil([&] { return completions == 1; })) << cancel;
        platform::dispatch::drainMainQueue();
        EXPECT_EQ(completions, 1);
    }
}

} // namespace
} // namespace dialogstest
