/*
 * Tests how the default and other applications for a MIME type, a file or mailto links are chosen
 * from desktop entries, mimeapps.list files and the MIME cache, following the XDG rules. Each test
 * writes only the entries and lists it needs into the temporary HOME, calls
 * applicationsForMimeType, applicationsForFile or defaultMailHandler, and compares the returned
 * entry paths with those that the fixture's writing helpers handed back.
 */
#include "platform/fileinfo/Applications.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <map>

using namespace platform::fileinfo;

namespace {

// The type that entries are written for unless a test names another.
const QString kType = QStringLiteral("application/x-paperloft-sample");

// Points every XDG search path into the test's own HOME: "etc" for the
// configuration folders and "share" for the data folders, beside the HOME's
// own ".config" and ".local/share"; the desktop is "Loft". The machine's
// MIME database stays in reach through a link, for the types' parents.
class Applications : public testing::Test {
protected:
    void SetUp() override
    {
        // Saves the three variables before changing them. An unset variable reads back as a null
        // QByteArray, and TearDown uses that to unset it again rather than set it to an empty
        // value.
        for (const char *name : {"XDG_CONFIG_DIRS", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP"})
            saved_[name] = qgetenv(name);
        const QString home = testsupport::homePath();
        const QString mime = QStandardPaths::locate(
            QStandardPaths::GenericDataLocation, QStringLiteral("mime"), QStandardPaths::LocateDirectory);
        QDir(home).mkpath(QStringLiteral("share"));
        // The link keeps the machine's MIME database reachable, which the alias and parent-type
        // test depends on.
        QFile::link(mime, home + QStringLiteral("/share/mime"));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(home + QStringLiteral("/etc")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(home + QStringLiteral("/share")));
        qputenv("XDG_CURRENT_DESKTOP", "Loft");
    }
    void TearDown() override
    {
        for (const auto &[name, value] : saved_) {
            if (value.isNull())
                qunsetenv(name.c_str());
            else
                qputenv(name.c_str(), value);
        }
    }

    // An application entry in `folder` (relative to HOME) for `types`.
    static QString entry(const QString &folder, const QString &id, const QByteArray &types = kType.toUtf8(),
        const QByteArray &extra = {})
    {
        // Writes a minimal application entry and returns the path that testsupport::writeFile
        // gives back. The tests compare the applications found against that path. One ';' is
        // appended to `types`, so "a;b" becomes "a;b;".
        return testsupport::writeFile(folder + QLatin1Char('/') + id,
            "[Desktop Entry]\nType=Application\nName=" + id.toUtf8() + "\nExec=true %f\nMimeType=" + types + ";\n"
                + extra);
    }
    static QString userEntry(const QString &id, const QByteArray &types = kType.toUtf8(), const QByteArray &extra = {})
    {
        return entry(QStringLiteral(".local/share/applications"), id, types, extra);
    }
    static QString systemEntry(const QString &id, const QByteArray &types = kType.toUtf8())
    {
        // share/applications sits under XDG_DATA_DIRS, so these are system entries, ranked below
        // the user's .local/share ones.
        return entry(QStringLiteral("share/applications"), id, types);
    }
    static void write(const QString &relativePath, const QByteArray &content)
    {
        testsupport::writeFile(relativePath, content);
    }

private:
    // Keyed by variable name, holding the values from before SetUp.
    std::map<std::string, QByteArray> saved_;
};

TEST_F(Applications, theDefaultComesFromMimeAppsAndIsNeverAmongTheOthers)
{
    const QString viewer = userEntry(QStringLiteral("viewer.desktop"));
    const QString editor = userEntry(QStringLiteral("editor.desktop"));
    // hidden.desktop carries Hidden=true and removed.desktop is listed under Removed Associations,
    // so neither is offered. missing.desktop has no entry, so viewer becomes the default.
    userEntry(QStringLiteral("hidden.desktop"), kType.toUtf8(), "Hidden=true\n");
    userEntry(QStringLiteral("removed.desktop"));
    write(QStringLiteral(".config/mimeapps.list"),
        "[Default Applications]\napplication/x-paperloft-sample=missing.desktop;viewer.desktop;\n"
        "[Removed Associations]\napplication/x-paperloft-sample=removed.desktop;\n");
    const ApplicationsForType found = applicationsForMimeType(kType);
    EXPECT_EQ(found.defaultApplication, viewer);
    EXPECT_EQ(found.otherApplications, QStringList {editor});
}

// A desktop that names no default still opens the type with the programs
// installed for it, as its own opener does: the MIME cache's order decides.
TEST_F(Applications, withoutAnyListTheInstalledEntriesOpenTheType)
{
    const QString viewer = systemEntry(QStringLiteral("viewer.desktop"), "image/jpeg");
    const QString painter = systemEntry(QStringLiteral("painter.desktop"), "image/jpeg;image/png");
    write(QStringLiteral("share/applications/mimeinfo.cache"),
        "[MIME Cache]\nimage/jpeg=viewer.desktop;painter.desktop;\nimage/png=painter.desktop;\n");
    const QString photo = testsupport::writeFile(QStringLiteral("photo.jpg"), "\xff\xd8\xff\xe0");
    // The file's type comes from the file itself. Both entries list image/jpeg, so the cache's
    // order, viewer then painter, decides the default.
    const ApplicationsForType found = applicationsForFile(photo);
    EXPECT_EQ(found.defaultApplication, viewer);
    EXPECT_EQ(found.otherApplications, QStringList {painter});
}

TEST_F(Applications, theListsWinInTheirOrder)
{
    // Each id becomes a system entry for text/x-loft. With no list or cache, "any", which sorts
    // first by name, is the default.
    for (const char *id : {"desktop-list", "home-list", "etc-list", "user-list", "share-list", "any"})
        systemEntry(QLatin1String(id) + QStringLiteral(".desktop"), "text/x-loft");
    auto defaultFrom = [](const char *list, const char *id) {
        write(QLatin1String(list), "[Default Applications]\ntext/x-loft=" + QByteArray(id) + ".desktop\n");
    };
    auto defaultName = [] {
        return QFileInfo(applicationsForMimeType(QStringLiteral("text/x-loft")).defaultApplication).baseName();
    };
    EXPECT_EQ(defaultName(), QStringLiteral("any")) << "the entries by name without a list or a cache";
    // Written from least to most important, so each new list must take over. The order of
    // importance, from highest, is the desktop's own list in .config, then .config, then the
    // configuration folders, then the user's data folder, and last the system data folder.
    const std::vector<std::pair<const char *, const char *>> lists {
        {"share/applications/mimeapps.list", "share-list"},
        {".local/share/applications/mimeapps.list", "user-list"},
        {"etc/mimeapps.list", "etc-list"},
        {".config/mimeapps.list", "home-list"},
        {".config/loft-mimeapps.list", "desktop-list"},
    };
    for (const auto &[list, id] : lists) {
        defaultFrom(list, id);
        EXPECT_EQ(defaultName(), QLatin1String(id)) << list;
    }
}

// The .config list adds "added" and removes "dropped". The less important share list adds
// "user-added" and removes "added", but that removal does not reach the .config addition. Added
// associations come before cached ones, giving added, then user-added, then cached. The two added
// entries declare text/x-other, so only the associations tie them to this type.
TEST_F(Applications, addedAssociationsComeFirstAndRemovalsReachOnlyLessImportantFolders)
{
    const QString cached = systemEntry(QStringLiteral("cached.desktop"));
    const QString added = systemEntry(QStringLiteral("added.desktop"), "text/x-other");
    const QString userAdded = systemEntry(QStringLiteral("user-added.desktop"), "text/x-other");
    const QString dropped = systemEntry(QStringLiteral("dropped.desktop"));
    write(QStringLiteral("share/applications/mimeinfo.cache"),
        "[MIME Cache]\napplication/x-paperloft-sample=dropped.desktop;cached.desktop;\n");
    write(QStringLiteral(".config/mimeapps.list"),
        "[Added Associations]\napplication/x-paperloft-sample=added.desktop;\n"
        "[Removed Associations]\napplication/x-paperloft-sample=dropped.desktop;\n");
    write(QStringLiteral("share/applications/mimeapps.list"),
        "[Added Associations]\napplication/x-paperloft-sample=user-added.desktop;\n"
        "[Removed Associations]\napplication/x-paperloft-sample=added.desktop;\n");
    const ApplicationsForType found = applicationsForMimeType(kType);
    EXPECT_EQ(found.defaultApplication, added);
    EXPECT_EQ(found.otherApplications, (QStringList {userAdded, cached}));
}

TEST_F(Applications, aUserEntryHidesTheSystemEntryOfTheSameName)
{
    systemEntry(QStringLiteral("viewer.desktop"));
    const QString other = systemEntry(QStringLiteral("other.desktop"));
    write(QStringLiteral("share/applications/mimeinfo.cache"),
        "[MIME Cache]\napplication/x-paperloft-sample=viewer.desktop;other.desktop;\n");
    // The user's viewer.desktop has the same id and Hidden=true, so the cache's first choice is
    // skipped. That leaves "other" as the default and nothing else.
    userEntry(QStringLiteral("viewer.desktop"), kType.toUtf8(), "Hidden=true\n");
    const ApplicationsForType found = applicationsForMimeType(kType);
    EXPECT_EQ(found.defaultApplication, other);
    EXPECT_TRUE(found.otherApplications.isEmpty());
}

TEST_F(Applications, programsForAnAliasOrAParentTypeOpenTheType)
{
    const QString text = userEntry(QStringLiteral("text.desktop"), "text/plain");
    const QString source = userEntry(QStringLiteral("source.desktop"), "text/x-csrc");
    // text/x-csrc has text/plain as its parent, so the entry for the exact type is the default and
    // the parent's entry follows as another choice.
    const ApplicationsForType code = applicationsForMimeType(QStringLiteral("text/x-csrc"));
    EXPECT_EQ(code.defaultApplication, source);
    EXPECT_EQ(code.otherApplications, QStringList {text});

    write(QStringLiteral(".config/mimeapps.list"), "[Default Applications]\ntext/plain=text.desktop\n");
    // A default set for the parent type also wins for the child, over the child's own entry.
    EXPECT_EQ(applicationsForMimeType(QStringLiteral("text/x-csrc")).defaultApplication, text);

    const QString progressive = userEntry(QStringLiteral("progressive.desktop"), "image/pjpeg");
    // image/pjpeg is an alias of image/jpeg, so its entry opens image/jpeg.
    EXPECT_EQ(applicationsForMimeType(QStringLiteral("image/jpeg")).defaultApplication, progressive);
}

TEST_F(Applications, mailHandlerIsTheDefaultForMailtoLinks)
{
    // Empty while no entry handles mailto. Once two entries do, the one sorting first by name is
    // the default, until a list names the other.
    EXPECT_TRUE(defaultMailHandler().isEmpty());
    const QString mail = userEntry(QStringLiteral("mail.desktop"), "x-scheme-handler/mailto");
    const QString other = userEntry(QStringLiteral("other-mail.desktop"), "x-scheme-handler/mailto");
    EXPECT_EQ(defaultMailHandler(), mail);
    write(QStringLiteral(".config/mimeapps.list"),
        "[Default Applications]\nx-scheme-handler/mailto=other-mail.desktop\n");
    EXPECT_EQ(defaultMailHandler(), other);
}

} // namespace
