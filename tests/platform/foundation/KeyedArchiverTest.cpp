/*
 * Tests the keyed archiver and unarchiver, which map QVariant values to and from the keyed-archive
 * layout of a property list. That layout has a top dictionary naming the archiver and its version,
 * a root reference under $top, and an $objects table. Entry 0 of the table is $null, and the other
 * entries refer to each other through CF$UID references. Helpers build such archives by hand, so
 * the unarchiver is also fed layouts it did not write: malformed, cyclic, deep, huge and shared
 * graphs. Results are compared through describe, so type and value must both match.
 */
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"

#include <QDebug>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

using namespace platform;

namespace {

// QDebug prints each value together with its type name, so two descriptions are equal only when
// type and content both agree.
QString describe(const QVariant &value)
{
    QString text;
    QDebug(&text) << value;
    return text;
}

// A reference is a one-key map from CF$UID to an index into $objects; index 0 points at $null.
QVariant uid(qint64 index)
{
    return QVariantMap {{QStringLiteral("CF$UID"), index}};
}

QVariantMap classDescription(const QString &name, const QStringList &classes)
{
    return {{QStringLiteral("$classname"), name}, {QStringLiteral("$classes"), classes}};
}

// An archive with the given objects after "$null" (so the first one is
// object 1), its root object 1 unless told otherwise.
QByteArray archiveOf(const QVariantList &objects, const QVariant &root = uid(1))
{
    // With $null put first, the given objects start at index 1, so uid(1) names the first of them.
    QVariantList all {QStringLiteral("$null")};
    all.append(objects);
    const QVariantMap archive {
        {QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
        {QStringLiteral("$version"), 100000},
        {QStringLiteral("$top"), QVariantMap {{QStringLiteral("root"), root}}},
        {QStringLiteral("$objects"), all},
    };
    // The archive is written as a binary property list; other tests turn such a tree into XML to
    // feed that form too.
    return plist::write(archive, plist::Format::Binary);
}

// An array instance: its member references under NS.objects and a reference to its class
// description.
QVariantMap arrayObject(const QVariantList &references, qint64 classIndex)
{
    return {{QStringLiteral("NS.objects"), references}, {QStringLiteral("$class"), uid(classIndex)}};
}

const QVariantMap kArrayClass = classDescription(QStringLiteral("NSArray"), {"NSArray", "NSObject"});

QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::UTC);
}

TEST(KeyedArchiverTest, everyValueTypeReadsBackAsWritten)
{
    const QVariantMap nested {{QStringLiteral("inner"), QVariantList {qint64(1), QStringLiteral("two")}}};
    const std::pair<const char *, QVariant> cases[] = {
        {"string", QStringLiteral("Quarterly report")},
        {"empty string", QString("")},
        {"non-Latin string", QStringLiteral("Überweisung \u65e5\u672c \U0001F600")},
        {"true", true},
        {"false", false},
        {"integer", qint64(42)},
        {"negative integer", qint64(-7)},
        {"large unsigned integer", quint64(18446744073709551615ULL)},
        {"real", 1.5},
        {"date", utc(2026, 3, 15, 8, 30, 0, 250)},
        {"date before the reference date", utc(1969, 7, 20, 20, 17)},
        {"data", QByteArray("\x00\x01\xff", 3)},
        {"empty data", QByteArray("")},
        {"array", QVariantList {QStringLiteral("a"), qint64(2), 3.25, false}},
        {"empty array", QVariantList {}},
        {"dictionary",
            QVariantMap {{QStringLiteral("Title"), QStringLiteral("x")}, {QStringLiteral("Rate"), qint64(3)}}},
        {"empty dictionary", QVariantMap {}},
        {"nested containers", QVariantList {nested, nested}},
    };
    // Each value is archived and then unarchived. An empty archive means the value was refused,
    // and error then says why.
    for (const auto &[name, value] : cases) {
        QString error;
        const QByteArray archive = KeyedArchiver::archivedDataWithRootObject(value, &error);
        ASSERT_FALSE(archive.isEmpty()) << name << ": " << error.toStdString();
        const KeyedUnarchiver::Result result = KeyedUnarchiver::unarchiveObjectWithData(archive);
        ASSERT_TRUE(result.ok()) << name << ": " << result.error.toStdString();
        // Because describe prints types, each value must come back with the type it went in with;
        // quint64, for example, must stay unsigned.
        EXPECT_EQ(describe(result.value), describe(value)) << name;
    }
}

