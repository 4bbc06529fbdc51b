/*
 * Tests a saved search's rules: a list of rows, each a key, an operator, a value and a title, plus
 * a flag for whether every row must match. The rules are turned into a variant tree and a keyed
 * archive and back again. The checks compare both trees, read hand-edited and malformed archives,
 * and build the content query from the content rows.
 */
#include "search/SmartFolderData.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"

#include <QDebug>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Nested QVariant maps and lists are compared through their debug text, so gtest can print any
// difference.
std::string describe(const QVariant &value)
{
    QString text;
    QDebug(&text) << value;
    return text.toStdString();
}

// Every kind of value a rule holds survives its archive.
TEST(SmartFolderDataTest, rulesOfEveryFieldReadBackFromTheirArchive)
{
    const QDateTime day(QDate(2026, 3, 15), QTime(9, 30), Qt::UTC);
    const SmartFolderData data {
        {
            {"title", "CONTAINS[cd]", "report \"Q1\"", "Title"},
            {"pathExtension", "==", qint64(1), "File Type"},
            {"metadata.fileSize", ">", QVariantMap {{"Size", 1.5}, {"Index", qint64(1)}}, "Size"},
            {"tags", "!=", "", "Tag"},
            {"source", "==", qint64(4611686018427387903LL), "Collection"},
            {"documentSource", "==", "/data/a\\b", "DocumentSource"},
            {"metadata.dateCreated", "==", QVariantMap {{"Date", day}}, "Date Created"},
            {"metadata.dateImported", "ISINTHELAST", QVariantMap {{"IntValue", qint64(3)}, {"Index", qint64(2)}},
                "Date Imported"},
            {"metadata.dateModified", "ISTODAY", QVariantMap {{"IsToDay", true}}, "Date Last Modified"},
            {"content", "CONTAINS[cd]", "invoice, tax", "Content"},
        },
        true};
    QString error;
    // An empty result means archiving failed, and the error text gives the reason.
    const QByteArray archive = data.archivedData(&error);
    ASSERT_FALSE(archive.isEmpty()) << error.toStdString();
    SmartFolderData read;
    ASSERT_TRUE(SmartFolderData::fromArchivedData(archive, &read, &error)) << error.toStdString();
    // The whole tree is compared at once, covering all ten rows and the join flag.
    EXPECT_EQ(describe(read.toVariant()), describe(data.toVariant()));
    EXPECT_TRUE(read.Operation);
    ASSERT_EQ(read.SmartData.size(), data.SmartData.size());
    // Row 6 holds the date, which gets its own check because a date is archived as a separate
    // object.
    EXPECT_EQ(describe(read.SmartData.at(6).Right), describe(QVariantMap {{"Date", day}}));
}

// Another Foundation archives a rule's date as a property-list date rather
// than as an NSDate instance.
TEST(SmartFolderDataTest, aRuleDateStoredBareReadsAsTheDate)
{
    const QDateTime day(QDate(2026, 3, 15), QTime(9, 30), Qt::UTC);
    const SmartFolderData data {{{"metadata.dateCreated", ">", QVariantMap {{"Date", day}}, "Date Created"}}, true};
    QString error;
    // The archive is opened as a plain property-list tree, so one object can be swapped by hand.
    const platform::plist::ReadResult tree = platform::plist::read(data.archivedData(&error));
    ASSERT_TRUE(tree.ok()) << tree.error.toStdString();
    QVariantMap archive = tree.value.toMap();
    QVariantList objects = archive.value("$objects").toList();
    // The archived date is the object holding an "NS.time" key.
    const auto instance = std::find_if(
        objects.begin(), objects.end(), [](const QVariant &object) { return object.toMap().contains("NS.time"); });
    ASSERT_NE(instance, objects.end());
    *instance = day;
    archive.insert("$objects", objects);

    SmartFolderData read;
    ASSERT_TRUE(SmartFolderData::fromArchivedData(
        platform::plist::write(archive, platform::plist::Format::Binary), &read, &error))
        << error.toStdString();
    ASSERT_EQ(read.SmartData.size(), 1);
    EXPECT_EQ(describe(read.SmartData.at(0).Right), describe(QVariantMap {{"Date", day}}));
}

// A row is stored with its keys up to the first missing one, and a row read
// back with a key of the wrong type has that key missing.
TEST(SmartFolderDataTest, incompleteRowsHoldAPrefixOfTheirKeys)
{
    const SmartRowData noRight {"title", "CONTAINS[cd]", {}, "Title"};
    // Title is set, but it comes after the missing Right, so it is dropped with it.
    EXPECT_EQ(noRight.toVariant().keys(), (QStringList {"Center", "Left"}));
    const SmartRowData noLeft {{}, "==", 1, "Label"};
    EXPECT_TRUE(noLeft.toVariant().isEmpty());
    // Left gets a number and Title gets a list, and both read back as missing. Center has the
    // right type and is kept.
    const SmartRowData wrongTypes = SmartRowData::fromVariant(
        QVariantMap {{"Left", 5}, {"Center", "=="}, {"Right", 2}, {"Title", QVariantList {}}});
    EXPECT_TRUE(wrongTypes.Left.isNull());
    EXPECT_TRUE(wrongTypes.Title.isNull());
    EXPECT_EQ(wrongTypes.Center, QStringLiteral("=="));
}

TEST(SmartFolderDataTest, contentRulesMakeTheContentQuery)
{
    const SmartFolderData data {{{"title", "CONTAINS[cd]", "a", "Title"}, {"content", "CONTAINS[cd]", "b c", "Content"},
                                    {"content", "CONTAINS[cd]", "d", "Content"}},
        false};
    EXPECT_TRUE(data.hasContentRules());
    // Only content rows count, and their values appear in row order. Operation carries the
    // folder's join flag.
    EXPECT_EQ(describe(data.contentQuery()),
        describe(QVariantMap {{"Operation", false}, {"Value", QVariantList {"b c", "d"}}}));
    // A default folder has no rows, so it has no content rules.
    EXPECT_FALSE(SmartFolderData {}.hasContentRules());
}

// "Operation" may be missing (any) or stored as a number, as older archives do.
TEST(SmartFolderDataTest, theJoinIsReadFromWhatIsStored)
{
    // Only true or a number reads as all. A missing value and the string "YES" both read as any.
    const std::pair<QVariant, bool> cases[]
        = {{QVariant(), false}, {true, true}, {false, false}, {qint64(1), true}, {"YES", false}};
    for (const auto &[stored, all] : cases) {
        QVariantMap data {{"SmartData", QVariantList {}}};
        if (stored.isValid())
            data.insert("Operation", stored);
        EXPECT_EQ(SmartFolderData::fromVariant(data).Operation, all) << describe(stored);
    }
}

TEST(SmartFolderDataTest, archivesOfAnotherShapeAreRefused)
{
    SmartFolderData read;
    QString error;
    EXPECT_FALSE(SmartFolderData::fromArchivedData(
        platform::KeyedArchiver::archivedDataWithRootObject(QStringLiteral("rules")), &read, &error));
    EXPECT_FALSE(error.isEmpty());
    // Bytes that hold only a header are refused as well.
    EXPECT_FALSE(SmartFolderData::fromArchivedData(QByteArray("bplist00"), &read, &error));
}

} // namespace
