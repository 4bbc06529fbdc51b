/*
 * Tests the Open With support: which programs a selection of documents offers, how a desktop
 * entry's Exec line becomes argument lists, and how a program is started for documents. The
 * fixture points the XDG data and config search paths at a folder under the test home. Small
 * helpers then write desktop entries, a default-applications list and documents into that home.
 * Each test writes its files first and only then asks openWithList, openWithRepresentatives,
 * commandsForFiles or openWithApplication for a result, so what is found depends only on what that
 * test wrote.
 */
#include "AppFixture.h"

#include "app/OpenWith.h"
#include "testsupport/FakeOpener.h"
#include "testsupport/ProgramLog.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cstdio>

namespace {

// Open With over desktop entries and a mime-apps list of the test's own
// XDG folders only.
class OpenWithTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // Kept so TearDown can put both search paths back for the tests that follow.
        saved_ = {qgetenv("XDG_DATA_DIRS"), qgetenv("XDG_CONFIG_DIRS")};
        // The system's file kinds, but none of its programs.
        const QString system = testsupport::homePath() + QStringLiteral("/system");
        QDir().mkpath(system);
        // The link lets file kinds still be detected through the system's MIME database, while no
        // system applications folder or mimeapps.list can be reached through these paths.
        QFile::link(QStringLiteral("/usr/share/mime"), system + QStringLiteral("/mime"));
        qputenv("XDG_DATA_DIRS", system.toUtf8());
        qputenv("XDG_CONFIG_DIRS", system.toUtf8());
    }
    void TearDown() override
    {
        // Restored before the base TearDown, the reverse of the order in SetUp.
        qputenv("XDG_DATA_DIRS", saved_.first);
        qputenv("XDG_CONFIG_DIRS", saved_.second);
        AppTest::TearDown();
    }

    // Writes one desktop entry under the home's applications folder and returns the path writeFile
    // gives back. An empty name or exec leaves that key out entirely, which is how tests make an
    // entry with no Exec line.
    static QString entry(
        const QString &id, const QString &name, const QString &types, const QString &exec = QStringLiteral("true %F"))
    {
        QByteArray text = "[Desktop Entry]\nType=Application\n";
        if (!name.isEmpty())
            text += "Name=" + name.toUtf8() + "\n";
        if (!exec.isEmpty())
            text += "Exec=" + exec.toUtf8() + "\n";
        text += "MimeType=" + types.toUtf8() + "\n";
        return testsupport::writeFile(QStringLiteral(".local/share/applications/") + id, text);
    }
    // Each line is one "type=entry id" pair under the Default Applications group.
    static void defaults(const QByteArray &lines)
    {
        testsupport::writeFile(QStringLiteral(".config/mimeapps.list"), "[Default Applications]\n" + lines);
    }
    static QString file(const QString &name, const QByteArray &content)
    {
        return testsupport::writeFile(QStringLiteral("docs/") + name, content);
    }
    // Flattens a list into the titles a user would see, with "None" last when the list asks to
    // show it, so an empty list and a list showing None compare differently.
    static QStringList titles(const OpenWithList &list)
    {
        QStringList out;
        for (const OpenWithEntry &each : list.entries)
            out.append(each.title);
        if (list.showsNone)
            out.append(QStringLiteral("None"));
        return out;
    }

    std::pair<QByteArray, QByteArray> saved_;
};

// Just enough of a PDF header and trailer for the file to be taken as application/pdf by its
// content as well as by its name.
const QByteArray kPdf = "%PDF-1.4\n%%EOF\n";

TEST_F(OpenWithTest, EntriesFollowTheSelection)
{
    entry(QStringLiteral("viewer.desktop"), QStringLiteral("Viewer"), QStringLiteral("application/pdf;"));
    entry(QStringLiteral("reader.desktop"), QStringLiteral("Reader"), QStringLiteral("application/pdf;text/plain;"));
    entry(QStringLiteral("editor.desktop"), QStringLiteral("Editor"), QStringLiteral("text/plain;"));
    // Same type as the viewer but no Exec line, so it must never be offered, and no case below
    // expects it.
    entry(QStringLiteral("broken.desktop"), QStringLiteral("Broken"), QStringLiteral("application/pdf;"), QString());
    defaults("application/pdf=viewer.desktop\ntext/plain=editor.desktop\n");
    const QString lower = file(QStringLiteral("a.pdf"), kPdf);
    const QString upper = file(QStringLiteral("b.PDF"), kPdf);
    const QString text = file(QStringLiteral("c.txt"), "plain words\n");
    // An unknown suffix and binary bytes, so none of the kinds the entries list is found for it.
    const QString unknown = file(QStringLiteral("d.nothing-opens-this"), QByteArray(64, '\x01'));
    struct Case {
        const char *name;
        QStringList paths;
        QStringList expected;
    };
    // Each case gives a selection and the titles expected, in order. The default is marked only
    // when every file has the kind it is set for. With several kinds, only entries that open all
    // of them remain. A single file of an unknown kind gives an empty list with no None, and so
    // does nothing else. Beside a known kind it drops out, so only the text programs are left. Two
    // unknown kinds, or an empty selection, give None.
    const std::vector<Case> cases {
        {"one pdf", {lower}, {"Viewer (default)", "Reader"}},
        {"pdf and PDF count as one kind", {lower, upper}, {"Viewer (default)", "Reader"}},
        {"pdf and txt: only what opens both, no default", {lower, text}, {"Reader"}},
        {"a file nothing opens", {unknown}, {}},
        {"beside a file nothing opens, the text's programs", {unknown, text}, {"Editor", "Reader"}},
        {"two kinds nothing opens", {unknown, file(QStringLiteral("e.nor-this"), QByteArray(64, '\x02'))}, {"None"}},
        {"nothing selected", {}, {"None"}},
    };
    // SCOPED_TRACE puts the case name on any failure inside the loop body.
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(titles(openWithList(each.paths)), each.expected);
    }
}

