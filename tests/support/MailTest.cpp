/*
 * Runs SendMailClient against fake mail programs put first on PATH; each fake writes its
 * arguments, NUL-separated, to a record file under HOME. The tests check that subject, body,
 * address and attachments reach xdg-email, Thunderbird and Evolution as whole values that no shell
 * or compose syntax can split or extend. They also check that failures are reported and that the
 * mail-client setting, together with QWQueryMailClient's found applications, decides which program
 * runs. parseComposeText reads Thunderbird's compose text back so its fields can be compared.
 */
#include "support/QWQueryMailClient.h"
#include "support/SendMailClient.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "support/SupportSettings.h"
#include "testsupport/FakeOpener.h"
#include "testsupport/ProgramLog.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QDirIterator>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Shell and compose-text syntax in one line: if any part were interpreted, a pwned file would
// appear, the folder x would vanish or an extra to field would show up.
const QString kHostileLine = "Report; rm -rf x $(touch pwned) `touch pwned2` 'single' \"double\", comma=1,to='b@c'";
const QString kHostileBody = kHostileLine + "\nsecond line; $(touch pwned3)";

// Puts fake mail programs first on PATH; each records its arguments.
class MailTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Clearing defaults and the found-applications cache keeps any setting or lookup from an
        // earlier test from choosing the program.
        platform::UserDefaults::resetStandardUserDefaults();
        QWQueryMailClient::clearFoundApplications();
        savedPath = qgetenv("PATH");
        // The folder x is the target of rm -rf x in the hostile text; expectNothingInjected checks
        // that it still exists.
        QDir().mkpath(home + "/x");
        QDir().mkpath(fakeFolder);
        for (const char *program : {"xdg-email", "thunderbird", "evolution"})
            installFakeProgram(program);
        // Prepending puts the fakes ahead of any real mail program; TearDown puts the saved PATH
        // back.
        qputenv("PATH", QFile::encodeName(fakeFolder) + ":" + savedPath);
        testsupport::installMailHandler();
        // The attachment name carries the same shell syntax, so it too must arrive as one
        // argument.
        attachment = testsupport::writeFile("docs/we ird; rm -rf x $(touch pwned) 'q' \"dq\", c=1.pdf", "%PDF");
    }

    void TearDown() override
    {
        qputenv("PATH", savedPath);
        // Clearing again keeps found applications set by one test out of the next.
        QWQueryMailClient::clearFoundApplications();
    }

    void installFakeProgram(const QString &name)
    {
        const QString record = home + "/" + name + ".args";
        // The script writes to a .tmp file and renames it when done, so recordedArguments, which
        // waits only for the record to exist, never reads a half-written list. Each argument ends
        // in a NUL, which no program argument can contain.
        const QString script = "#!/bin/sh\n: > '" + record + ".tmp'\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> '"
            + record + ".tmp'; done\nmv '" + record + ".tmp' '" + record + "'\n";
        QFile file(fakeFolder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script.toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The arguments the fake program `name` was started with.
    QStringList recordedArguments(const QString &name)
    {
        QFile record(home + "/" + name + ".args");
        // Polls for up to 30 seconds (1500 tries of 20 ms) for the record to appear; if it never
        // appears, the open fails and the list is empty.
        for (int attempt = 0; attempt < 1500 && !record.exists(); ++attempt)
            QThread::msleep(20);
        if (!record.open(QIODevice::ReadOnly))
            return {};
        QStringList arguments;
        for (const QByteArray &argument : record.readAll().split('\0'))
            arguments.append(QString::fromUtf8(argument));
        // Every argument ends in a NUL, so splitting leaves one empty piece at the end, and this
        // drops it.
        arguments.removeLast();
        // Removing the record makes the next call wait for a new run instead of reading this one
        // again.
        record.remove();
        return arguments;
    }

    void expectNothingInjected()
    {
        // Each hostile text runs rm -rf x and touches pwned files; any shell that read them would
        // leave a trace here.
        EXPECT_TRUE(QFileInfo(home + "/x").isDir());
        QDirIterator files(home, {"pwned*"}, QDir::Files, QDirIterator::Subdirectories);
        EXPECT_FALSE(files.hasNext()) << files.next().toStdString();
    }

    MailMessage hostileMessage() const
    {
        return {{"Subject", kHostileLine}, {"Content", kHostileBody}, {"Address", "a@b.com"},
            {"Files", QStringList {attachment}}};
    }

    QString home = testsupport::homePath();
    QString fakeFolder = home + "/fakebin";
    QString attachment;
    QByteArray savedPath;
};

// Thunderbird's reading of "key=value,..." with quoted values.
QMap<QString, QString> parseComposeText(const QString &text)
{
    QStringList pairs {QString()};
    QChar quote;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar c = text.at(index);
        const QChar next = index + 1 < text.size() ? text.at(index + 1) : QChar();
        const QChar previous = index > 0 ? text.at(index - 1) : QChar();
        // A quote opens only right after = and closes only before a comma or the end. Quotes
        // inside a value, such as 'single' and to='b@c' in kHostileLine, therefore stay part of
        // it, and commas split pairs only outside quotes.
        if (!quote.isNull() && c == quote && (next == u',' || next.isNull()))
            quote = QChar();
        else if ((c == u'\'' || c == u'"') && previous == u'=' && quote.isNull())
            quote = c;
        else if (c == u',' && quote.isNull()) {
            pairs.append(QString());
            continue;
        }
        // Quote characters are kept here and stripped below, once the pair is whole.
        pairs.last() += c;
    }
    QMap<QString, QString> fields;
    for (const QString &pair : pairs) {
        const QString key = pair.section(u'=', 0, 0);
        QString value = pair.section(u'=', 1);
        // A value wrapped in matching quotes is taken verbatim; any other value is
        // percent-decoded.
        if (value.size() >= 2 && (value.startsWith(u'\'') || value.startsWith(u'"')) && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        else
            value = QUrl::fromPercentEncoding(value.toUtf8());
        // A repeated key overwrites the earlier one, so an injected to field would change the to
        // value the test checks.
        fields.insert(key, value);
    }
    return fields;
}

TEST_F(MailTest, DefaultProgramGetsEveryValueAsOneArgument)
{
    ASSERT_TRUE(SendMailClient::sendMailByDefaultProgram(hostileMessage()));
    // Each value must arrive as its own argument, in this order, with the address last as a mailto
    // link.
    EXPECT_EQ(recordedArguments("xdg-email"),
        QStringList(
            {"--utf8", "--subject", kHostileLine, "--body", kHostileBody, "--attach", attachment, "mailto:a@b.com"}));
    expectNothingInjected();
}

TEST_F(MailTest, NoProgramForMailtoLinksIsAFailure)
{
    // Without these two files the test HOME has no program for mailto links.
    QFile::remove(home + "/.config/mimeapps.list");
    QFile::remove(home + "/.local/share/applications/mail.desktop");
    QWQueryMailClient::clearFoundApplications();
    EXPECT_FALSE(SendMailClient::sendMailByDefaultProgram(hostileMessage()));
    // Sending fails before anything starts, so the fake xdg-email leaves no record.
    EXPECT_FALSE(QFile::exists(home + "/xdg-email.args"));
}

TEST_F(MailTest, ThunderbirdComposeTextCannotBeGivenExtraFields)
{
    ASSERT_TRUE(SendMailClient::sendMailByThunderbird(hostileMessage()));
    const QStringList arguments = recordedArguments("thunderbird");
    // Everything after -compose must be one argument, or the compose text was split.
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_EQ(arguments.first(), "-compose");
    const QMap<QString, QString> fields = parseComposeText(arguments.last());
    // QMap sorts its keys, so this compares the exact set; a field smuggled in through the subject
    // or body would add a key.
    EXPECT_EQ(fields.keys(), QStringList({"attachment", "body", "subject", "to"}));
    EXPECT_EQ(fields.value("to"), "a@b.com");
    EXPECT_EQ(fields.value("subject"), kHostileLine);
    EXPECT_EQ(fields.value("body"), kHostileBody);
    EXPECT_EQ(QUrl(fields.value("attachment")).toLocalFile(), attachment);
    expectNothingInjected();
}

TEST_F(MailTest, EvolutionGetsOneMailtoLink)
{
    MailMessage message = hostileMessage();
    // The same file twice checks that each attachment gives its own attach item, duplicates
    // included.
    message.insert("Files", QStringList {attachment, attachment});
    ASSERT_TRUE(SendMailClient::sendMailByEvolution(message));
    const QStringList arguments = recordedArguments("evolution");
    ASSERT_EQ(arguments.size(), 1);
    // StrictMode makes the link invalid if any character was left unencoded.
    const QUrl link(arguments.first(), QUrl::StrictMode);
    ASSERT_TRUE(link.isValid());
    EXPECT_EQ(link.scheme(), "mailto");
    EXPECT_EQ(link.path(), "a@b.com");
    const QUrlQuery query(link);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), kHostileLine);
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), kHostileBody);
    EXPECT_EQ(query.allQueryItemValues("attach", QUrl::FullyDecoded), QStringList({attachment, attachment}));
    expectNothingInjected();
}

