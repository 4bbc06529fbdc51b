/*
 * Tests the QWFileFormatManager singleton. It checks its table of kinds and the lookups by
 * extension, identifier and name. It also checks that kinds switched off through ImportSettings
 * are refused after a reload. Paths are filtered: hidden items and symlinks are refused, and
 * packages are not treated as folders. Without resources the table loads empty, and no empty file
 * name is opened on the way.
 */
#include "ImportFixture.h"

#include "import/ImportSettings.h"
#include "import/QWFileImportFilter.h"
#include "platform/foundation/Bundle.h"

#include <QSet>

#include <unistd.h>

namespace {

using FileFormatManagerTest = ImportFixture;

QWFileFormatManager &table()
{
    return QWFileFormatManager::fileFormatManager();
}

TEST_F(FileFormatManagerTest, TableHasDistinctIdentifiersAndLowerCaseExtensions)
{
    // Each entry is a map with Name, Group, Extension and ID keys.
    const QVariantList kinds = table().supportFormatList();
    ASSERT_FALSE(kinds.isEmpty());
    QSet<int> ids;
    for (const QVariant &kind : kinds) {
        const QVariantMap map = kind.toMap();
        EXPECT_FALSE(map.value(QStringLiteral("Name")).toString().isEmpty());
        EXPECT_FALSE(map.value(QStringLiteral("Group")).toString().isEmpty());
        const QString extensions = map.value(QStringLiteral("Extension")).toString();
        EXPECT_EQ(extensions, extensions.toLower());
        EXPECT_FALSE(extensions.contains(QLatin1Char(' ')));
        ids.insert(map.value(QStringLiteral("ID")).toInt());
    }
    // A set no smaller than the list proves that no identifier repeats.
    EXPECT_EQ(ids.size(), kinds.size());
    for (int id : {26, 28, 29, 30, 31, 32, 33, 34, 35})
        EXPECT_TRUE(ids.contains(id)) << id;
    EXPECT_EQ(table().kindList().size(), kinds.size());
    // groupList maps a group name to the list of its extensions.
    EXPECT_TRUE(table().groupList().value(QStringLiteral("Images")).toStringList().contains(QStringLiteral("png")));
}

// Without the resources the table is empty and the one line saying so names
// where they were looked for; no file of an empty name is opened on the way.
TEST_F(FileFormatManagerTest, MissingResourcesOpenNoEmptyPath)
{
    platform::Bundle &bundle = platform::Bundle::mainBundle();
    const QString original = bundle.resourcePath();
    bundle.setResourcePath(home() + QStringLiteral("/no-resources"));
    // Resetting makes the next table() call load from the missing resource folder.
    QWFileFormatManager::resetForTesting();
    // Static because the handler must be a captureless lambda, which can reach only static data.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { warnings.append(text); });
    const bool empty = table().supportFormatList().isEmpty();
    // The handler and resource path are restored before checking, so later tests see the real
    // resources.
    qInstallMessageHandler(previous);
    bundle.setResourcePath(original);
    EXPECT_TRUE(empty);
    // QFile emits "No file name specified" when it is opened with an empty name.
    for (const QString &warning : warnings)
        EXPECT_FALSE(warning.contains(QStringLiteral("No file name specified"))) << warning.toStdString();
}

struct KindCase {
    const char *name;
    const char *extension;
    bool known;
};

class KindLookupTest : public ImportFixture, public testing::WithParamInterface<KindCase> { };

TEST_P(KindLookupTest, ExtensionsMatchByEqualityIgnoringCase)
{
    const KindCase &c = GetParam();
    const QString extension = QString::fromUtf8(c.extension);
    if (c.known) {
        // Known extensions match whatever their case.
        EXPECT_NE(table().kindNameByExtenstion(extension), QStringLiteral("Unknown"));
        EXPECT_GT(table().kindIDByExtenstion(extension), 0);
    } else {
        // Unmatched extensions give the name "Unknown" and the identifier -1. Wildcards like "p*"
        // or "?df" are not treated as patterns.
        EXPECT_EQ(table().kindNameByExtenstion(extension), QStringLiteral("Unknown"));
        EXPECT_EQ(table().kindIDByExtenstion(extension), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Extensions, KindLookupTest,
    testing::Values(KindCase {"lower", "pdf", true}, KindCase {"upper", "PDF", true}, KindCase {"mixed", "DocX", true},
        KindCase {"pattern", "p*", false}, KindCase {"single", "?df", false}, KindCase {"empty", "", false},
        KindCase {"unlisted", "xyz", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FileFormatManagerTest, KindsByIdentifierAndName)
{
    const int pdf = table().kindIDByExtenstion(QStringLiteral("pdf"));
    EXPECT_EQ(table().kindNameByKindID(pdf), table().kindNameByExtenstion(QStringLiteral("pdf")));
    EXPECT_EQ(table().kindIDByKindName(table().kindNameByKindID(pdf)), pdf);
    EXPECT_TRUE(table().extenstionsByKindID(pdf).contains(QStringLiteral("pdf")));
    // An unknown identifier gives "Unknown", but an unknown kind name gives 0, not -1.
    EXPECT_EQ(table().kindNameByKindID(9999), QStringLiteral("Unknown"));
    EXPECT_EQ(table().kindIDByKindName(QStringLiteral("No Such Kind")), 0);
    EXPECT_TRUE(table().extenstionsByKindID(9999).isEmpty());
}

TEST_F(FileFormatManagerTest, SwitchedOffKindsAreRefusedAfterReload)
{
    // By default audio and video are refused, PDF is accepted in any case, and a name with no
    // extension is refused.
    EXPECT_FALSE(table().checkFileIsSupportImport(QStringLiteral("/x/song.mp3")));
    EXPECT_FALSE(table().checkFileIsSupportImport(QStringLiteral("/x/movie.MKV")));
    EXPECT_TRUE(table().checkFileIsSupportImport(QStringLiteral("/x/report.PDF")));
    EXPECT_FALSE(table().checkFileIsSupportImport(QStringLiteral("/x/README")));

    const int pdf = table().kindIDByExtenstion(QStringLiteral("pdf"));
    // The setting holds the switched-off identifiers as text, and reloadUnSupportKindIDS reads it
    // back.
    ImportSettings::setUnSupportKindIDS(QString::number(pdf));
    table().reloadUnSupportKindIDS();
    EXPECT_EQ(table().unSupportKindIDS(), QStringList {QString::number(pdf)});
    EXPECT_FALSE(table().checkFileIsSupportImport(QStringLiteral("/x/report.pdf")));
    EXPECT_FALSE(table().checkFileIsSupportByFiles({QStringLiteral("/x/report.pdf")}));
    // Only the switched-off kind changes, and mp3 stays accepted.
    EXPECT_TRUE(table().checkFileIsSupportImport(QStringLiteral("/x/song.mp3")));
}

TEST_F(FileFormatManagerTest, HiddenItemsAndLinksAreRefusedByPath)
{
    const QString visible = makeFile(QStringLiteral("in/a.pdf"));
    const QString hidden = makeFile(QStringLiteral("in/.b.pdf"));
    const QString link = home() + QStringLiteral("/in/c.pdf");
    ASSERT_EQ(symlink(QFile::encodeName(visible).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_TRUE(table().checkFileIsSupportByFilePath(visible));
    EXPECT_FALSE(table().checkFileIsSupportByFilePath(hidden));
    // The symlink is refused even though it points at an accepted file.
    EXPECT_FALSE(table().checkFileIsSupportByFilePath(link));
}

TEST_F(FileFormatManagerTest, PackagesAreNotFolders)
{
    const QString app = makeFolder(QStringLiteral("Photos.app"));
    makeFile(QStringLiteral("Photos.app/inner.pdf"));
    // A .app folder is treated as a package, so the PDF inside it does not make it an importable
    // folder.
    EXPECT_FALSE(table().checkFolderIsSupport(app));
    EXPECT_FALSE(table().isExistFolder({app}));
    EXPECT_TRUE(table().isExistFolder({makeFolder(QStringLiteral("plain"))}));
    // A .pages folder counts as a package too.
    EXPECT_FALSE(table().isExistFolder({makeFolder(QStringLiteral("Doc.pages"))}));
    // A plain file is not a folder.
    EXPECT_FALSE(table().isExistFolder({makeFile(QStringLiteral("loose.pdf"))}));
}

} // namespace