TEST_F(OpenWithTest, ALargeSelectionIsReadThroughOneFileOfEachKind)
{
    struct Case {
        const char *name;
        QStringList selection;
        QStringList expected;
    };
    const std::vector<Case> cases {
        {"one kind: the last file", {"/a.pdf", "/b.PDF", "/c.pdf"}, {"/c.pdf"}},
        {"kinds: the first of each", {"/a.pdf", "/b.txt", "/c.PDF", "/d.txt"}, {"/a.pdf", "/b.txt"}},
        {"one file", {"/a.pdf"}, {"/a.pdf"}},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        QList<qsizetype> pathsRead;
        // The first callback gives the suffix that tells kinds apart and the second a full path.
        // pathsRead records each index whose path was asked for. In the second case the suffixes
        // pdf, txt, PDF and txt make two kinds, because pdf and PDF count as one, so the first
        // file of each comes back: /a.pdf and /b.txt.
        const QStringList representatives = openWithRepresentatives(
            each.selection.size(), [&](qsizetype i) { return QFileInfo(each.selection.at(i)).suffix(); },
            [&](qsizetype i) {
                pathsRead.append(i);
                return each.selection.at(i);
            });
        EXPECT_EQ(representatives, each.expected);
        // At most one path more than the number of representatives may be read, so a large
        // selection is not read file by file; for the two-kind case that is three reads at most.
        EXPECT_LE(pathsRead.size(), each.expected.size() + 1);
    }
}

TEST_F(OpenWithTest, ClashingNamesAreToldApartByTheirIdentifiers)
{
    entry(QStringLiteral("viewer.desktop"), QStringLiteral("Viewer"), QStringLiteral("application/pdf;"));
    entry(QStringLiteral("viewer-next.desktop"), QStringLiteral("Viewer"), QStringLiteral("application/pdf;"));
    defaults("application/pdf=viewer.desktop\n");
    const OpenWithList list = openWithList({file(QStringLiteral("a.pdf"), kPdf)});
    // When two entries share a Name, each title gets its entry id in parentheses, after any
    // "(default)" mark.
    EXPECT_EQ(titles(list), (QStringList {"Viewer (default) (viewer.desktop)", "Viewer (viewer-next.desktop)"}));
    // The default entry is set apart from the rest by a separator.
    EXPECT_TRUE(list.separatorAfterDefault);
}

TEST_F(OpenWithTest, CommandLinesExpandFieldCodesIntoWholeArguments)
{
    struct Case {
        const char *name;
        QString exec;
        QStringList files;
        std::optional<QList<QStringList>> expected;
    };
    const QString a = QStringLiteral("/docs/a b.pdf");
    const QString b = QStringLiteral("/docs/-b.pdf");
    // %F puts every file into one command, and %f starts one command per file. %U gives file URLs
    // with the space percent-encoded. %% is a literal percent, %i drops out on an entry with no
    // icon, and %c becomes the entry's name. A file whose name starts with a dash stays an
    // ordinary argument. An unclosed quote gives no commands at all.
    const std::vector<Case> cases {
        {"list of files", QStringLiteral("app --open %F"), {a, b}, QList<QStringList> {{"app", "--open", a, b}}},
        {"one start a file", QStringLiteral("app %f"), {a, b}, QList<QStringList> {{"app", a}, {"app", b}}},
        {"urls", QStringLiteral("app %U"), {a}, QList<QStringList> {{"app", QStringLiteral("file:///docs/a%20b.pdf")}}},
        {"quoted program and percent", QStringLiteral("\"my app\" 100%% %F"), {a},
            QList<QStringList> {{"my app", "100%", a}}},
        {"icon and name codes", QStringLiteral("app %i --name=%c %F"), {a},
            QList<QStringList> {{"app", "--name=Viewer", a}}},
        {"escaped quote", QStringLiteral("app \"say \\\"hi\\\"\" %F"), {a},
            QList<QStringList> {{"app", "say \"hi\"", a}}},
        {"unclosed quote", QStringLiteral("app \"open %F"), {a}, std::nullopt},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        DesktopEntry desktop;
        desktop.name = QStringLiteral("Viewer");
        desktop.exec = each.exec;
        // Only name and exec are set; the rest of the entry stays default-constructed.
        EXPECT_EQ(desktop.commandsForFiles(each.files), each.expected);
    }
}

