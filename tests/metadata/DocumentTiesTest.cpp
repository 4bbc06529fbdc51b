#include "metadata/DocumentTies.h"

#include "MetadataTestSupport.h"
#include "metadata/FileMeta.h"
#include "platform/foundation/Dispatch.h"

#include <QFileInfo>

#include <QThread>
#include <algorithm>

#include <atomic>
#include <functional>
#include <future>

namespace {

const QString kStore = QStringLiteral("TIES-READ");

// The ties' journal read as a start reads it, held until the test lets it
// go, and where it ran.
class HeldRead {
public:
    HeldRead()
        : released_(release_.get_future().share())
    {
        FileMetaState::shared().ties.setBeforeReading([this] {
            if (platform::dispatch::isMainThread()) {
                ++readsOnInterfaceThread_;
                return;
            }
            ++readsElsewhere_;
            released_.wait();
        });
    }
    ~HeldRead()
    {
        release();
        FileMetaState::shared().ties.setBeforeReading({});
    }

    void release()
    {
        if (!released_.valid() || released_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            release_.set_value();
    }
    int readsOnInterfaceThread() const { return readsOnInterfaceThread_; }
    int readsElsewhere() const { return readsElsewhere_; }

private:
    std::promise<void> release_;
    std::shared_future<void> released_;
    std::atomic<int> readsOnInterfaceThread_ {0};
    std::atomic<int> readsElsewhere_ {0};
};

class DocumentTiesTest : public MetadataTest {
protected:
    // A library document tagged through the program, its backup written.
    static QString taggedDocument(const QString &name, const QString &document)
    {
        const QString path = file(name);
        FileMetaBackup::fileIsDocument(path, document);
        EXPECT_FALSE(FileMeta::setUserTags({QStringLiteral("kept-tag")}, path)) << "the tags were not written";
        FileMetaBackup::flushBackups();
        return path;
    }

