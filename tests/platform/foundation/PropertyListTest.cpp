/*
 * Tests the property list reader and writer in both XML and binary formats. The tests cover round
 * trips of each supported value type, values the writer must refuse, and hand-built binary files
 * with broken trailers, offsets, counts, cycles and nesting. They also cover XML inputs with
 * entities or malformed structure, limits set by the caller, and exchange with libplist in both
 * directions. BinaryPlist assembles a binary file from raw object encodings, so the tests can
 * build inputs the writer never produces. Bad inputs must give both an error and an invalid value;
 * good inputs must equal an expected QVariant.
 */
#include "platform/foundation/PropertyList.h"

#include "testsupport/TempHome.h"

#include <QDebug>
#include <QDir>
#include <QPointF>
#include <QUrl>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

using namespace platform;

namespace {

// Renders a variant through QDebug, so a failure message shows both its type and its contents.
QString describe(const QVariant &value)
{
    QString text;
    QDebug(&text) << value;
    return text;
}

// A UTC QDateTime; the time defaults to midnight, so utc(2001, 1, 1) is the start of that day.
QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::UTC);
}

// Writes the low size bytes of value, most significant first, and drops any higher bytes. For
// example, bigEndian(258, 2) goes shift 8 then 0 and gives 0x01 0x02.
QByteArray bigEndian(quint64 value, int size)
{
    QByteArray out;
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
    return out;
}

// The form a UID takes as a QVariant: a one-key map under CF$UID. toLibplist recognises the same
// form.
QVariantMap uid(qlonglong reference)
{
    return {{QStringLiteral("CF$UID"), reference}};
}

// Names parameterised cases after their table entry (and format).
struct CaseName {
    // gtest needs parameter names that are unique identifiers; the table names are written that
    // way.
    template<class Info> std::string operator()(const Info &info) const { return info.param.name; }
};
struct CaseAndFormatName {
    template<class Info> std::string operator()(const Info &info) const
    {
        // Joins case and format, as in "AsciiStringXml".
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    }
};

// ---------------------------------------------------------------------------
// Round trips

struct RoundTripCase {
    const char *name;
    QVariant value;
    // An invalid QVariant here means the value reads back unchanged.
    QVariant expected; // the value read back, when it differs from `value`
};

