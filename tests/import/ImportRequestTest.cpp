#include "import/ImportRequest.h"
#include "import/ImportKeys.h"

#include <gtest/gtest.h>

namespace {

const QStringList kPaths {QStringLiteral("/tmp/a.pdf"), QStringLiteral("/tmp/b")};

} // namespace

// What a sender puts in the map is what the road reads back, key for key:
// the optional keys stay absent when the sender left them out.
TEST(ImportRequest, MapsRoundTripKeyForKey)
{
    const QList<QVariantMap> maps {
        {{importkey::paths, kPaths}, {importkey::cmd, false}, {importkey::boolImportToDocument, false}},
        {{importkey::paths, kPaths}, {importkey::cmd, true}, {importkey::boolImportToDocument, true},
            {importkey::doNewFolderAction, true}, {importkey::newFolderName, QStringLiteral("UntitledFolder")}},
        {{importkey::paths, kPaths}, {importkey::cmd, false}, {importkey::boolImportToDocument, false},
            {importkey::dbNode, QStringLiteral("x-store://1/DBNode/p2")}, {importkey::lastSelectNode, QVariant()},
            {importkey::newTags, QStringList {QStringLiteral("red")}}},
    };
    for (const QVariantMap &map : maps)
        EXPECT_EQ(ImportRequest::fromMap(map).toMap(), map);
}

TEST(ImportRequest, SendersLooseValuesAreReadAsTheirTypes)
{
    // The side bar's drop says "CMD" as a number; files handed in say only
    // their paths.
    const ImportRequest dropped = ImportRequest::fromMap({{importkey::paths, kPaths}, {importkey::cmd, 1}});
    EXPECT_TRUE(dropped.cmd);
    EXPECT_FALSE(dropped.importToDocument);
    EXPECT_FALSE(dropped.lastSelectNode.has_value());
    EXPECT_FALSE(dropped.dbNode.has_value());
    EXPECT_FALSE(dropped.newFolderName.has_value());
    EXPECT_FALSE(dropped.newTags.has_value());

    // A node given as no value is still given: the road then selects none.
    const ImportRequest noNode = ImportRequest::fromMap({{importkey::lastSelectNode, QVariant()}});
    ASSERT_TRUE(noNode.lastSelectNode.has_value());
    EXPECT_FALSE(noNode.lastSelectNode->isValid());
    EXPECT_TRUE(noNode.paths.isEmpty());
}
