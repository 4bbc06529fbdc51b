// Merging two tags carried by 10,000 documents with real files (2 to 5 tags
// each): the merge from the side bar until the last file carries its tags,
// against bare extended-attribute writes of the same lists to the same files
// in the same run; the main thread's longest step while the merge runs, how
// soon a Cancel of a rewrite of every file is answered, the resident memory
// the merge adds, and a check that every file then equals the database.
#include "common/BenchLoad.h"
#include "common/BenchMemory.h"
#include "common/BenchTiming.h"

#include "database/DBHelper.h"
#include "database/DataBaseEngine.h"
#include "database/DocumentEdits.h"
#include "metadata/FileMeta.h"
#include "metadata/FileMetaBackup.h"
#include "platform/foundation/Dispatch.h"
#include "platform/xattr/ExtendedAttributes.h"
#include "sidebar/SubSideBarDataSource.h"
#include "sidebar/TagFilesProgressSheet.h"
#include "support/SupportSettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

using namespace platform::objectstore;

namespace {

constexpr int kDocuments = 10000;
constexpr int kTags = 12;

// Documents with files in the library, each tagged with 2 to 5 of the tags;
// the first two tags, to be merged, are on most of them.
void generate(const QString &libraryFolder)
{
    auto &engine = DataBaseEngine::dataBaseEngine();
    auto &context = *engine.context();
    std::vector<std::shared_ptr<DBTag>> tags;
    for (int tag = 0; tag < kTags; ++tag)
        tags.push_back(engine.createTagByContext(QStringLiteral("tag %1").arg(tag)));
    QDir().mkpath(libraryFolder + QStringLiteral("/Files"));
    QRandomGenerator random(7);
    for (int index = 0; index < kDocuments; ++index) {
        const QString relative = QStringLiteral("/Files/doc-%1.pdf").arg(index);
        QFile file(libraryFolder + relative);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write a document file");
        file.write("%PDF-1.1\n");
        auto document = recordCast<DBFileInfo>(context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        document->setTitle(QStringLiteral("doc %1").arg(index));
        document->setPath(relative);
        const int count = 2 + int(random.bounded(4));
        document->addTagsObject(tags[size_t(index % 2)].get());
        for (int each = 1; each < count; ++each)
            document->addTagsObject(tags[size_t(2 + random.bounded(kTags - 2))].get());
        if (index % 3 == 0)
            document->addTagsObject(tags[size_t(1 - index % 2)].get());
    }
    if (!context.save())
        qFatal("cannot save the library");
}

// The merged tags' documents with their tags as the database holds them.
std::vector<FileTags> affectedLists(const std::vector<ObjectID> &documents)
{
    std::vector<FileTags> lists;
    auto &context = *DataBaseEngine::dataBaseEngine().context();
    for (const ObjectID &id : documents) {
        auto document = recordCast<DBFileInfo>(context.existingObjectWithID(id));
        if (auto tags = DBHelper::fileTagsOf(document.get()))
            lists.push_back(*tags);
    }
    return lists;
}

int filesDifferingFromTheDatabase(const std::vector<FileTags> &lists)
{
    int differing = 0;
    for (const FileTags &expected : lists) {
        QStringList stored = FileMeta::getUserTagsNoRestore(expected.path);
        QStringList wanted = expected.names;
        stored.sort();
        wanted.sort();
        differing += stored != wanted;
    }
    return differing;
}

// Runs the event loop until `done`; the longest the main thread went
// between two turns of its loop meanwhile, in milliseconds.
double longestStepUntil(const std::function<bool()> &done)
{
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    double longest = 0;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTurn.nsecsElapsed()) / 1e6);
        sinceTurn.restart();
    });
    turns.start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return longest;
}

