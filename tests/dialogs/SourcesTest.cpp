/*
 * Tests the rows that connect a cloud service's folder to the library, the setup sheet that lists
 * such rows, and the free functions that name a source type and shorten a folder for display. Each
 * fixture test runs over a home directory of its own. SetUp records the object map of every
 * "AddIndexFolder" note a row posts. It also replaces the row's folder chooser with one that
 * records the prompt and returns whatever `chosen` holds. TearDown drops both hooks before the
 * library fixture goes, so no later test reaches this fixture's chooser or observer.
 */
#include "DialogsFixture.h"

#include "dialogs/DialogsSettings.h"
#include "dialogs/DocumentSources.h"
#include "dialogs/SourceSetupViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QDesktopServices>

#include <QSignalSpy>
#include <QUrl>

namespace dialogstest {
namespace {

// The source rows over a home of the test's own, with what they asked the
// side bar to watch or drop.
class SourcesTest : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        home = testsupport::homePath();
        auto &center = platform::NotificationCenter::defaultCenter();
        // The observer is keyed on `this`, so removeObserver(this) in TearDown drops exactly it;
        // each note's object is read as a map with Title, Type and Path.
        center.addObserver(this, QStringLiteral("AddIndexFolder"),
            [this](const platform::Notification &note) { added.append(note.object.toMap()); });
        // The parent and the third argument are ignored; a test sets `chosen` before clicking
        // Connect, or the chooser returns an empty string.
        SourceItemViewController::setFolderChooser([this](QWidget *, const QString &message, const QString &) {
            messages.append(message);
            return chosen;
        });
    }

    void TearDown() override
    {
        // Cleared first, so the lambda that captures this fixture cannot be called once the
        // fixture is gone.
        SourceItemViewController::setFolderChooser({});
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        LibraryFixture::TearDown();
    }

    // Looks up the source of the given type among the cloud drives listed for this home; for a
    // type not listed it returns a default-constructed Source.
    documentsources::Source drive(const QString &type) const
    {
        for (const documentsources::Source &source : documentsources::cloudDrives(home))
            if (source.type == type)
                return source;
        return {};
    }

    QString home;
    QString chosen;
    QStringList messages;
    QList<QVariantMap> added;
};

TEST_F(SourcesTest, ConnectedFolderThatWasDeletedShowsNotFoundAndConnect)
{
    // The folder is registered with the library but never created on disk, so the row reports it
    // missing and offers Connect, not Disconnect.
    addFolder(home + QStringLiteral("/Dropbox"), QStringLiteral("DropBox"));
    SourceItemViewController row(drive(QStringLiteral("DropBox")));
    EXPECT_TRUE(row.showsNotFound());
    EXPECT_TRUE(row.showsConnect());
    EXPECT_FALSE(row.showsDisconnect());
}

TEST_F(SourcesTest, ARowKeepsAndPaintsTheBackgroundItIsGiven)
{
    SourceItemViewController row(drive(QStringLiteral("DropBox")));
    // A new row has no colour until it is given one.
    EXPECT_FALSE(row.bgColor().isValid());
    const QColor colour(12, 150, 200);
    row.setBgColor(colour);
    EXPECT_EQ(row.bgColor(), colour);
    // Sized so the grab has pixels; the pixel at (2, 2) checks that the colour is painted, not
    // only stored.
    row.resize(300, 60);
    EXPECT_EQ(row.grab().toImage().pixelColor(2, 2), colour);
}

