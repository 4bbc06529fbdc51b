#include "ContentIndexFixture.h"
#include "DocumentFixtures.h"

#include "platform/foundation/Log.h"
#include "platform/helper/HelperClient.h"
#include "platform/searchindex/SearchIndex.h"

#include <QSet>

#include <csignal>
#include <mutex>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

QList<qint64> helperProcesses()
{
    return platform::helper::HelperClient::shared().processIds();
}

void signalHelpers(int signal)
{
    for (const qint64 pid : helperProcesses())
        ::kill(pid_t(pid), signal);
}

// Whether the thread `tid` of this process sleeps in poll, the only place
// the helper client waits for an answer.
bool waitsInPoll(pid_t tid)
{
    QFile syscall(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    if (!syscall.open(QIODevice::ReadOnly))
        return false;
    bool number = false;
    const long call = syscall.readAll().split(' ').value(0).toLong(&number);
#ifdef SYS_poll
    if (number && call == SYS_poll)
        return true;
#endif
    return number && call == SYS_ppoll;
}

// The helper process's texts, with three ways for a document to go wrong
// on its way: before the document named "victim" every running helper is
// killed, as a crash between documents would; the document named
// "vanishing" is deleted after it was queued, before it is read; and while
// the document named "stalled" is asked for, the helpers are stopped and
// then killed, as a crash in the middle of the document would.
class KillingTextSource : public IndexTextSource {
public:
    ExtractedText text(const QString &path, const std::atomic_bool *cancel) override
    {
        const QString name = QFileInfo(path).fileName();
        if (name.startsWith(QLatin1String("victim")))
            signalHelpers(SIGKILL);
        if (name.startsWith(QLatin1String("vanishing")))
            QFile::remove(path);
        if (name.startsWith(QLatin1String("stalled")))
            return textWhileHelpersDie(path, cancel);
        return helperTextSource()->text(path, cancel);
    }
    // One at a time, so that a kill meets no other document's request.
    int concurrency() const override { return 1; }

private:
    // The helpers cannot answer once stopped: they are killed only when the
    // request has been sent and this thread waits for the reply.
    ExtractedText textWhileHelpersDie(const QString &path, const std::atomic_bool *cancel)
    {
        signalHelpers(SIGSTOP);
        const pid_t asking = gettid();
        std::atomic_bool answered = false;
        std::thread killer([&answered, asking] {
            while (!waitsInPoll(asking) && !answered)
                QThread::msleep(1);
            signalHelpers(SIGKILL);
        });
        ExtractedText text = helperTextSource()->text(path, cancel);
        answered = true;
        killer.join();
        return text;
    }
};

class HelperIndexingTest : public ContentIndexTest {
protected:
    void SetUp() override
    {
        ContentIndexTest::SetUp();
        QWIndexManager::configureForTesting(std::make_shared<KillingTextSource>(), std::chrono::milliseconds(20));
    }

    QSet<QString> namesFound(const QString &query)
    {
        QSet<QString> names;
        const auto search = manager().indexRef()->search(query);
        std::vector<platform::searchindex::IndexMatch> matches;
        while (search && search->findMatches(100, std::chrono::milliseconds(300), matches)) { }
        for (const auto &match : matches)
            names.insert(QFileInfo(match.path).fileName());
        return names;
    }
};

QByteArray utf16WithMark(const QString &text)
{
    QByteArray bytes("\xff\xfe");
    for (const QChar c : text)
        bytes.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    return bytes;
}

struct HelperCase {
    const char *name;
    QByteArray content;
    const char *query; // null: only that it ends indexed or failed
    bool fails = false; // must end failed
};

const QByteArray kEntityBomb = R"(<?xml version="1.0"?>
<!DOCTYPE bomb [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">
<!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;"><!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;">
<!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;"><!ENTITY h "&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;">]>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r>
<w:t>&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;</w:t></w:r></w:p></w:body></w:document>)";

// A page tree that is its own kid, and a page whose stream's length is the
// stream itself.
QByteArray loopingPdf()
{
    return documentfixtures::pdfOfObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
            "<< /Length 4 0 R >>\nstream\nBT ET\nendstream"});
}

// An object stream that extends itself and claims to hold itself; the
// page tree's only kid is an object found nowhere but in it.
QByteArray selfContainedObjectStream()
{
    return documentfixtures::pdfOfObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [5 0 R] /Count 1 >>",
            "<< /Type /ObjStm /N 2 /First 8 /Extends 3 0 R /Length 24 >>\nstream\n3 0 5 12 3 0 R 3 0 R     \nendstream",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"});
}