// A rewrite of every file, cancelled once under way: the milliseconds from
// the Cancel until the writer has stopped.
double cancelAnsweredAfter(DocumentEdits &edits, const std::vector<ObjectID> &documents)
{
    const std::shared_ptr<FileTagBatch> batch = edits.rewriteFileTags(documents);
    while (batch->done() < 100)
        QThread::msleep(1);
    return millisecondsOf([&] {
        batch->cancel();
        edits.waitForFileWrites();
    });
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home(QDir::currentPath() + QStringLiteral("/merge-bench-XXXXXX"));
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    QApplication app(argc, argv);
    const QString libraryFolder = home.path() + QStringLiteral("/Library");
    QDir().mkpath(libraryFolder);
    SupportSettings::setLibraryPath(libraryFolder);
    QString error;
    if (!DataBaseEngine::dataBaseEngine().initDataBase(&error))
        qFatal("cannot open the library: %s", qPrintable(error));
    const QString probe = libraryFolder + QStringLiteral("/probe");
    QFile(probe).open(QIODevice::WriteOnly);
    if (platform::xattr::set(probe, QStringLiteral("probe"), "1") != 0) {
        std::printf("the library's file system keeps no user attributes; nothing measured\n");
        return 0;
    }
    generate(libraryFolder);
    platform::dispatch::drainMainQueue();

    DocumentEdits edits;
    SubSideBarDataSource sideBar;
    std::shared_ptr<FileTagBatch> rewrite;
    sideBar.setFileTagsRewriter([&edits, &rewrite](const std::vector<ObjectID> &documents) {
        return rewrite = edits.rewriteFileTags(documents);
    });
    sideBar.initData();
    while (!sideBar.isDataLoaded())
        QCoreApplication::processEvents();
    sideBar.switchByNodeType(QWNodeTypeTags);
    QStringList uris;
    std::vector<ObjectID> documents;
    for (const QWNodePtr &row : sideBar.tagsRoot()->children()) {
        const auto tag = row->dataRecord<DBTag>();
        if (tag && (tag->name() == QLatin1String("tag 0") || tag->name() == QLatin1String("tag 1"))) {
            uris.append(tag->objectID().uriRepresentation().toString());
            for (const DBFileInfo *document : tag->fileInfos())
                documents.push_back(document->objectID());
        }
    }
    std::sort(documents.begin(), documents.end(),
        [](const ObjectID &a, const ObjectID &b) { return a.primaryKey < b.primaryKey; });
    documents.erase(std::unique(documents.begin(), documents.end()), documents.end());

    // The program has shown its window before a merge: the style and the
    // fonts a first widget loads are not the merge's.
    TagFilesProgressSheet(std::make_shared<FileTagBatch>()).grab();

    const QString loadBefore = loadAverage();
    const qint64 residentBefore = residentKilobytes();
    double call = 0;
    double longestStep = 0;
    const double merge = millisecondsOf([&] {
        call = millisecondsOf([&] { sideBar.mergeTags(uris, QStringLiteral("merged")); });
        longestStep = std::max(call, longestStepUntil([&] { return rewrite && rewrite->finished(); }));
    });
    const qint64 residentAfter = residentKilobytes();
    const double cancel = cancelAnsweredAfter(edits, documents);
    const std::vector<FileTags> lists = affectedLists(documents);
    const int differing = filesDifferingFromTheDatabase(lists);

    const double bare = millisecondsOf([&] {
        for (const FileTags &list : lists)
            platform::xattr::set(list.path, QStringLiteral("bench.tags"), list.names.join(u',').toUtf8());
    });
    const QString loadAfter = loadAverage();
    std::printf("merge of 2 tags on %zu of %d documents: %.0f ms to the last file (longest main-thread step "
                "%.1f ms, the merge's call %.1f ms), bare setxattr of the same lists %.0f ms: %.2fx; cancel answered "
                "in %.1f ms; resident "
                "+%lld kB; files differing from the database: %d; load average %s before, %s after\n",
        lists.size(), kDocuments, merge, longestStep, call, bare, merge / bare, cancel,
        qlonglong(residentAfter - residentBefore), differing, qPrintable(loadBefore), qPrintable(loadAfter));
    DataBaseEngine::closeSharedEngine();
    // The backups of the tagged files are spaced out over minutes; they stop
    // here, before the files and their folder are removed.
    FileMetaBackup::shutDownBackupThread();
    return differing == 0 ? 0 : 1;
}