TEST(KeyedArchiverTest, archivesHaveTheKeyedStructure)
{
    const QByteArray archive = KeyedArchiver::archivedDataWithRootObject(
        QVariantMap {{QStringLiteral("SmartData"), QVariantList {QStringLiteral("a")}}});
    // bplist00 is the header of a binary property list.
    ASSERT_TRUE(archive.startsWith("bplist00"));
    const QVariantMap top = plist::read(archive).value.toMap();
    EXPECT_EQ(top.value("$archiver").toString(), QStringLiteral("NSKeyedArchiver"));
    EXPECT_EQ(top.value("$version").toLongLong(), 100000);
    EXPECT_EQ(top.value("$top").toMap().value("root"), uid(1));
    const QVariantList objects = top.value("$objects").toList();
    // The exact object count is left open; the checks below need only the $null slot and the root
    // at index 1.
    ASSERT_GE(objects.size(), 5);
    EXPECT_EQ(objects.at(0).toString(), QStringLiteral("$null"));
    const QVariantMap root = objects.at(1).toMap();
    EXPECT_TRUE(root.contains("NS.keys") && root.contains("NS.objects") && root.contains("$class"));
    // The root's $class reference is followed into $objects to reach its class description.
    const QVariantMap rootClass = objects.at(root.value("$class").toMap().value("CF$UID").toInt()).toMap();
    EXPECT_EQ(rootClass.value("$classname").toString(), QStringLiteral("NSDictionary"));
    EXPECT_EQ(rootClass.value("$classes").toStringList(), (QStringList {"NSDictionary", "NSObject"}));
}

TEST(KeyedArchiverTest, valuesAnArchiveCannotCarryAreRefused)
{
    const std::pair<const char *, QVariant> cases[] = {
        {"nil in an array", QVariantList {QVariant()}},
        {"another type", QVariant::fromValue(QTimeZone::utc())},
        {"invalid date", QDateTime()},
    };
    for (const auto &[name, value] : cases) {
        QString error;
        // Each refused value yields empty data and a non-empty error.
        EXPECT_TRUE(KeyedArchiver::archivedDataWithRootObject(value, &error).isEmpty()) << name;
        EXPECT_FALSE(error.isEmpty()) << name;
    }
}