TEST_F(OpenWithTest, TheProgramGetsEveryAwkwardNameAsOneArgument)
{
    const QString out = testsupport::homePath() + QStringLiteral("/arguments");
    // The script writes each argument it got, followed by a NUL byte, to a temporary file beside
    // itself and then moves that file to out. So out appears only once it is complete, and the
    // wait below never reads half of it.
    const QString recorder = testsupport::writeFile(QStringLiteral("bin/record"),
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.tmp\" && mv \"$0.tmp\" \"" + out.toUtf8()
            + "\"\n");
    // Owner read, write and execute only, enough for the program to be started.
    QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString desktop = entry(QStringLiteral("recorder.desktop"), QStringLiteral("Recorder"),
        QStringLiteral("application/pdf;"), QStringLiteral("\"") + recorder + QStringLiteral("\" --files %F"));
    QStringList files;
    // The names hold a newline, both kinds of quote, a percent sign, a leading dash and a shell
    // command substitution. Each must arrive unchanged as one argument.
    for (const char *name : {"new\nline.pdf", "quo\"te 'x'.pdf", "100%.pdf", "-dash.pdf", "$(touch pwned).pdf"})
        files.append(file(QString::fromUtf8(name), kPdf));
    QString error;
    ASSERT_TRUE(openWithApplication(desktop, files, &error)) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(out); }, 10000));
    QFile recorded(out);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    QStringList arguments;
    // Splitting on NUL leaves an empty piece after the last argument, which is skipped.
    for (const QByteArray &argument : recorded.readAll().split('\0'))
        if (!argument.isEmpty())
            arguments.append(QString::fromUtf8(argument));
    EXPECT_EQ(arguments, QStringList {QStringLiteral("--files")} + files);
    // Had a name passed through a shell, its substitution would have created this file in the
    // working directory.
    EXPECT_FALSE(QFile::exists(QDir::currentPath() + QStringLiteral("/pwned")));
}

// A program started for documents says what it likes on its standard error,
// which the log takes over in the program: none of it names the document
// (it may be one of the SafeBox) anywhere in HOME.
TEST_F(OpenWithTest, NothingTheProgramSaysOfTheDocumentReachesTheLog)
{
    const QString document = file(QStringLiteral("SecretPlan.pdf"), kPdf);
    const QString desktop = entry(QStringLiteral("viewer.desktop"), QStringLiteral("Viewer"),
        QStringLiteral("application/pdf;"), QStringLiteral("viewer %f"));
    // The log is set up before the program starts so it takes in what the program writes.
    testsupport::ProgramLog log;
    const testsupport::FakeOpener viewer(
        0, QStringLiteral("viewer"), testsupport::FakeOpener::Output::ArgumentsOnStandardError);
    QString error;
    ASSERT_TRUE(openWithApplication(desktop, {document}, &error)) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&viewer] { return viewer.ran(); }, 10000));
    const auto found = log.finishAndSearch(QStringLiteral("SecretPlan"), {document, viewer.recordPath()});
    // Without this, an empty holding could mean that the log read nothing at all.
    EXPECT_TRUE(found.logTookOwnLine) << "the log took nothing";
    // On failure, whatever was found holding the name is printed one item per line.
    EXPECT_TRUE(found.holding.isEmpty()) << found.holding.join(u'\n').toStdString();
}

TEST_F(OpenWithTest, BrokenEntriesAreRefused)
{
    const QString noExec = entry(
        QStringLiteral("noexec.desktop"), QStringLiteral("No Exec"), QStringLiteral("application/pdf;"), QString());
    const QString badQuote = entry(QStringLiteral("badquote.desktop"), QStringLiteral("Bad"),
        QStringLiteral("application/pdf;"), QStringLiteral("\"unclosed %F"));
    // An entry without Exec, one whose Exec has an unclosed quote, and a path where no entry
    // exists: each must fail with an error message.
    for (const QString &path : {noExec, badQuote, testsupport::homePath() + QStringLiteral("/missing.desktop")}) {
        SCOPED_TRACE(path.toStdString());
        QString error;
        // The document path is never created here; only the entry is at fault.
        EXPECT_FALSE(openWithApplication(path, {QStringLiteral("/tmp/x.pdf")}, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