    // The process ends: nothing of the ties is read at the next start.
    static void stop()
    {
        FileMetaBackup::flushBackups();
        FileMetaBackup::shutDownBackupThread();
    }
};

// What the interface thread does first at a start, with the journal's read
// held meanwhile: it never waits for the read, and the restore it asks for
// is done once the read ends.
struct FirstUse {
    const char *name;
    // Given the document's file and the document, does its first use and
    // returns the file whose tags an editor's save lost.
    std::function<QString(const QString &, const QString &)> use;
};

TEST_F(DocumentTiesTest, TheInterfaceThreadNeverReadsTheJournalAndItsRestoresFollowTheRead)
{
    const QList<FirstUse> uses {
        {"a tag read of a document an editor saved",
            [](const QString &path, const QString &) {
                replaceWithoutAttributes(path);
                EXPECT_TRUE(FileMeta::getUserTags(path).isEmpty());
                return path;
            }},
        {"the library's opening, then a tag read of a document an editor saved",
            [](const QString &path, const QString &) {
                FileMetaBackup::libraryOpening(kStore);
                replaceWithoutAttributes(path);
                EXPECT_TRUE(FileMeta::getUserTags(path).isEmpty());
                return path;
            }},
        {"a rename by the program, then a tag read of the renamed file an editor saved",
            [](const QString &path, const QString &) {
                const QString renamed = QFileInfo(path).absolutePath() + QStringLiteral("/Renamed at the start.pdf");
                EXPECT_TRUE(QFile::rename(path, renamed));
                FileMetaBackup::fileRenamed(path, renamed);
                replaceWithoutAttributes(renamed);
                EXPECT_TRUE(FileMeta::getUserTags(renamed).isEmpty());
                return renamed;
            }},
    };
    int index = 0;
    for (const FirstUse &use : uses) {
        SCOPED_TRACE(use.name);
        const QString document = QStringLiteral("x-coredata://%1/DBFileInfo/p%2").arg(kStore).arg(++index);
        const QString path = taggedDocument(QStringLiteral("read %1.pdf").arg(index), document);
        stop();
        HeldRead read;
        const QString saved = use.use(path, document);
        EXPECT_TRUE(FileMeta::getUserTagsNoRestore(saved).isEmpty()) << "restored before the ties were read";
        read.release();
        libraryfixture::waitForDocumentTies();
        EXPECT_EQ(read.readsOnInterfaceThread(), 0);
        EXPECT_EQ(read.readsElsewhere(), 1);
        EXPECT_EQ(FileMeta::getUserTagsNoRestore(saved), QStringList {QStringLiteral("kept-tag")});
        EXPECT_EQ(FileMetaState::shared().ties.documentOf(saved), document);
        stop();
    }
}

// The paths a document's file had, as the ties tell them: through restarts
// and a library's opening, but not those another document holds now, and
// none once the document left.
struct EarlierNames {
    const char *name;
    // Renames the document's file (given its path and the document), as the
    // program or a watched folder does, adds the library's other documents
    // it made and returns the paths expected.
    std::function<QStringList(const QString &, const QString &, QList<FileMetaBackup::LibraryDocument> &)> rename;
};

QString renamedFile(const QString &path, const QString &name)
{
    const QString renamed = QFileInfo(path).absolutePath() + u'/' + name;
    EXPECT_TRUE(QFile::rename(path, renamed));
    return renamed;
}

TEST_F(DocumentTiesTest, ADocumentsEarlierPathsAreKnownUntilItLeaves)
{
    const QList<EarlierNames> cases {
        {"renamed twice by the program",
            [](const QString &path, const QString &, QList<FileMetaBackup::LibraryDocument> &) {
                const QString second = renamedFile(path, QStringLiteral("Memo v2.pdf"));
                FileMetaBackup::fileRenamed(path, second);
                const QString third = renamedFile(second, QStringLiteral("Memo final.pdf"));
                FileMetaBackup::fileRenamed(second, third);
                return QStringList {third, path, second};
            }},
        {"renamed in a watched folder",
            [](const QString &path, const QString &document, QList<FileMetaBackup::LibraryDocument> &) {
                const QString renamed = renamedFile(path, QStringLiteral("Minutes March.pdf"));
                FileMetaBackup::fileIsDocument(renamed, document);
                FileMetaBackup::fileRenamed(path, renamed);
                return QStringList {renamed, path};
            }},
        {"renamed, and another document made at its earlier path",
            [](const QString &path, const QString &, QList<FileMetaBackup::LibraryDocument> &others) {
                const QString renamed = renamedFile(path, QStringLiteral("Offer signed.pdf"));
                FileMetaBackup::fileRenamed(path, renamed);
                QFile another(path);
                EXPECT_TRUE(another.open(QIODevice::WriteOnly));
                another.write("another document");
                another.close();
                others.append({path, QStringLiteral("x-coredata://%1/DBFileInfo/p900").arg(kStore)});
                FileMetaBackup::fileIsDocument(path, others.back().document);
                return QStringList {renamed};
            }},
    };
    int index = 0;
    for (const EarlierNames &row : cases) {
        SCOPED_TRACE(row.name);
        const QString document = QStringLiteral("x-coredata://%1/DBFileInfo/p%2").arg(kStore).arg(++index);
        const QString path = taggedDocument(QStringLiteral("names %1/Named.pdf").arg(index), document);
        QList<FileMetaBackup::LibraryDocument> library;
        const QStringList expected = row.rename(path, document, library);
        const auto known = [&document] {
            QStringList paths = FileMetaBackup::pathsOfDocument(document);
            std::sort(paths.begin() + std::min<qsizetype>(1, paths.size()), paths.end());
            return paths.join(u'\n').toStdString();
        };
        QStringList expectedSorted = expected;
        std::sort(expectedSorted.begin() + 1, expectedSorted.end());
        const std::string sorted = expectedSorted.join(u'\n').toStdString();
        EXPECT_EQ(known(), sorted);
        stop();
        libraryfixture::waitForDocumentTies();
        EXPECT_EQ(known(), sorted) << "after a restart";
        FileMetaBackup::libraryOpening(kStore);
        library.append({expected.first(), document});
        FileMetaBackup::libraryOpened(library);
        EXPECT_EQ(known(), sorted) << "after the library's opening";
        FileMetaBackup::documentsLeft({document});
        EXPECT_EQ(known(), std::string());
        stop();
        libraryfixture::waitForDocumentTies();
    }
}

} // namespace