TEST_F(SourcesTest, ConnectingPostsTheFolderWithTheServicesTitleAndType)
{
    // The folder exists on disk, so the row does not report it missing.
    QDir().mkpath(home + QStringLiteral("/Google Drive"));
    SourceItemViewController row(drive(QStringLiteral("GoogleDrive")));
    EXPECT_FALSE(row.showsNotFound());
    // The row shows the folder under the user's home as "~".
    EXPECT_EQ(row.shownFolder(), QStringLiteral("~/Google Drive"));
    chosen = home + QStringLiteral("/Google Drive");
    // The chooser records the prompt and returns `chosen`; the note arrives later, so the test
    // pumps events for up to 5 seconds.
    row.btnConnectClick();
    EXPECT_EQ(messages, QStringList({"Please connect your Google Drive folder."}));
    ASSERT_TRUE(pumpUntil([&] { return !added.isEmpty(); }, 5000));
    EXPECT_EQ(added.first().value(QStringLiteral("Title")).toString(), QStringLiteral("Google Drive"));
    EXPECT_EQ(added.first().value(QStringLiteral("Type")).toString(), QStringLiteral("GoogleDrive"));
    // The path travels as a file URL, not as a plain string.
    EXPECT_EQ(added.first().value(QStringLiteral("Path")).toUrl(), QUrl::fromLocalFile(chosen));
    EXPECT_TRUE(row.showsDisconnect());
    EXPECT_FALSE(row.showsConnect());
    EXPECT_EQ(row.indexFolderPath(), chosen);
}

// Whether the service's folder is watched already is a comparison of paths:
// another case, "*" or "?" name other folders. A refused click is followed by
// one that connects: had the refused one queued a connect, that connect would
// come first and the count would be two.
TEST_F(SourcesTest, ServiceWhoseFolderIsAlreadyWatchedIsNotConnectedAgain)
{
    struct Case {
        QString watched;
        bool connects;
    };
    // The service folder is home/Dropbox. A watch on that path, or on it with a trailing slash,
    // counts as the same folder, so the first click is refused. home/dropbox differs in case, and
    // home/Dropbo? and home/Drop* are taken literally, so these three connect on the first click.
    for (const Case &example : {Case {QStringLiteral("/Dropbox"), false}, Case {QStringLiteral("/Dropbox/"), false},
             Case {QStringLiteral("/dropbox"), true}, Case {QStringLiteral("/Dropbo?"), true},
             Case {QStringLiteral("/Drop*"), true}}) {
        SCOPED_TRACE(example.watched.toStdString());
        QDir().mkpath(home + QStringLiteral("/Dropbox"));
        // Added without a type; its ID is kept so forgetWatchedFolder deletes exactly this folder.
        const ObjectID folder = addFolder(home + example.watched);
        // Cleared per case, so the count below holds only this case's posts.
        added.clear();
        SourceItemViewController row(drive(QStringLiteral("DropBox")));
        QSignalSpy connected(&row, &SourceItemViewController::connected);
        chosen = home + QStringLiteral("/Dropbox");
        row.btnConnectClick();
        // Deletes this case's watched folder and saves, so that a later click no longer finds the
        // service folder watched; it returns whether the save succeeded.
        const auto forgetWatchedFolder = [&] {
            context().deleteObject(context().existingObjectWithID(folder).get());
            return QWContextHelper::save(context());
        };
        if (!example.connects) {
            EXPECT_TRUE(added.isEmpty());
            ASSERT_TRUE(forgetWatchedFolder());
            row.btnConnectClick();
        }
        // Waits up to 30 seconds for the row's connected signal; whichever click connected,
        // exactly one post must have come.
        ASSERT_TRUE(pumpUntil([&] { return !connected.isEmpty(); }, 30000));
        EXPECT_EQ(added.size(), 1);
        if (example.connects) {
            // Removed after a connecting case too, so no case starts with an earlier case's watch.
            ASSERT_TRUE(forgetWatchedFolder());
        }
    }
}

