#include "ContentIndexFixture.h"
#include "DocumentFixtures.h"

#include "platform/helper/HelperClient.h"
#include "platform/searchindex/SearchIndex.h"

#include <QSet>

#include <csignal>

namespace {

// The helper process's texts; before the document named "victim" it kills
// every running helper, as a crash in the middle of the work would.
class KillingTextSource : public IndexTextSource {
public:
    ExtractedText text(const QString &path, const std::atomic_bool *cancel) override
    {
        if (path.contains(QLatin1String("victim"))) {
            for (const qint64 pid : platform::helper::HelperClient::shared().processIds())
                ::kill(pid_t(pid), SIGKILL);
        }
        return helperTextSource()->text(path, cancel);
    }
    // One at a time, so that the kill meets no other document's request.
    int concurrency() const override { return 1; }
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
};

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
        {"victim.txt", "victim words", nullptr},
        {"after.txt", "survivor words", "survivor"},
    };
    std::vector<std::shared_ptr<DBFileInfo>> files;
    for (const HelperCase &c : cases)
        files.push_back(addDocument(QString::fromUtf8(c.name), c.content));
    const QString huge = libraryFolder + QStringLiteral("/Documents/day/huge.txt");
    files.push_back(addDocument(QStringLiteral("huge.txt"), ""));
    ASSERT_TRUE(QFile::resize(huge, 1024LL * 1024 * 1024)); // sparse: a gigabyte of zeros

    indexWaitingDocuments();

    for (size_t i = 0; i < files.size(); ++i) {
        const qint64 state = stateOf(*files[i]);
        const char *name = i < std::size(cases) ? cases[i].name : "huge.txt";
        EXPECT_TRUE(state > 0 || state == -2) << name << " ended in state " << state;
        if (i < std::size(cases) && cases[i].query) {
            EXPECT_EQ(namesFound(QString::fromUtf8(cases[i].query)), QSet<QString> {QString::fromUtf8(name)}) << name;
        }
    }
    EXPECT_EQ(namesFound(QStringLiteral("first page")), QSet<QString> {QStringLiteral("two-pages.pdf")});
}

} // namespace