// Archives as the platform's archiver writes them: mutable containers,
// classes listed with their superclasses, a string wrapped in NS.string,
// a date as NS.time and shared values referenced twice. The first is the
// XML form of a stored smart folder, written out from the documented layout.
TEST(KeyedArchiverTest, archivesWrittenByThePlatformRead)
{
    const QByteArray smartFolderXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>$archiver</key><string>NSKeyedArchiver</string>
	<key>$objects</key>
	<array>
		<string>$null</string>
		<dict>
			<key>$class</key><dict><key>CF$UID</key><integer>14</integer></dict>
			<key>NS.keys</key><array>
				<dict><key>CF$UID</key><integer>2</integer></dict>
				<dict><key>CF$UID</key><integer>3</integer></dict>
			</array>
			<key>NS.objects</key><array>
				<dict><key>CF$UID</key><integer>4</integer></dict>
				<dict><key>CF$UID</key><integer>15</integer></dict>
			</array>
		</dict>
		<string>SmartData</string>
		<string>Operation</string>
		<dict>
			<key>$class</key><dict><key>CF$UID</key><integer>13</integer></dict>
			<key>NS.objects</key><array><dict><key>CF$UID</key><integer>5</integer></dict></array>
		</dict>
		<dict>
			<key>$class</key><dict><key>CF$UID</key><integer>14</integer></dict>
			<key>NS.keys</key><array>
				<dict><key>CF$UID</key><integer>6</integer></dict>
				<dict><key>CF$UID</key><integer>7</integer></dict>
				<dict><key>CF$UID</key><integer>8</integer></dict>
				<dict><key>CF$UID</key><integer>9</integer></dict>
			</array>
			<key>NS.objects</key><array>
				<dict><key>CF$UID</key><integer>10</integer></dict>
				<dict><key>CF$UID</key><integer>11</integer></dict>
				<dict><key>CF$UID</key><integer>12</integer></dict>
				<dict><key>CF$UID</key><integer>16</integer></dict>
			</array>
		</dict>
		<string>Left</string>
		<string>Center</string>
		<string>Right</string>
		<string>Title</string>
		<string>title</string>
		<string>CONTAINS[cd]</string>
		<string>report</string>
		<dict>
			<key>$classes</key><array><string>NSMutableArray</string><string>NSArray</string><string>NSObject</string></array>
			<key>$classname</key><string>NSMutableArray</string>
		</dict>
		<dict>
			<key>$classes</key><array><string>NSMutableDictionary</string><string>NSDictionary</string><string>NSObject</string></array>
			<key>$classname</key><string>NSMutableDictionary</string>
		</dict>
		<true/>
		<dict>
			<key>$class</key><dict><key>CF$UID</key><integer>17</integer></dict>
			<key>NS.string</key><string>Title</string>
		</dict>
		<dict>
			<key>$classes</key><array><string>NSMutableString</string><string>NSString</string><string>NSObject</string></array>
			<key>$classname</key><string>NSMutableString</string>
		</dict>
	</array>
	<key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict>
	<key>$version</key><integer>100000</integer>
</dict>
</plist>
)";
    // The XML text is also written out as binary, so the same graph is unarchived from both
    // encodings.
    const plist::ReadResult xml = plist::read(smartFolderXml);
    ASSERT_TRUE(xml.ok()) << xml.error.toStdString();
    const QByteArray binary = plist::write(xml.value, plist::Format::Binary);
    // The Title key is a plain string, while the Title value is wrapped in NS.string with a
    // mutable class. Both must decode to plain strings, and the mutable containers to plain lists
    // and maps.
    const QVariantMap row {{"Left", "title"}, {"Center", "CONTAINS[cd]"}, {"Right", "report"}, {"Title", "Title"}};
    const QVariantMap expected {{"SmartData", QVariantList {row}}, {"Operation", true}};
    for (const QByteArray &archive : {smartFolderXml, binary}) {
        const KeyedUnarchiver::Result result = KeyedUnarchiver::unarchiveObjectWithData(archive);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_EQ(describe(result.value), describe(expected));
    }

    const QVariantMap dateClass = classDescription("NSDate", {"NSDate", "NSObject"});
    const QVariantMap dataClass = classDescription("NSMutableData", {"NSMutableData", "NSData", "NSObject"});
    // Object 1 is an array that refers to object 2 twice and to object 4 once. Objects 3, 5 and 6
    // are the class descriptions for the date, the array and the data.
    const QByteArray datesAndData = archiveOf(
        {arrayObject({uid(2), uid(4), uid(2)}, 5), QVariantMap {{"NS.time", 795225600.5}, {"$class", uid(3)}},
            dateClass, QVariantMap {{"NS.data", QByteArray("pdf")}, {"$class", uid(6)}}, kArrayClass, dataClass});
    const KeyedUnarchiver::Result result = KeyedUnarchiver::unarchiveObjectWithData(datesAndData);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    // NS.time counts seconds from the same reference point as toReferenceSeconds, and its .5 is
    // kept as 500 ms.
    const QDateTime date = utc(2026, 3, 15, 0, 0, 0, 500);
    // Both references to object 2 decode to equal dates.
    EXPECT_EQ(describe(result.value), describe(QVariantList {date, QByteArray("pdf"), date}));
}

// Other archivers store a date as a property-list date rather than as an
// NSDate instance with "NS.time".
TEST(KeyedArchiverTest, bareDatesReadAsDates)
{
    const QDateTime date = utc(2026, 3, 15, 9, 30); // whole seconds, as XML keeps them
    // Object 1 is an array that refers twice to object 3, a plain property-list date; object 2 is
    // the array's class.
    const QByteArray binary = archiveOf({arrayObject({uid(3), uid(3)}, 2), kArrayClass, date});
    const plist::ReadResult tree = plist::read(binary);
    ASSERT_TRUE(tree.ok()) << tree.error.toStdString();
    // The parsed tree is written back as XML to give the same archive with a <date> element, which
    // is checked before both forms are decoded.
    const QByteArray xml = plist::write(tree.value, plist::Format::Xml);
    ASSERT_TRUE(xml.contains("<date>"));
    for (const QByteArray &archive : {binary, xml}) {
        const KeyedUnarchiver::Result result = KeyedUnarchiver::unarchiveObjectWithData(archive);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_EQ(describe(result.value), describe(QVariantList {date, date}));
    }
}