TEST_F(MailTest, ASubjectIsKeptOnOneLine)
{
    MailMessage message = hostileMessage();
    message.insert("Subject", "first\nBcc: someone@else");
    ASSERT_TRUE(SendMailClient::sendMailByDefaultProgram(message));
    // Index 2 follows --utf8 and --subject; the line break becomes a space, so no header line can
    // be added.
    EXPECT_EQ(recordedArguments("xdg-email").at(2), "first Bcc: someone@else");
}

TEST_F(MailTest, MissingAddressAsksTheUserForOne)
{
    ASSERT_TRUE(SendMailClient::sendMailByDefaultProgram({{"Subject", "s"}, {"Content", "c"}}));
    // The user reads the placeholder in the recipient's field and overwrites it.
    const QString placeholder = platform::localized("please input address");
    EXPECT_EQ(placeholder, "Enter the recipient's address");
    // With no address, the percent-encoded placeholder becomes the mailto target.
    EXPECT_EQ(recordedArguments("xdg-email").last(), "mailto:" + QUrl::toPercentEncoding(placeholder));
}

TEST_F(MailTest, AttachmentNameWithALineBreakIsRefused)
{
    const QString file = testsupport::writeFile("docs/two\nlines.pdf", "%PDF");
    MailMessage message = hostileMessage();
    message.insert("Files", QStringList {file});
    // A line break in an attachment path is refused before any program starts, for xdg-email and
    // Thunderbird alike.
    EXPECT_FALSE(SendMailClient::sendMailByDefaultProgram(message));
    EXPECT_FALSE(SendMailClient::sendMailByThunderbird(message));
    EXPECT_FALSE(QFile::exists(home + "/xdg-email.args"));
    EXPECT_FALSE(QFile::exists(home + "/thunderbird.args"));
}

