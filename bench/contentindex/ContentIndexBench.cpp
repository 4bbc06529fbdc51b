// Indexing a corpus made here (text, HTML, one-page and five-page PDFs,
// word-processing files) through the helper processes, against the same
// corpus indexed by recollindex from a private configuration in the same
// run; then query latency of paperloft2-search against recollq, both paying
// a process start. Usage: bench_contentindex [DOCUMENTS]
#include "DocumentFixtures.h"

#include "contentindex/QWIndexManager.h"
#include "database/DataBaseEngine.h"
#include "database/QWCoreDataAction.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "support/SupportSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

// The kind names are indexed by position: kKindOfSlot and the switch in documentBytes use these
// indices, and each name also goes into every document's head as "kind<name>", which the per-kind
// hit count searches for; "pdfpages" is still written with a .pdf extension.
const char *const kKinds[] = {"txt", "html", "pdf", "pdfpages", "docx"};
// Of every ten documents: four texts, two HTML pages, one PDF of one page,
// one of five pages and two word-processing files.
const int kKindOfSlot[] = {0, 0, 0, 0, 1, 1, 2, 3, 4, 4};

const char *const kVocabulary[] = {"library", "document", "archive", "quick", "brown", "fox", "jumps", "over", "lazy",
    "dog", "annual", "report", "budget", "invoice", "meeting", "project", "summary", "contract", "research", "paper",
    "letter", "travel", "receipt", "manual", "schedule", "history", "science", "garden", "kitchen", "music"};

// Gives the same words for the same document and count on every run, so both indexers always see
// one corpus: the seed is spread by a multiplicative hash and stepped by a linear congruential
// generator whose upper bits pick the word. For document 0 the state becomes 1015568748, which
// shifted right by 16 is 15496; 15496 % 30 = 16 picks "summary".
QString wordsFor(int document, int count)
{
    QStringList words;
    quint32 state = quint32(document) * 2654435761u + 1;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        words << QString::fromLatin1(kVocabulary[(state >> 16) % std::size(kVocabulary)]);
    }
    return words.join(u' ');
}

// Every kind starts with the same head, so "unique<n>" finds exactly one document and "quick
// brown" is a phrase in all of them. Plain text and HTML carry 400 words, word-processing files a
// head paragraph and 400 words, and PDFs 60 words a page.
QByteArray documentBytes(int kind, int document)
{
    const QString head = QStringLiteral("kind%1 unique%2 quick brown fox ").arg(kKinds[kind]).arg(document);
    switch (kind) {
    case 0:
        return (head + wordsFor(document, 400)).toUtf8();
    case 1:
        return documentfixtures::html(QStringLiteral("Page %1").arg(document), head + wordsFor(document, 400));
    case 2:
        return documentfixtures::pdf({head + wordsFor(document, 60)});
    case 3: {
        QStringList pages {head + wordsFor(document, 60)};
        // The four later pages are seeded from document * 7 + page so their words differ from the
        // first page and from each other.
        for (int page = 1; page < 5; ++page)
            pages << wordsFor(document * 7 + page, 60);
        return documentfixtures::pdf(pages);
    }
    default:
        return documentfixtures::docx({head, wordsFor(document, 400)});
    }
}

// Document 1234 falls in slot 4, so it is HTML and is written as f4/doc1234.html; folders hold 250
// documents each.
QStringList makeCorpus(const QString &folder, int count)
{
    QStringList paths;
    for (int document = 0; document < count; ++document) {
        const int kind = kKindOfSlot[document % 10];
        const QString subfolder = QStringLiteral("%1/f%2").arg(folder).arg(document / 250);
        QDir().mkpath(subfolder);
        const QString extension = QString::fromLatin1(kind == 3 ? "pdf" : kKinds[kind]);
        const QString path = QStringLiteral("%1/doc%2.%3").arg(subfolder).arg(document).arg(extension);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(documentBytes(kind, document));
        paths << path;
    }
    return paths;
}