TEST_F(HelperIndexingTest, ReadsRealDocumentsAndSurvivesHostileOnes)
{
    const QByteArray bombMember(64 * 1024 * 1024, '\0');
    const HelperCase cases[] = {
        {"letter.txt", "Grüße aus Köln", "koln"},
        {"latin1.txt", "caf\xe9 cr\xe8me", "café"},
        {"wide.txt", utf16WithMark(QStringLiteral("wide character text")), "\"wide character\""},
        {"two-pages.pdf",
            documentfixtures::pdf({QStringLiteral("first page alpha"), QStringLiteral("second page omega")}),
            "\"page omega\""},
        {"truncated.pdf", documentfixtures::pdf({QStringLiteral("cut short")}).left(150), nullptr},
        {"binary.txt",
            QByteArray("\x7f"
                       "ELF\x02\x01\x01\x00\xff\xfe\x00\x00",
                12)
                .repeated(1000),
            nullptr},
        {"report.docx", documentfixtures::docx({QStringLiteral("docx words")}), nullptr},
        {"bomb.docx", documentfixtures::zip({{QStringLiteral("word/document.xml"), bombMember}}), nullptr},
        {"entities.docx", documentfixtures::zip({{QStringLiteral("word/document.xml"), kEntityBomb}}), nullptr},
        {"looping.pdf", loopingPdf(), nullptr},
        {"objectStream.pdf", selfContainedObjectStream(), nullptr},
        {"deep.html", "<html><body>" + QByteArray("<div>").repeated(100000) + "deep", nullptr},
        {"deep.rtf", "{\\rtf1 " + QByteArray("{").repeated(100000) + "deep" + QByteArray("}").repeated(100000) + "}",
            nullptr},
        {"vanishing.txt", "vanishing words", nullptr, true},
        {"victim.txt", "victim words", nullptr},
        {"stalled.txt", "stalled words", nullptr, true},
        {"after.txt", "survivor words", "survivor"},
    };
    // Every document that may go wrong is followed by an ordinary one with a
    // word of its own, which must be found.
    std::vector<std::shared_ptr<DBFileInfo>> files;
    QList<QPair<QString, std::shared_ptr<DBFileInfo>>> followers;
    for (const HelperCase &c : cases) {
        files.push_back(addDocument(QString::fromUtf8(c.name), c.content));
        if (c.query)
            continue;
        const QString word = QStringLiteral("after") + QString::fromUtf8(c.name).remove(QLatin1Char('.')).toLower();
        followers.append({word, addDocument(word + QStringLiteral(".txt"), word.toUtf8())});
    }
    const QString huge = libraryFolder + QStringLiteral("/Documents/day/huge.txt");
    files.push_back(addDocument(QStringLiteral("huge.txt"), ""));
    ASSERT_TRUE(QFile::resize(huge, 1024LL * 1024 * 1024)); // sparse: a gigabyte of zeros

    indexWaitingDocuments();

    for (size_t i = 0; i < files.size(); ++i) {
        const qint64 state = stateOf(*files[i]);
        const char *name = i < std::size(cases) ? cases[i].name : "huge.txt";
        EXPECT_TRUE(state > 0 || state == -2) << name << " ended in state " << state;
        if (i < std::size(cases) && cases[i].fails) {
            EXPECT_EQ(state, -2) << name;
        }
        if (i < std::size(cases) && cases[i].query) {
            EXPECT_EQ(namesFound(QString::fromUtf8(cases[i].query)), QSet<QString> {QString::fromUtf8(name)}) << name;
        }
    }
    EXPECT_EQ(namesFound(QStringLiteral("first page")), QSet<QString> {QStringLiteral("two-pages.pdf")});
    for (const auto &[word, file] : followers) {
        EXPECT_GT(stateOf(*file), 0) << word.toStdString();
        EXPECT_EQ(namesFound(word), QSet<QString> {word + QStringLiteral(".txt")});
    }
}

// A text file with NULs is read with the NULs between its words; one that
// is binary data is refused, and the log names it.
TEST_F(HelperIndexingTest, TextWithNulsIsIndexedAndBinaryDataIsNamedInTheLog)
{
    std::mutex mutex;
    QStringList logged;
    platform::setLogSink([&](const QString &, int, const QString &text) {
        std::lock_guard lock(mutex);
        logged.append(text);
    });
    const auto separated = addDocument(QStringLiteral("separated.txt"), QByteArray("alpha\0beta\0gamma", 16));
    const auto machine = addDocument(QStringLiteral("machine.txt"),
        QByteArray("\x7f"
                   "ELF\x02\x01\x01\x00",
            8)
            .repeated(100));

    indexWaitingDocuments();
    platform::setLogSink({});

    EXPECT_GT(stateOf(*separated), 0);
    EXPECT_EQ(namesFound(QStringLiteral("beta")), QSet<QString> {QStringLiteral("separated.txt")});
    EXPECT_EQ(stateOf(*machine), -2);
    const auto naming = [&](const QString &name) {
        std::lock_guard lock(mutex);
        return logged.filter(name).size();
    };
    EXPECT_EQ(naming(QStringLiteral("machine.txt")), 1) << logged.join(u'\n').toStdString();
    EXPECT_EQ(naming(QStringLiteral("separated.txt")), 0);
}

} // namespace