// The mail program says what it attaches on its standard error, which the
// log takes over in the program, and the program refuses a name it cannot
// hand over: neither the program's words nor the program's own line names the
// document (it may be one of the SafeBox) anywhere in HOME.
TEST_F(MailTest, NothingSaidOfTheAttachedDocumentsReachesTheLog)
{
    const struct {
        const char *name;
        QString document;
        bool started;
    } cases[] = {
        {"the program started with the document", "box/SecretPlan.pdf", true},
        {"a name the program cannot take", "box/Secret\nPlan.pdf", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString document = testsupport::writeFile(c.document, "%PDF");
        testsupport::ProgramLog log;
        const testsupport::FakeOpener mail(
            0, QStringLiteral("xdg-email"), testsupport::FakeOpener::Output::ArgumentsOnStandardError);
        ASSERT_EQ(SendMailClient::sendMailByDefaultProgram({{"Files", QStringList {document}}}), c.started);
        if (c.started) {
            // Only a started program has output to wait for; waiting lets its standard error reach
            // the log before the search.
            ASSERT_TRUE(QTest::qWaitFor([&mail] { return mail.ran(); }, 10000));
        }
        // Plan.pdf is the part both document names share, so it is found whether or not the line
        // break was kept.
        const auto found = log.finishAndSearch(QStringLiteral("Plan.pdf"), {document, mail.recordPath()});
        EXPECT_TRUE(found.logTookOwnLine) << "the log took nothing";
        EXPECT_TRUE(found.holding.isEmpty()) << found.holding.join(u'\n').toStdString();
        QFile::remove(document);
    }
}

TEST_F(MailTest, SendingFailsWhenTheProgramIsMissing)
{
    // HOME/x holds no programs, so none of the three mail programs can be found.
    qputenv("PATH", QFile::encodeName(home + "/x"));
    EXPECT_FALSE(SendMailClient::sendMailByDefaultProgram(hostileMessage()));
    EXPECT_FALSE(SendMailClient::sendMailByThunderbird(hostileMessage()));
    EXPECT_FALSE(SendMailClient::sendMailByEvolution(hostileMessage()));
}

struct ClientChoice {
    const char *setting;
    bool found;
    const char *expectedProgram; // empty: nothing is started
};

class MailChoiceTest : public MailTest, public testing::WithParamInterface<ClientChoice> { };

TEST_P(MailChoiceTest, SettingChoosesTheProgram)
{
    const ClientChoice &choice = GetParam();
    SupportSettings::setDefaultMailClient(choice.setting);
    if (choice.found)
        QWQueryMailClient::setFoundApplications(choice.setting, {"/usr/bin/somewhere"});
    const bool sent = SendMailClient::sendMail(hostileMessage());
    // An empty expectedProgram means that sending must fail.
    EXPECT_EQ(sent, QString(choice.expectedProgram).size() > 0);
    if (sent) {
        EXPECT_FALSE(recordedArguments(choice.expectedProgram).isEmpty());
    }
}

// No setting, xdg-email, or an application that was not found all fall back to xdg-email.
// Thunderbird and Evolution run only when found, and an unknown application that is found starts
// nothing, so sending fails.
INSTANTIATE_TEST_SUITE_P(Settings, MailChoiceTest,
    testing::Values(ClientChoice {"", false, "xdg-email"}, ClientChoice {"xdg-email", false, "xdg-email"},
        ClientChoice {"org.mozilla.thunderbird", false, "xdg-email"},
        ClientChoice {"org.mozilla.thunderbird", true, "thunderbird"},
        ClientChoice {"org.gnome.Evolution", true, "evolution"}, ClientChoice {"com.example.other", false, "xdg-email"},
        ClientChoice {"com.example.other", true, ""}));

TEST_F(MailTest, QueryFindsProgramsOnPathAndByDesktopEntry)
{
    // A desktop entry under HOME is a second way to find Evolution; Thunderbird has only its fake
    // on PATH and so exactly one entry.
    testsupport::writeFile(".local/share/applications/org.gnome.Evolution.desktop",
        "[Desktop Entry]\nType=Application\nName=Evolution\nExec=evolution %U\n");
    QWQueryMailClient query;
    query.startQuery("org.mozilla.thunderbird");
    query.startQuery("org.gnome.Evolution");
    // An identifier with neither a program nor a desktop entry gives an empty list.
    query.startQuery("com.example.absent");
    EXPECT_EQ(
        QWQueryMailClient::foundApplications("org.mozilla.thunderbird"), QStringList {fakeFolder + "/thunderbird"});
    const QStringList evolution = QWQueryMailClient::foundApplications("org.gnome.Evolution");
    EXPECT_TRUE(evolution.contains(fakeFolder + "/evolution"));
    EXPECT_TRUE(evolution.contains(home + "/.local/share/applications/org.gnome.Evolution.desktop"));
    EXPECT_TRUE(QWQueryMailClient::foundApplications("com.example.absent").isEmpty());
}

} // namespace