TEST_F(SourcesTest, CloudSetupOpensOnTheIntroductionUntilAContainerIsConnected)
{
    {
        // Scoped so this window is gone before the container and its watch exist: with no
        // container it opens on the introduction, and its three rows report missing and cannot
        // connect.
        SourceiCloudSetupWindowController window(home);
        EXPECT_FALSE(window.showsSetting());
        EXPECT_EQ(window.viewItems().size(), 3u);
        for (const SourceItemViewController *row : window.viewItems()) {
            EXPECT_TRUE(row->showsNotFound());
            EXPECT_FALSE(row->connectEnabled());
        }
        window.btnNextToSettingClick();
        EXPECT_TRUE(window.showsSetting());
    }
    const QString container = home + QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs");
    QDir().mkpath(container);
    // Once the container exists and is watched, a new window opens straight on the settings, with
    // its first row connected.
    addFolder(container, QStringLiteral("iCloud"));
    SourceiCloudSetupWindowController window(home);
    EXPECT_TRUE(window.showsSetting());
    EXPECT_TRUE(window.viewItems().front()->showsDisconnect());
}

// Stands in for the browser: the pages it was asked to open.
class PageRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;

public slots:
    // A slot, because QDesktopServices calls the handler by method name.
    void openUrl(const QUrl &url) { opened.append(url); }
};

// "How to Set Up..." opens the page on iCloud sources; Done closes the sheet
// as done.
TEST_F(SourcesTest, TheCloudSheetsButtonsOpenTheHowToPageAndCloseItDone)
{
    const QUrl page(QStringLiteral("https://example.org/pl2icloud"));
    // The how-to address is read from the settings under this key, so the test points it at an
    // address of its own.
    platform::settings().setString(page.toString(), DialogsSettings::kICloudHowToURLKey);
    SourceiCloudSetupWindowController window(home);
    PageRecorder browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "openUrl");
    window.btnHowToSetupClick();
    // Unset straight after the click, so no other https URL reaches this recorder, which dies with
    // the test.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(browser.opened, QList<QUrl> {page});

    QSignalSpy finished(&window, &QDialog::finished);
    window.btnDoneClick();
    ASSERT_EQ(finished.size(), 1);
    // finished carries the dialog's result; 1 is QDialog::Accepted.
    EXPECT_EQ(finished.front().front().toInt(), 1);
}

TEST(DocumentSourceTitles, EachCloudDriveHasItsTitleAndAnyOtherTypeIsUnknown)
{
    const struct {
        const char *type;
        const char *title;
    } cases[] = {{"DropBox", "Dropbox"}, {"GoogleDrive", "Google Drive"}, {"SkyDrive", "SkyDrive"}, {"Box", "Box"},
        {"SugarSync", "SugarSync"}, {"Copy", "Copy"}, {"iCloud", "Unknown"}, {"dropbox", "Unknown"}, {"", "Unknown"}};
    // Matching is case-sensitive, so "dropbox" and the empty string get Unknown; so does iCloud,
    // which is not one of the listed drive types.
    for (const auto &c : cases)
        EXPECT_EQ(documentsources::titleOfType(QString::fromLatin1(c.type)), QString::fromLatin1(c.title)) << c.type;
}

// A row names the folder whole, only the user's own home written "~".
TEST(DocumentSourceFolders, OnlyTheHomeFolderIsShortened)
{
    // The last case shares the home path as a string prefix but names another folder, so it stays
    // whole: only the home itself or a folder under it is written with "~".
    const QString home = testsupport::homePath();
    const struct {
        QString folder;
        QString shown;
    } cases[] = {{home + QStringLiteral("/Dropbox"), QStringLiteral("~/Dropbox")},
        {home + QStringLiteral("/a/b/c"), QStringLiteral("~/a/b/c")}, {home, QStringLiteral("~")},
        {QStringLiteral("/mnt/data/Shared/Papers"), QStringLiteral("/mnt/data/Shared/Papers")},
        {QStringLiteral("/srv/docs"), QStringLiteral("/srv/docs")},
        {home + QStringLiteral("-other/Papers"), home + QStringLiteral("-other/Papers")}};
    for (const auto &c : cases)
        EXPECT_EQ(documentsources::shortenedFolder(c.folder), c.shown) << c.folder.toStdString();
}

} // namespace
} // namespace dialogstest

#include "SourcesTest.moc"