TEST(KeyedArchiverTest, malformedArchivesFailCleanly)
{
    const QVariantMap dictionaryClass = classDescription("NSDictionary", {"NSDictionary", "NSObject"});
    // Builds a chain of levels arrays, each holding the next and the last one empty, with the
    // class description after them at index levels + 1.
    auto deepArrays = [](int levels) {
        QVariantList objects;
        for (int i = 1; i <= levels; ++i)
            objects.append(arrayObject(i < levels ? QVariantList {uid(i + 1)} : QVariantList {}, levels + 1));
        objects.append(kArrayClass);
        return archiveOf(objects);
    };
    // A small valid root is followed by a million integers that nothing refers to, so only the
    // size of the object table is under test.
    auto manyObjects = [] {
        QVariantList objects {arrayObject({uid(3)}, 2), kArrayClass};
        for (int i = 0; i < 1'000'000; ++i)
            objects.append(i);
        return archiveOf(objects);
    };
    // This valid archive is the base for the altered cases and is checked to read at the end, so
    // the failures come from the alterations alone.
    const QByteArray good = archiveOf({arrayObject({uid(3)}, 2), kArrayClass, QStringLiteral("x")});
    const std::pair<const char *, std::function<QByteArray()>> cases[] = {
        {"empty", [] { return QByteArray(); }},
        {"not a property list", [] { return QByteArray("hello"); }},
        {"truncated", [&] { return good.left(good.size() - 9); }},
        {"top level is an array", [] { return plist::write(QVariantList {1}, plist::Format::Binary); }},
        {"other archiver",
            [&] {
                QVariantMap top = plist::read(good).value.toMap();
                top["$archiver"] = "NSArchiver";
                return plist::write(top, plist::Format::Binary);
            }},
        {"other version",
            [&] {
                QVariantMap top = plist::read(good).value.toMap();
                top["$version"] = 99999;
                return plist::write(top, plist::Format::Binary);
            }},
        {"objects do not begin with $null",
            [] {
                const QVariantMap top {{"$archiver", "NSKeyedArchiver"}, {"$version", 100000},
                    {"$top", QVariantMap {{"root", uid(0)}}}, {"$objects", QVariantList {"x"}}};
                return plist::write(top, plist::Format::Binary);
            }},
        {"root out of range", [] { return archiveOf({QStringLiteral("x")}, uid(2)); }},
        {"root not a reference", [] { return archiveOf({QStringLiteral("x")}, 1); }},
        {"member out of range",
            [] {
                return archiveOf({arrayObject({uid(9)}, 2), kArrayClass});
            }},
        {"array refers to itself",
            [] {
                // An array that holds itself must be refused rather than recursed into without
                // end.
                return archiveOf({arrayObject({uid(1)}, 2), kArrayClass});
            }},
        {"two arrays refer to each other",
            [] {
                // The cycle can also run through two objects.
                return archiveOf({arrayObject({uid(2)}, 3), arrayObject({uid(1)}, 3), kArrayClass});
            }},
        {"10,000 levels deep", [&] { return deepArrays(10'000); }},
        {"a million objects", manyObjects},
        {"unknown class",
            [] {
                return archiveOf({arrayObject({}, 2), classDescription("NSURL", {"NSURL"})});
            }},
        {"class not accepted",
            [] {
                // SmartFolderData is refused because it is not among the accepted classes.
                return archiveOf({arrayObject({}, 2), classDescription("SmartFolderData", {"SmartFolderData"})});
            }},
        {"class reference to a string",
            [] {
                return archiveOf({arrayObject({}, 2), QStringLiteral("NSArray")});
            }},
        {"class reference to $null", [] { return archiveOf({arrayObject({}, 0)}); }},
        {"container without class",
            [] {
                return archiveOf({QVariantMap {{"NS.objects", QVariantList {}}}});
            }},
        {"members not an array",
            [] {
                return archiveOf({QVariantMap {{"NS.objects", 3}, {"$class", uid(2)}}, kArrayClass});
            }},
        {"nil in an array",
            [] {
                // uid(0) as a member stands for nil, which an array cannot hold.
                return archiveOf({arrayObject({uid(0)}, 2), kArrayClass});
            }},
        {"keys and values differ in number",
            [&] {
                // One key and no values.
                return archiveOf({QVariantMap {{"NS.keys", QVariantList {uid(3)}}, {"NS.objects", QVariantList {}},
                                      {"$class", uid(2)}},
                    dictionaryClass, QStringLiteral("k")});
            }},
        {"key not a string",
            [&] {
                return archiveOf({QVariantMap {{"NS.keys", QVariantList {uid(3)}},
                                      {"NS.objects", QVariantList {uid(3)}}, {"$class", uid(2)}},
                    dictionaryClass, 7});
            }},
        {"date without time",
            [] {
                return archiveOf({QVariantMap {{"NS.time", "yesterday"}, {"$class", uid(2)}},
                    classDescription("NSDate", {"NSDate", "NSObject"})});
            }},
        {"string class without string",
            [] {
                return archiveOf({QVariantMap {{"NS.string", 5}, {"$class", uid(2)}},
                    classDescription("NSMutableString", {"NSMutableString", "NSString", "NSObject"})});
            }},
        {"bare reference as an object", [] { return archiveOf({uid(1)}); }},
    };
    // Each case's archive is built only when its turn comes in the loop.
    for (const auto &[name, make] : cases) {
        const KeyedUnarchiver::Result result = KeyedUnarchiver::unarchiveObjectWithData(make());
        EXPECT_FALSE(result.ok()) << name;
        EXPECT_FALSE(result.value.isValid()) << name;
        // Every failure leaves no value and a message that starts with the same prefix.
        EXPECT_TRUE(result.error.startsWith("keyed archive: ")) << name;
    }
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(good).ok());
}

TEST(KeyedArchiverTest, onlyTheClassesNamedAreDecoded)
{
    const QByteArray archive = KeyedArchiver::archivedDataWithRootObject(QVariantList {utc(2020, 1, 1)});
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(archive).ok());
    // The second argument limits decoding to the classes named. The array's date member then
    // fails, and the message names NSDate.
    const KeyedUnarchiver::Result result = KeyedUnarchiver::unarchiveObjectWithData(archive, {"NSArray"});
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.error.contains("NSDate")) << result.error.toStdString();
}