std::vector<RoundTripCase> roundTripCases()
{
    QByteArray allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes.append(char(i));
    QVariantList manyElements;
    for (int i = 0; i < 300; ++i)
        manyElements.append(QStringLiteral("element %1").arg(i));
    // Mixes a non-ASCII key, nested lists and maps, and empty containers in one dictionary.
    const QVariantMap nested {
        {QStringLiteral("name"), QStringLiteral("Library")},
        {QStringLiteral("count"), 3},
        {QStringLiteral("items"), QVariantList {1, QStringLiteral("two"), QVariantMap {{QStringLiteral("x"), 2.5}}}},
        {QStringLiteral("Schlüssel ✓"), QVariantList {}},
        {QStringLiteral("empty"), QVariantMap {}},
    };
    // The expected column shows the reader's conversions. Int and long come back as qlonglong, and
    // float comes back as double. A QDate becomes UTC midnight, a QStringList becomes a
    // QVariantList and a QVariantHash becomes a QVariantMap. A null QString becomes an empty one.
    // Unsigned values above the qlonglong range stay unsigned.
    return {
        {"AsciiString", QStringLiteral("hello"), {}},
        {"EmptyString", QString(), QString(QLatin1String(""))},
        {"LongString", QString(40, QLatin1Char('x')), {}},
        {"NonAsciiString", QStringLiteral("Grüße, 日本語 and 🎉"), {}},
        {"MarkupCharacters", QStringLiteral("<a href=\"x\">&amp;</a> 'q'\r\n\ttab"), {}},
        {"Zero", 0, qlonglong(0)},
        {"SmallInteger", 42, qlonglong(42)},
        {"Negative", -1, qlonglong(-1)},
        {"Int64Min", std::numeric_limits<qlonglong>::min(), {}},
        {"Int64Max", std::numeric_limits<qlonglong>::max(), {}},
        {"Unsigned32", 4'000'000'000U, qlonglong(4'000'000'000LL)},
        {"UnsignedAboveInt64", qulonglong(std::numeric_limits<qlonglong>::max()) + 1, {}},
        {"Uint64Max", std::numeric_limits<qulonglong>::max(), {}},
        {"Long", QVariant::fromValue(long(-70000)), qlonglong(-70000)},
        {"Real", 3.25, {}},
        {"NegativeReal", -0.1, {}},
        {"HugeReal", 1e300, {}},
        {"Infinity", std::numeric_limits<double>::infinity(), {}},
        {"Float", 1.5f, 1.5},
        {"True", true, {}},
        {"False", false, {}},
        {"ReferenceDate", utc(2001, 1, 1), {}},
        {"DateBeforeReference", utc(1999, 12, 31, 23, 59, 59), {}},
        {"RecentDate", utc(2024, 5, 6, 7, 8, 9), {}},
        {"DayOnly", QDate(2020, 2, 29), utc(2020, 2, 29)},
        {"EmptyData", QByteArray(), {}},
        {"AllByteValues", allBytes, {}},
        {"LargeData", QByteArray(70'000, 'z'), {}},
        {"EmptyArray", QVariantList(), {}},
        {"MixedArray", QVariantList {QStringLiteral("a"), true, 2.0, QByteArray("b")}, {}},
        {"ManyElements", manyElements, {}},
        {"StringList", QStringList {QStringLiteral("a"), QStringLiteral("ü")},
            QVariantList {QStringLiteral("a"), QStringLiteral("ü")}},
        {"EmptyDictionary", QVariantMap(), {}},
        {"NestedDictionary", nested, {}},
        {"Hash", QVariantHash {{QStringLiteral("b"), 1}, {QStringLiteral("a"), 2}},
            QVariantMap {{QStringLiteral("a"), 2}, {QStringLiteral("b"), 1}}},
        {"Uid", QVariantList {uid(7), uid(70000)}, {}},
    };
}

struct FormatCase {
    const char *name;
    plist::Format format;
};

// Each parameterised suite runs every case once per format.
const FormatCase kFormats[] = {{"Xml", plist::Format::Xml}, {"Binary", plist::Format::Binary}};

class PropertyListRoundTrip : public testing::TestWithParam<std::tuple<RoundTripCase, FormatCase>> { };

TEST_P(PropertyListRoundTrip, ReadsBackWhatWasWritten)
{
    const auto &[testCase, format] = GetParam();
    QString error;
    // Writing must succeed, so any error text fails the test before the read.
    const QByteArray data = plist::write(testCase.value, format.format, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const plist::ReadResult result = plist::read(data);
    // On failure, prints the reader's error and up to 2000 bytes of the written output.
    ASSERT_TRUE(result.ok()) << result.error.toStdString() << "\n" << data.left(2000).toStdString();
    const QVariant expected = testCase.expected.isValid() ? testCase.expected : testCase.value;
    EXPECT_EQ(result.value, expected) << describe(result.value).toStdString()
                                      << " != " << describe(expected).toStdString();
    // A second write, without an error pointer, must give identical bytes; Hash relies on this
    // despite its unordered iteration.
    EXPECT_EQ(plist::write(testCase.value, format.format), data) << "output is not deterministic";
}

INSTANTIATE_TEST_SUITE_P(Values, PropertyListRoundTrip,
    testing::Combine(testing::ValuesIn(roundTripCases()), testing::ValuesIn(kFormats)), CaseAndFormatName());

// ULLONG max and -1 share one 64-bit pattern, so only a kept signedness makes the first read back
// as ULongLong and the second as LongLong.
TEST(PropertyList, IntegersKeepTheirSignedness)
{
    for (plist::Format format : {plist::Format::Xml, plist::Format::Binary}) {
        const QVariantList values {std::numeric_limits<qulonglong>::max(), -1};
        const QVariantList read = plist::read(plist::write(values, format)).value.toList();
        ASSERT_EQ(read.size(), 2);
        EXPECT_EQ(read[0].metaType().id(), QMetaType::ULongLong);
        EXPECT_EQ(read[0].toULongLong(), std::numeric_limits<qulonglong>::max());
        EXPECT_EQ(read[1].metaType().id(), QMetaType::LongLong);
        EXPECT_EQ(read[1].toLongLong(), -1);
    }
}

// The 891 milliseconds must survive the binary date encoding.
TEST(PropertyList, BinaryDatesKeepMilliseconds)
{
    const QDateTime date = utc(2023, 3, 4, 5, 6, 7, 891);
    EXPECT_EQ(plist::read(plist::write(date, plist::Format::Binary)).value.toDateTime(), date);
}

// NaN never compares equal to itself, so the check uses isnan instead of EXPECT_EQ.
TEST(PropertyList, NotANumberSurvivesBothFormats)
{
    for (plist::Format format : {plist::Format::Xml, plist::Format::Binary}) {
        const plist::ReadResult result = plist::read(plist::write(std::nan(""), format));
        ASSERT_TRUE(result.ok());
        EXPECT_TRUE(std::isnan(result.value.toDouble()));
    }
}

// The map holds the same entries as the hash. Equal output shows that the writer orders keys
// itself, whatever order the hash iterates in.
TEST(PropertyList, HashAndMapWriteTheSameBytes)
{
    const QVariantHash hash {{QStringLiteral("zeta"), 1}, {QStringLiteral("alpha"), 2}, {QStringLiteral("mu"), 3}};
    QVariantMap map;
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        map.insert(it.key(), it.value());
    for (plist::Format format : {plist::Format::Xml, plist::Format::Binary})
        EXPECT_EQ(plist::write(hash, format), plist::write(map, format));
}

// ---------------------------------------------------------------------------
// Values a property list cannot carry

struct WriteErrorCase {
    const char *name;
    QVariant value;
};

// Depth 0 is an empty list, and each step wraps the previous value in a one-element list:
// nestedArrays(2) is [[[]]].
QVariant nestedArrays(int depth)
{
    QVariant value = QVariantList();
    for (int i = 0; i < depth; ++i)
        value = QVariantList {value};
    return value;
}

class PropertyListWriteError : public testing::TestWithParam<std::tuple<WriteErrorCase, FormatCase>> { };

// A refused value must give empty output and a non-empty error, never partial bytes.
TEST_P(PropertyListWriteError, IsReportedNotWritten)
{
    const auto &[testCase, format] = GetParam();
    QString error;
    EXPECT_TRUE(plist::write(testCase.value, format.format, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

// QPointF and QUrl have no property list form, either alone or inside a container. An invalid date
// has no time to write. Six hundred levels go deeper than the 511 that NestingAtTheLimit reads
// back.
INSTANTIATE_TEST_SUITE_P(Values, PropertyListWriteError,
    testing::Combine(testing::ValuesIn(std::vector<WriteErrorCase> {
                         {"Invalid", QVariant()},
                         {"Point", QPointF(1, 2)},
                         {"Url", QUrl(QStringLiteral("https://example.org"))},
                         {"PointInsideArray", QVariantList {1, QPointF(1, 2)}},
                         {"PointInsideDictionary", QVariantMap {{QStringLiteral("p"), QPointF(1, 2)}}},
                         {"InvalidDate", QDateTime()},
                         {"TooDeep", nestedArrays(600)},
                     }),
        testing::ValuesIn(kFormats)),
    CaseAndFormatName());

// The XML writer refuses U+0007, while the binary form stores it and reads it back unchanged.
TEST(PropertyList, XmlRefusesControlCharactersThatBinaryCarries)
{
    const QString text = QStringLiteral("bell\x07");
    QString error;
    EXPECT_TRUE(plist::write(text, plist::Format::Xml, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(plist::read(plist::write(text, plist::Format::Binary)).value, text);
}

// ---------------------------------------------------------------------------
// Hand-made binary input

// Assembles a binary property list from raw objects; the trailer fields can
// be overridden to make it inconsistent.
struct BinaryPlist {
    // Raw object encodings in table order; the first one becomes object 0, the default top object.
    QList<QByteArray> objects;
    // Byte width of each offset table entry; build() truncates an offset that does not fit.
    int offsetSize = 1;
    // Byte width of each object reference inside arrays and dictionaries.
    int refSize = 1;
    // When set, these replace the counts and offsets the trailer would otherwise hold, to make it
    // inconsistent.
    std::optional<quint64> objectCount;
    std::optional<quint64> topObject;
    std::optional<quint64> tableOffset;
    std::optional<quint64> firstOffset;

    // Lays out the 8-byte header, the objects, the offset table and a 32-byte trailer. With the
    // single object 0x09 and the defaults, the object sits at 8 and the table at 9 holding 0x08.
    // The trailer starts at 10, for 42 bytes in all.
    QByteArray build() const
    {
        QByteArray out("bplist00");
        QList<quint64> offsets;
        for (const QByteArray &object : objects) {
            offsets.append(quint64(out.size()));
            out.append(object);
        }
        // Only the first table entry is replaced, after the real offsets are recorded, so the
        // objects stay where they are.
        if (firstOffset && !offsets.isEmpty())
            offsets[0] = *firstOffset;
        const quint64 table = quint64(out.size());
        for (quint64 offset : offsets)
            out.append(bigEndian(offset, offsetSize));
        // Trailer: six zero bytes, then the offset and reference sizes, then object count, top
        // object and table offset, each 8 bytes big-endian.
        out.append(QByteArray(6, '\0'));
        out.append(char(offsetSize));
        out.append(char(refSize));
        out.append(bigEndian(objectCount.value_or(quint64(objects.size())), 8));
        out.append(bigEndian(topObject.value_or(0), 8));
        out.append(bigEndian(tableOffset.value_or(table), 8));
        return out;
    }
};

// Each int keeps only its low 8 bits.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int value : values)
        out.append(char(value));
    return out;
}

// One array per level, each holding the next; the innermost is empty.
QByteArray deeplyNestedBinary(int depth)
{
    // Four-byte references let object numbers pass 255, which 100000 levels need.
    BinaryPlist plist {.offsetSize = 4, .refSize = 4};
    for (int i = 0; i < depth; ++i)
        plist.objects.append(QByteArray("\xA1", 1) + bigEndian(quint64(i + 1), 4));
    plist.objects.append(bytes({0xA0}));
    return plist.build();
}

// Each level an array of two references to the next: a small input that
// stands for 2^levels objects.
QByteArray exponentiallySharedBinary(int levels)
{
    // One-byte references limit this to fewer than 256 levels; 60 levels make 61 objects of at
    // most three bytes each.
    BinaryPlist plist;
    for (int i = 0; i < levels; ++i)
        plist.objects.append(bytes({0xA2, i + 1, i + 1}));
    plist.objects.append(bytes({0x09}));
    return plist.build();
}

struct BadInputCase {
    const char *name;
    QByteArray data;
};

std::vector<BadInputCase> badBinaryCases()
{
    // A valid base of a single object, which each trailer case corrupts in one field.
    const QList<QByteArray> one {bytes({0x09})};
    // Each entry breaks one rule of the format. The rules cover the header version, the trailer's
    // sizes, counts and offsets, references that leave the table or lead back into themselves, and
    // counts larger than the input. Others cover values cut short, types the reader refuses, and
    // the two inputs that stand for huge trees. HugeArrayCount and its neighbours claim far more
    // elements than the input holds.
    return {
        {"Empty", QByteArray()},
        {"HeaderOnly", QByteArray("bplist00")},
        {"OtherVersion", BinaryPlist {.objects = one}.build().replace(6, 2, "01")},
        {"OffsetSizeThree", BinaryPlist {.objects = one, .offsetSize = 3}.build()},
        {"RefSizeZero", BinaryPlist {.objects = one, .refSize = 0}.build()},
        {"NoObjects", BinaryPlist {.objects = one, .objectCount = 0}.build()},
        {"TopObjectOutOfRange", BinaryPlist {.objects = one, .topObject = 1}.build()},
        {"TableOffsetPastEnd", BinaryPlist {.objects = one, .tableOffset = 1'000'000}.build()},
        {"TableOffsetInHeader", BinaryPlist {.objects = one, .tableOffset = 2}.build()},
        {"HugeObjectCount", BinaryPlist {.objects = one, .objectCount = ~quint64(0)}.build()},
        {"OffsetPastObjects", BinaryPlist {.objects = one, .firstOffset = 200}.build()},
        {"OffsetInHeader", BinaryPlist {.objects = one, .firstOffset = 3}.build()},
        {"ReferenceOutOfRange", BinaryPlist {.objects = {bytes({0xA1, 0x05})}}.build()},
        {"ArrayContainsItself", BinaryPlist {.objects = {bytes({0xA1, 0x00})}}.build()},
        {"DictionaryContainsItself", BinaryPlist {.objects = {bytes({0xD1, 0x01, 0x00}), bytes({0x51, 'k'})}}.build()},
        {"IndirectCycle", BinaryPlist {.objects = {bytes({0xA1, 0x01}), bytes({0xA1, 0x00})}}.build()},
        {"KeyIsItsOwnDictionary", BinaryPlist {.objects = {bytes({0xD1, 0x00, 0x01}), bytes({0x09})}}.build()},
        {"HugeArrayCount",
            BinaryPlist {.objects = {bytes({0xAF, 0x13}) + bigEndian(0x7FFF'FFFF'FFFF'FFFFULL, 8)}}.build()},
        {"HugeDataCount", BinaryPlist {.objects = {bytes({0x4F, 0x13}) + bigEndian(~quint64(0), 8)}}.build()},
        {"HugeUtf16Count", BinaryPlist {.objects = {bytes({0x6F, 0x13}) + bigEndian(1ULL << 62, 8)}}.build()},
        {"HugeDictionaryCount", BinaryPlist {.objects = {bytes({0xDF, 0x12}) + bigEndian(0xFFFF'FFFF, 4)}}.build()},
        {"StringPastEnd", BinaryPlist {.objects = {bytes({0x5A, 'a', 'b', 'c'})}}.build()},
        {"LengthNotAnInteger", BinaryPlist {.objects = {bytes({0x5F, 0x23, 0, 0, 0, 0, 0, 0, 0, 0})}}.build()},
        {"IntegerPastEnd", BinaryPlist {.objects = {bytes({0x13, 0x01})}}.build()},
        {"IntegerBeyond64Bits", BinaryPlist {.objects = {bytes({0x14}) + bigEndian(1, 8) + bigEndian(0, 8)}}.build()},
        {"RealOfOddSize", BinaryPlist {.objects = {bytes({0x21, 0, 0})}}.build()},
        {"DateOutOfRange", BinaryPlist {.objects = {bytes({0x33}) + bigEndian(0x7FF0'0000'0000'0000ULL, 8)}}.build()},
        {"KeyNotAString",
            BinaryPlist {.objects = {bytes({0xD1, 0x01, 0x02}), bytes({0x10, 0x05}), bytes({0x09})}}.build()},
        {"UnknownType", BinaryPlist {.objects = {bytes({0x70})}}.build()},
        {"NullObject", BinaryPlist {.objects = {bytes({0x00})}}.build()},
        {"SetObject", BinaryPlist {.objects = {bytes({0xC0})}}.build()},
        {"DeepNesting", deeplyNestedBinary(100'000)},
        {"ExponentialSharing", exponentiallySharedBinary(60)},
    };
}

class PropertyListBadInput : public testing::TestWithParam<BadInputCase> { };

TEST_P(PropertyListBadInput, GivesAnError)
{
    const plist::ReadResult result = plist::read(GetParam().data);
    EXPECT_FALSE(result.ok()) << describe(result.value).left(200).toStdString();
    // A failed read must not hand back a partial value; the first 200 characters of any value are
    // printed to show what leaked.
    EXPECT_FALSE(result.value.isValid());
}

// The same suite is instantiated again below with XML cases, under a different prefix.
INSTANTIATE_TEST_SUITE_P(Binary, PropertyListBadInput, testing::ValuesIn(badBinaryCases()), CaseName());

struct GoodInputCase {
    const char *name;
    QByteArray data;
    QVariant expected;
};

std::vector<GoodInputCase> goodBinaryCases()
{
    // The 16-byte integer has its high 8 bytes all ones and reads as -5. The Uid's two bytes 0x01
    // 0x02 give 258. The UTF-16 case keeps a lone surrogate as it is. SharedObject refers to
    // object 1 three times, which is allowed because no cycle forms. 511 levels are still
    // accepted.
    return {
        {"NegativeSixteenByteInteger",
            BinaryPlist {.objects = {bytes({0x14}) + bigEndian(~quint64(0), 8) + bigEndian(quint64(-5), 8)}}.build(),
            qlonglong(-5)},
        {"FourByteReal", BinaryPlist {.objects = {bytes({0x22, 0x3F, 0xC0, 0x00, 0x00})}}.build(), 1.5},
        {"Utf16String", BinaryPlist {.objects = {bytes({0x62, 0x00, 0xFC, 0xD8, 0x3C})}}.build(),
            QString(QChar(0xFC)) + QChar(0xD83C)},
        {"CountInFollowingInteger", BinaryPlist {.objects = {bytes({0x5F, 0x10, 0x01, 'x'})}}.build(),
            QStringLiteral("x")},
        {"Uid", BinaryPlist {.objects = {bytes({0x81, 0x01, 0x02})}}.build(), uid(258)},
        {"SharedObject", BinaryPlist {.objects = {bytes({0xA3, 0x01, 0x01, 0x01}), bytes({0x51, 's'})}}.build(),
            QVariantList {QStringLiteral("s"), QStringLiteral("s"), QStringLiteral("s")}},
        {"NestingAtTheLimit", deeplyNestedBinary(511), nestedArrays(511)},
    };
}

class PropertyListGoodInput : public testing::TestWithParam<GoodInputCase> { };

TEST_P(PropertyListGoodInput, IsRead)
{
    const plist::ReadResult result = plist::read(GetParam().data);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.value, GetParam().expected) << describe(result.value).left(200).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Binary, PropertyListGoodInput, testing::ValuesIn(goodBinaryCases()), CaseName());

// The trailer sits at the end, so every shorter prefix lacks it. Length 0 repeats the Empty case
// and length 8 the HeaderOnly one.
TEST(PropertyList, EveryTruncationOfABinaryListIsAnError)
{
    const QVariantMap value {{QStringLiteral("list"), QVariantList {1, QStringLiteral("ü"), QByteArray(20, 'd')}},
        {QStringLiteral("date"), utc(2020, 1, 1)}};
    const QByteArray data = plist::write(value, plist::Format::Binary);
    for (qsizetype length = 0; length < data.size(); ++length)
        EXPECT_FALSE(plist::read(data.left(length)).ok()) << "length " << length;
}

TEST(PropertyList, LimitsAreTheCallers)
{
    // The binary array holds five objects: the array itself plus its four integers.
    const QByteArray data = plist::write(QVariantList {1, 2, 3, 4}, plist::Format::Binary);
    // Four objects are refused and five are allowed, so the limit counts the top array too.
    EXPECT_FALSE(plist::read(data, {.maxObjects = 4}).ok());
    EXPECT_TRUE(plist::read(data, {.maxObjects = 5}).ok());
    // maxDepth 0 rejects even the top-level array.
    EXPECT_FALSE(plist::read(data, {.maxDepth = 0}).ok());
    // An input one byte over maxInputBytes is refused.
    EXPECT_FALSE(plist::read(data, {.maxInputBytes = data.size() - 1}).ok());
    const QByteArray xml = plist::write(QVariantList {1, 2, 3, 4}, plist::Format::Xml);
    // The XML reader applies the same object and depth limits; ten bytes is far below the
    // document's size.
    EXPECT_FALSE(plist::read(xml, {.maxObjects = 4}).ok());
    EXPECT_FALSE(plist::read(xml, {.maxDepth = 0}).ok());
    EXPECT_FALSE(plist::read(xml, {.maxInputBytes = 10}).ok());
}

// ---------------------------------------------------------------------------
// XML input

const char kDocumentType[] = "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";

// Wraps body in a full document. Passing an empty documentType omits the DOCTYPE line but keeps
// the newline.
QByteArray xmlDocument(const QByteArray &body, const QByteArray &documentType = kDocumentType)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + documentType + "\n<plist version=\"1.0\">" + body
        + "</plist>\n";
}

std::vector<BadInputCase> badXmlCases()
{
    // Any DOCTYPE that declares entities is refused, even when the entity is never used. A
    // reference to an undeclared entity fails with or without a document type. In EntityExpansion,
    // c would expand to 10 × 10 × 10 = 1000 characters. The deep cases nest 100000 levels, and the
    // unclosed one ends mid-dictionary.
    return {
        {"Empty", QByteArray()},
        {"NotXml", QByteArray("just text")},
        {"InternalEntity", xmlDocument("<string>&a;</string>", "<!DOCTYPE plist [<!ENTITY a \"x\">]>")},
        {"EntityDeclaredButUnused", xmlDocument("<string>a</string>", "<!DOCTYPE plist [<!ENTITY a \"x\">]>")},
        {"ExternalEntity",
            xmlDocument("<string>&e;</string>", "<!DOCTYPE plist [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>")},
        {"EntityExpansion",
            xmlDocument("<string>&c;</string>",
                "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;"
                "&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>")},
        {"UndeclaredEntity", xmlDocument("<string>&nbsp;</string>")},
        {"UndeclaredEntityWithoutDocumentType", xmlDocument("<string>&foo;</string>", "")},
        {"UndeclaredEntityInKey", xmlDocument("<dict><key>&foo;</key><true/></dict>")},
        {"UnclosedTags", "<plist><array><string>a</string>"},
        {"UnclosedString", "<plist><string>a</plist>"},
        {"MismatchedTags", xmlDocument("<array></dict>")},
        {"UnknownElement", xmlDocument("<foo/>")},
        {"ElementInsideString", xmlDocument("<string>a<b/>c</string>")},
        {"KeyWithoutValue", xmlDocument("<dict><key>a</key></dict>")},
        {"ValueWithoutKey", xmlDocument("<dict><string>a</string></dict>")},
        {"TextInArray", xmlDocument("<array>loose<true/></array>")},
        {"BadInteger", xmlDocument("<integer>12a</integer>")},
        {"IntegerBeyond64Bits", xmlDocument("<integer>99999999999999999999</integer>")},
        {"BadReal", xmlDocument("<real>one</real>")},
        {"BadDate", xmlDocument("<date>yesterday</date>")},
        {"BadBase64", xmlDocument("<data>@@@@</data>")},
        {"TextInBoolean", xmlDocument("<true>yes</true>")},
        {"TwoValues", xmlDocument("<true/><false/>")},
        {"EmptyPlist", xmlDocument("")},
        {"ContentAfterPlist", xmlDocument("<true/>") + "<true/>"},
        {"DeepNesting",
            "<plist>" + QByteArray("<array>").repeated(100'000) + QByteArray("</array>").repeated(100'000)
                + "</plist>"},
        {"DeepNestingUnclosed", "<plist>" + QByteArray("<dict><key>k</key>").repeated(100'000)},
    };
}

INSTANTIATE_TEST_SUITE_P(Xml, PropertyListBadInput, testing::ValuesIn(badXmlCases()), CaseName());

std::vector<GoodInputCase> goodXmlCases()
{
    // Only the five predefined entities and character references are resolved. Infinity may be
    // spelled out, and whitespace around integers and inside base64 is ignored. A +02:00 offset
    // moves 02:00 back to midnight UTC. Empty elements give empty values, and a UTF-16 document
    // with a byte-order mark is read.
    return {
        {"PredefinedEntities", xmlDocument("<string>&lt;&amp;&gt;&quot;&apos;&#x41;&#66;</string>"),
            QStringLiteral("<&>\"'AB")},
        {"CharacterData", xmlDocument("<string><![CDATA[<not markup>]]></string>"), QStringLiteral("<not markup>")},
        {"WithoutPlistElement", "<dict><key>a</key><integer>1</integer></dict>",
            QVariantMap {{QStringLiteral("a"), 1}}},
        {"CommentsAndWhitespace",
            xmlDocument("\n  <!-- note -->\n  <array>\n\t<!-- x --><true/>\n  </array>\n  <?pi data?>\n"),
            QVariantList {true}},
        {"SpelledReals", xmlDocument("<array><real>+infinity</real><real>-infinity</real><real>2.5e3</real></array>"),
            QVariantList {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 2500.0}},
        {"PaddedInteger", xmlDocument("<integer> 18446744073709551615\n</integer>"),
            std::numeric_limits<qulonglong>::max()},
        {"WrappedBase64", xmlDocument("<data>\n\taGVs\n\tbG8=\n</data>"), QByteArray("hello")},
        {"DateWithOffset", xmlDocument("<date>2001-01-01T02:00:00+02:00</date>"), utc(2001, 1, 1)},
        {"EmptyElements", xmlDocument("<array><string/><dict/><array/><data/></array>"),
            QVariantList {QString(QLatin1String("")), QVariantMap(), QVariantList(), QByteArray()}},
        {"Utf16Document",
            QByteArray("\xFF\xFE", 2) +
                [] {
                    const QString text = QStringLiteral(
                        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><string>ü</string></plist>");
                    // The bytes of the QString's UTF-16 units follow the FF FE byte-order mark
                    // given above.
                    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
                }(),
            QStringLiteral("ü")},
    };
}

INSTANTIATE_TEST_SUITE_P(Xml, PropertyListGoodInput, testing::ValuesIn(goodXmlCases()), CaseName());

// Every string in `value`, dictionary keys included.
void collectStrings(const QVariant &value, QStringList &out)
{
    // Checks each type in turn; a value matches at most one of these branches.
    if (value.typeId() == QMetaType::QString)
        out.append(value.toString());
    if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant &element : value.toList())
            collectStrings(element, out);
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // Keys are collected too, so an empty key is checked for null as well.
            out.append(it.key());
            collectStrings(it.value(), out);
        }
    }
}

// An empty string element is the empty string, not a missing value: a null
// QString would be stored as nil further on.
std::vector<GoodInputCase> emptyStringCases()
{
    // One empty key mapped to one empty value, for both dictionary cases.
    const QVariantMap emptyKeyAndValue {{QStringLiteral(""), QStringLiteral("")}};
    return {
        {"XmlSelfClosing", xmlDocument("<string/>"), QStringLiteral("")},
        {"XmlOpenAndClose", xmlDocument("<string></string>"), QStringLiteral("")},
        {"XmlEmptyKey", xmlDocument("<dict><key></key><string/></dict>"), emptyKeyAndValue},
        {"BinaryAscii", BinaryPlist {.objects = {bytes({0x50})}}.build(), QStringLiteral("")},
        {"BinaryUtf16", BinaryPlist {.objects = {bytes({0x60})}}.build(), QStringLiteral("")},
        {"BinaryEmptyKey", BinaryPlist {.objects = {bytes({0xD1, 0x01, 0x01}), bytes({0x50})}}.build(),
            emptyKeyAndValue},
    };
}

class PropertyListEmptyString : public testing::TestWithParam<GoodInputCase> { };

TEST_P(PropertyListEmptyString, IsReadAsEmptyNotNull)
{
    const plist::ReadResult result = plist::read(GetParam().data);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.value, GetParam().expected) << describe(result.value).toStdString();
    QStringList strings;
    collectStrings(result.value, strings);
    // At least one string must be found, or the loop below would pass with nothing checked.
    ASSERT_FALSE(strings.isEmpty());
    for (const QString &text : std::as_const(strings))
        EXPECT_FALSE(text.isNull());
}

INSTANTIATE_TEST_SUITE_P(Values, PropertyListEmptyString, testing::ValuesIn(emptyStringCases()), CaseName());

// ---------------------------------------------------------------------------
// Interchange with another implementation's writer and reader. Only values we
// made ourselves ever reach its parser.

using LibplistNode = std::unique_ptr<std::remove_pointer_t<plist_t>, decltype(&plist_free)>;

// Milliseconds from the Unix epoch to 2001-01-01 UTC, the origin of property list dates: 11323
// days × 86400 s.
constexpr qint64 kReferenceDateMSecs = 978'307'200'000LL;

// Covers only the types that interchangeValue uses. Int and LongLong go in as unsigned with the
// same 64 bits; every integer sent here is non-negative.
plist_t toLibplist(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
        return plist_new_uint(quint64(value.toLongLong()));
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QDateTime: {
        // Splits the offset from 2001 into whole seconds and microseconds. 08:09:10 on a whole
        // second gives zero microseconds.
        const qint64 msecs = value.toDateTime().toMSecsSinceEpoch() - kReferenceDateMSecs;
        return plist_new_date(int32_t(msecs / 1000), int32_t(msecs % 1000) * 1000);
    }
    case QMetaType::QByteArray:
        return plist_new_data(value.toByteArray().constData(), quint64(value.toByteArray().size()));
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        for (const QVariant &element : value.toList())
            plist_array_append_item(array, toLibplist(element));
        return array;
    }
    default: {
        // Every other type is treated as a map. A map whose only key is CF$UID becomes a libplist
        // UID, the inverse of uid().
        const QVariantMap map = value.toMap();
        if (map.size() == 1 && map.firstKey() == QLatin1String("CF$UID"))
            return plist_new_uid(quint64(map.first().toLongLong()));
        plist_t dict = plist_new_dict();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            plist_dict_set_item(dict, it.key().toUtf8().constData(), toLibplist(it.value()));
        return dict;
    }
    }
}

// Copies a C string returned by libplist, then frees it.
QString takeString(char *text)
{
    const QString result = QString::fromUtf8(text);
    std::free(text);
    return result;
}

QVariant fromLibplist(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        char *text = nullptr;
        plist_get_string_val(node, &text);
        return takeString(text);
    }
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return flag != 0;
    }
    case PLIST_UINT: {
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        // Unsigned integers come back as qlonglong, the same type the reader gives for these
        // values.
        return qlonglong(number);
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return number;
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t micros = 0;
        plist_get_date_val(node, &seconds, &micros);
        // Microseconds are cut to whole milliseconds to match QDateTime.
        return QDateTime::fromMSecsSinceEpoch(kReferenceDateMSecs + qint64(seconds) * 1000 + micros / 1000, Qt::UTC);
    }
    case PLIST_DATA: {
        char *data = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &data, &length);
        const QByteArray result(data, qsizetype(length));
        std::free(data);
        return result;
    }
    case PLIST_UID: {
        uint64_t reference = 0;
        plist_get_uid_val(node, &reference);
        return uid(qlonglong(reference));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
            list.append(fromLibplist(plist_array_get_item(node, i)));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        // The iterator yields a null key once the entries run out.
        while (true) {
            char *key = nullptr;
            plist_t child = nullptr;
            plist_dict_next_item(node, iter, &key, &child);
            if (!key)
                break;
            map.insert(takeString(key), fromLibplist(child));
        }
        std::free(iter);
        return map;
    }
    default:
        // Any other node type gives an invalid QVariant, which then fails the comparison.
        return {};
    }
}

QByteArray libplistWrite(const QVariant &value, plist::Format format)
{
    // The node tree is freed when this function returns, after serialisation.
    LibplistNode node(toLibplist(value), &plist_free);
    char *data = nullptr;
    uint32_t length = 0;
    if (format == plist::Format::Binary)
        plist_to_bin(node.get(), &data, &length);
    else
        plist_to_xml(node.get(), &data, &length);
    const QByteArray result(data, qsizetype(length));
    std::free(data);
    return result;
}

QVariant libplistRead(const QByteArray &data, plist::Format format)
{
    plist_t raw = nullptr;
    if (format == plist::Format::Binary)
        plist_from_bin(data.constData(), uint32_t(data.size()), &raw);
    else
        plist_from_xml(data.constData(), uint32_t(data.size()), &raw);
    // A parse that produced no node gives an invalid QVariant, so the comparison fails rather than
    // crashing.
    LibplistNode node(raw, &plist_free);
    return node ? fromLibplist(node.get()) : QVariant();
}

// Mixes integers of growing width (0, 255, 70000 and five billion) with a non-ASCII key, a date,
// bytes and UIDs. The forty-element list and the long string have more than fifteen entries, so in
// binary their counts go into a following integer.
QVariant interchangeValue()
{
    QVariantList many;
    for (int i = 0; i < 40; ++i)
        many.append(i * 1000);
    return QVariantMap {
        {QStringLiteral("ascii"), QStringLiteral("plain text that is longer than fifteen")},
        {QStringLiteral("unicode ✓"), QStringLiteral("Grüße 日本語 🎉")},
        {QStringLiteral("integers"),
            QVariantList {qlonglong(0), qlonglong(255), qlonglong(70'000), qlonglong(5'000'000'000LL)}},
        {QStringLiteral("real"), 0.375},
        {QStringLiteral("flags"), QVariantList {true, false}},
        {QStringLiteral("date"), utc(2021, 6, 7, 8, 9, 10)},
        {QStringLiteral("data"), QByteArray("\x00\x01\xFEpayload", 10)},
        {QStringLiteral("many"), many},
        {QStringLiteral("nested"),
            QVariantMap {{QStringLiteral("empty"), QVariantMap()}, {QStringLiteral("list"), QVariantList()}}},
        {QStringLiteral("$objects"), QVariantList {uid(1), uid(300)}},
    };
}

class PropertyListInterchange : public testing::TestWithParam<FormatCase> { };

TEST_P(PropertyListInterchange, WeReadTheOtherWriter)
{
    // Each call to interchangeValue builds a fresh value, so the expected value is independent of
    // the one written.
    const QByteArray data = libplistWrite(interchangeValue(), GetParam().format);
    const plist::ReadResult result = plist::read(data);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.value, interchangeValue()) << describe(result.value).toStdString();
}

TEST_P(PropertyListInterchange, TheOtherReaderReadsUs)
{
    const QVariant value = interchangeValue();
    const QVariant read = libplistRead(plist::write(value, GetParam().format), GetParam().format);
    EXPECT_EQ(read, value) << describe(read).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Formats, PropertyListInterchange, testing::ValuesIn(kFormats), CaseName());

// ---------------------------------------------------------------------------
// Files

TEST(PropertyListFile, WritesAndReadsBack)
{
    const QString path = testsupport::homePath() + QStringLiteral("/settings.plist");
    const QVariantMap value {{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("two")}};
    // Both formats write to the same path, so the binary write replaces the XML file.
    for (plist::Format format : {plist::Format::Xml, plist::Format::Binary}) {
        QString error;
        ASSERT_TRUE(plist::writeFile(path, value, format, &error)) << error.toStdString();
        const plist::ReadResult result = plist::readFile(path);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_EQ(result.value, value);
    }
    // Hidden files are listed too, so a temporary file left beside the target would fail this.
    EXPECT_EQ(QDir(testsupport::homePath()).entryList(QDir::Files | QDir::Hidden),
        QStringList {QStringLiteral("settings.plist")});
}

TEST(PropertyListFile, FailedWriteKeepsTheOldFile)
{
    const QString path = testsupport::writeFile(QStringLiteral("kept.plist"), plist::write(1, plist::Format::Xml));
    QString error;
    // A QPointF cannot be written, so the write fails and the earlier contents must remain
    // readable as 1.
    EXPECT_FALSE(plist::writeFile(path, QPointF(), plist::Format::Xml, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(plist::readFile(path).value, 1);
}

TEST(PropertyListFile, ErrorsAreReported)
{
    QString error;
    EXPECT_FALSE(
        plist::writeFile(testsupport::homePath() + QStringLiteral("/missing/x.plist"), 1, plist::Format::Xml, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(plist::readFile(testsupport::homePath() + QStringLiteral("/none.plist")).ok());
    const QString big = testsupport::writeFile(
        QStringLiteral("big.plist"), plist::write(QByteArray(1000, 'b'), plist::Format::Binary));
    // The file holds 1000 data bytes plus framing, far over a 100-byte limit; without the limit it
    // reads.
    EXPECT_FALSE(plist::readFile(big, {.maxInputBytes = 100}).ok());
    EXPECT_TRUE(plist::readFile(big).ok());
}

} // namespace