// The field includes its colon, as in "VmRSS:"; the figure after it is in kB, and -1 comes back
// when no line starts with the field.
qint64 statusKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').front().toLongLong();
    }
    return -1;
}

// The machine's load averages over 1, 5 and 15 minutes: a figure means
// little without the load it was taken at.
QByteArray loadAverage()
{
    QFile loads(QStringLiteral("/proc/loadavg"));
    if (!loads.open(QIODevice::ReadOnly))
        return "unknown";
    // The first three space-separated fields of the file are the three load averages.
    return loads.readAll().split(' ').mid(0, 3).join(' ');
}

// Writing "5" to clear_refs makes Linux reset the peak resident size (VmHWM), so the peak read
// after indexing covers indexing alone and not building the corpus.
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Polls with no time limit, running both the platform's main dispatch queue and Qt events each
// turn so that work handed back to the main thread can finish, with a 2 ms sleep so the loop does
// not spin.
void pumpUntil(const std::function<bool()> &done)
{
    while (!done()) {
        platform::dispatch::drainMainQueue();
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
}

// The documents are recorded as files of a watched folder, so nothing is
// copied; all of them wait to be indexed.
void recordDocuments(const QStringList &paths)
{
    // Records go in batches of 500, each written to disk before the next is built.
    for (qsizetype start = 0; start < paths.size(); start += 500) {
        QList<ImportRecord> records;
        for (const QString &path : paths.mid(start, 500)) {
            records.append({{QStringLiteral("Path"), path}, {QStringLiteral("Original"), path},
                {QStringLiteral("IsIndex"), true}});
        }
        std::vector<platform::objectstore::ObjectID> newTags;
        DataBaseEngine::dataBaseEngine().insertRecords(records, nullptr, nullptr, newTags);
        DataBaseEngine::dataBaseEngine().writeToDiskAndWait();
    }
}

// lines counts newlines on standard output, which the search tools print one per hit, so it serves
// as the hit count.
struct ProcessRun {
    double milliseconds = 0;
    int lines = 0;
    bool ok = false;
};

ProcessRun runProcess(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    // Waits without a timeout; ok needs a normal exit with code 0, and standard error is shown
    // only when a run fails.
    const bool finished = process.waitForFinished(-1);
    ProcessRun run;
    run.milliseconds = clock.nsecsElapsed() / 1e6;
    run.ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    run.lines = int(process.readAllStandardOutput().count('\n'));
    if (!run.ok)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
    return run;
}

// The best of five runs, which is what a warm process start costs.
ProcessRun bestOfFive(const QString &program, const QStringList &arguments)
{
    ProcessRun best;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const ProcessRun run = runProcess(program, arguments);
        // The fastest run is kept whole, so the hit count printed is the one from that run.
        if (attempt == 0 || run.milliseconds < best.milliseconds)
            best = run;
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    // A given count is raised to at least 10; with none, 5000 documents are made.
    const int count = argc > 1 ? std::max(10, atoi(argv[1])) : 5000;
    QTemporaryDir root;
    // Set before the application object exists, so every settings and data path resolves inside
    // the temporary folder and is removed with it.
    for (const char *variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, QFile::encodeName(root.path() + QLatin1Char('/') + QLatin1String(variable)));
    QCoreApplication app(argc, argv);

    const QString corpus = root.path() + QStringLiteral("/corpus");
    const QStringList paths = makeCorpus(corpus, count);
    std::printf("corpus: %d documents in %s\n", count, qPrintable(corpus));

    const QString library = root.path() + QStringLiteral("/library");
    QDir().mkpath(library);
    SupportSettings::setLibraryPath(library);
    if (!DataBaseEngine::dataBaseEngine().initDataBase())
        return 1;
    recordDocuments(paths);

    resetPeakMemory();
    const qint64 before = statusKilobytes("VmRSS:");
    const QByteArray oursLoad = loadAverage();
    QElapsedTimer clock;
    clock.start();
    // The clock covers both the start of indexing and the wait for every pending document to get a
    // result.
    QWIndexManager::indexManager().buildNeedIndexItem();
    // Until the last result is written, not until the worker idles out.
    pumpUntil([] {
        // Done when no DBDocumentIndex entry still has an skDocumentID of -1.
        return DataBaseEngine::dataBaseEngine()
                   .countByObject(QStringLiteral("DBDocumentIndex"),
                       platform::objectstore::Predicate::parse(QStringLiteral("skDocumentID == -1")))
                   .value
            == 0;
    });
    const double ours = clock.nsecsElapsed() / 1e9;
    const qint64 peak = statusKilobytes("VmHWM:");

    const QString configuration = root.path() + QStringLiteral("/recoll");
    QDir().mkpath(configuration);
    QFile conf(configuration + QStringLiteral("/recoll.conf"));
    conf.open(QIODevice::WriteOnly);
    // Recoll indexes the same corpus folder with little logging and with stemming languages left
    // empty.
    conf.write("topdirs = " + QFile::encodeName(corpus) + "\nloglevel = 1\nindexStemmingLanguages =\n");
    conf.close();
    const QByteArray recollLoad = loadAverage();
    const ProcessRun recoll
        = runProcess(QStringLiteral("recollindex"), {QStringLiteral("-c"), configuration, QStringLiteral("-z")});
    std::printf("\nindexing %d documents\n", count);
    std::printf("  paperloft  %8.2f s   memory before %lld kB, peak while indexing %lld kB   load at start %s\n", ours,
        before, peak, oursLoad.constData());
    std::printf("  recoll     %8.2f s%s   load at start %s\n", recoll.milliseconds / 1000,
        recoll.ok ? "" : "  (failed)", recollLoad.constData());
    // A ratio under 1.0 means paperloft indexed the corpus faster than recollindex.
    std::printf("  ratio      %8.2f (paperloft / recoll, goal at most 1.0)\n", ours / (recoll.milliseconds / 1000));

    const QString tool = QStringLiteral(PAPERLOFT_SEARCH_TOOL);
    const QStringList recollq {QStringLiteral("-c"), configuration, QStringLiteral("-b")};
    std::printf("\nindexed per kind (documents found by their kind word, of %d each)\n", count / 10);
    for (const char *kind : kKinds) {
        const QString word = QStringLiteral("kind%1").arg(QLatin1String(kind));
        // Both tools are started as processes for each kind, so the counts printed can be set side
        // by side directly.
        const int ourHits = runProcess(tool, {library, word}).lines;
        const int theirHits = runProcess(QStringLiteral("recollq"), recollq + QStringList {word}).lines;
        std::printf("  %-9s paperloft %5d   recoll %5d\n", kind, ourHits, theirHits);
    }

    std::printf("\nquery latency, best of five process runs (ms)\n");
    // The queries cover a common word, one unique document, two phrases and two prefix searches.
    const QStringList queries {QStringLiteral("fox"), QStringLiteral("unique4242"), QStringLiteral("\"quick brown\""),
        QStringLiteral("\"annual report\""), QStringLiteral("res*"), QStringLiteral("uniq*")};
    for (const QString &query : queries) {
        const ProcessRun ourRun = bestOfFive(tool, {library, query});
        const ProcessRun theirRun = bestOfFive(QStringLiteral("recollq"), recollq + QStringList {query});
        std::printf("  %-18s paperloft %7.1f (%5d hits)   recoll %7.1f (%5d hits)\n", qPrintable(query),
            ourRun.milliseconds, ourRun.lines, theirRun.milliseconds, theirRun.lines);
    }
    // The index manager is reset before the main queue is drained and the engine is reset, so work
    // it has left on the main queue runs while the engine still exists.
    QWIndexManager::resetForTesting();
    platform::dispatch::drainMainQueue();
    DataBaseEngine::resetForTesting();
    QWCoreDataAction::cleanUp();
    return 0;
}