// Shared objects are decoded once: forty levels that each refer to the one
// below twice would stand for 2^40 values if every reference were expanded.
TEST(KeyedArchiverTest, sharedReferencesCostNoMoreThanTheirFile)
{
    const int levels = 40;
    QVariantList objects;
    // Level i refers to level i + 1 twice. Decoding each object only once keeps the work linear in
    // the 40 levels instead of doubling at each one.
    for (int i = 1; i <= levels; ++i)
        objects.append(arrayObject(i < levels ? QVariantList {uid(i + 1), uid(i + 1)} : QVariantList {}, levels + 1));
    objects.append(kArrayClass);
    const KeyedUnarchiver::Result result = KeyedUnarchiver::unarchiveObjectWithData(archiveOf(objects));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    // The root holds its two references to level 2.
    EXPECT_EQ(result.value.toList().size(), 2);
}

// A value decoded once and reused deeper in the graph still counts its own
// depth, so sharing cannot build a value nested beyond the limit.
TEST(KeyedArchiverTest, sharedObjectsCountTowardsTheDepthLimit)
{
    // Object 1 holds a chain of 40 arrays (2..41) and object 2's chain again
    // below 40 further levels (42..81 ending in 2).
    QVariantList objects {arrayObject({uid(2), uid(42)}, 82)};
    // Objects 2 to 41 form one chain that ends in an empty array.
    for (int i = 2; i <= 41; ++i)
        objects.append(arrayObject(i < 41 ? QVariantList {uid(i + 1)} : QVariantList {}, 82));
    // Objects 42 to 81 form a second chain whose last link refers back to object 2. Object 2's
    // chain, already decoded, is therefore reached about 80 levels down.
    for (int i = 42; i <= 81; ++i)
        objects.append(arrayObject({uid(i < 81 ? i + 1 : 2)}, 82));
    objects.append(kArrayClass);
    const KeyedUnarchiver::Result result = KeyedUnarchiver::unarchiveObjectWithData(archiveOf(objects));
    EXPECT_FALSE(result.ok());
    // The 40-level graph of the previous test passes, so the depth limit lies above 40 levels and
    // below the depth reached here.
    EXPECT_TRUE(result.error.contains("nested")) << result.error.toStdString();
}

} // namespace
