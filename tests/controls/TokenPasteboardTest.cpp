/*
 * Feeds the editor's paste path clipboard data as another program might leave it: token lists that
 * are malformed, deeply nested or huge, text with control characters, and comma lists. It then
 * checks what follows the seeded token x. Helpers build binary property lists with the platform
 * writer, or by hand when the writer would refuse the nesting. The bytes for each case are made
 * only when that case runs.
 */
#include "TokenEditorFixture.h"

#include "controls/QWTokenPasteboard.h"
#include "platform/foundation/PropertyList.h"

#include <QClipboard>
#include <QMimeData>

#include <functional>

namespace {

QByteArray binaryList(const QVariant &value)
{
    return platform::plist::write(value, platform::plist::Format::Binary);
}

// One token entry in the Type/Data map shape.
QVariantMap entry(const QVariant &type, const QVariant &data)
{
    return {{QStringLiteral("Type"), type}, {QStringLiteral("Data"), data}};
}

// Arrays inside arrays, written byte by byte: the writer refuses such depth.
QByteArray deeplyNested(int depth)
{
    // Each level before the last writes a marker byte followed by the index of the next level,
    // level+1, as two big-endian bytes. Example, depth 1: the header takes 8 bytes, level 0 sits
    // at 8 and takes 3 bytes, level 1 sits at 11 and takes 1 byte, and the offset table starts at
    // 12.
    QByteArray data("bplist00");
    QList<quint32> offsets;
    for (int level = 0; level <= depth; ++level) {
        offsets.append(quint32(data.size()));
        if (level == depth) {
            data.append(char(0xA0));
            continue;
        }
        data.append(char(0xA1));
        data.append(char((level + 1) >> 8));
        data.append(char((level + 1) & 0xFF));
    }
    const quint64 tableOffset = quint64(data.size());
    // One four-byte big-endian offset per object, in level order.
    for (quint32 offset : offsets)
        for (int shift = 24; shift >= 0; shift -= 8)
            data.append(char((offset >> shift) & 0xFF));
    auto appendBigEndian = [&data](quint64 value) {
        for (int shift = 56; shift >= 0; shift -= 8)
            data.append(char((value >> shift) & 0xFF));
    };
    // The trailer ends with three 64-bit values: the object count, zero, and the offset table's
    // position.
    data.append(QByteArray(6, '\0'));
    data.append(char(4));
    data.append(char(2));
    appendBigEndian(quint64(offsets.size()));
    appendBigEndian(0);
    appendBigEndian(tableOffset);
    return data;
}

QByteArray manyEntries(int count)
{
    QVariantList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(entry(QStringLiteral("QWTokenTagAttachmentCell"), QStringLiteral("t%1").arg(i)));
    return binaryList(list);
}

// Clipboard contents another program may have left: the token list's
// bytes (made when the case runs: some are megabytes, and every start of the
// test program registers the cases), the plain text beside them, and what a
// paste after the token "x" leaves.
struct ForeignPaste {
    const char *name;
    // Empty means no token data goes on the clipboard at all.
    std::function<QByteArray()> tokenData;
    // A null string means no plain text is set.
    QString plainText;
    QString content;
};

void PrintTo(const ForeignPaste &c, std::ostream *os)
{
    *os << c.name;
}

class ForeignPasteTest : public TokenEditorTest, public testing::WithParamInterface<ForeignPaste> { };

TEST_P(ForeignPasteTest, PastesOnlyWellFormedTokens)
{
    const ForeignPaste &c = GetParam();
    editor->setTokenValues({"x"});
    auto *data = new QMimeData;
    if (c.tokenData)
        data->setData(tokenpasteboard::kTokenPboardType, c.tokenData());
    if (!c.plainText.isNull())
        data->setText(c.plainText);
    QApplication::clipboard()->setMimeData(data);
    play(QStringLiteral("<End><Paste>"));
    EXPECT_EQ(describeTokens(*editor), c.content);
}

const QString kTag = QStringLiteral("QWTokenTagAttachmentCell");
const QString kFallback = QStringLiteral("fallback");

// In MalformedEntriesSkipped only entry(kTag, "b") is well formed. The others have non-string
// Data, an extra key, a bare string, or a list as Type. Since one valid entry exists, the fallback
// text is not used. ControlCharactersDropped passes an explicit length so the embedded NUL
// survives into the data. The NUL and the 0x07 byte are then dropped, leaving abc.
INSTANTIATE_TEST_SUITE_P(Clipboard, ForeignPasteTest,
    testing::Values(ForeignPaste {"NotAList", [] { return binaryList(entry(kTag, "a")); }, kFallback, "[x]fallback"},
        ForeignPaste {"Garbage", [] { return QByteArray("bplist00\x01\x02garbage"); }, kFallback, "[x]fallback"},
        ForeignPaste {"MalformedEntriesSkipped",
            [] {
                return binaryList(
                    QVariantList {entry(kTag, 42), QVariantMap {{"Type", kTag}, {"Data", "a"}, {"More", "b"}},
                        QStringLiteral("loose"), entry(QVariantList {}, "c"), entry(kTag, "b")});
            },
            kFallback, "[x][b]"},
        ForeignPaste {"UnknownTypeIsLooseText",
            [] { return binaryList(QVariantList {entry("NSFileWrapper", "evil")}); }, {}, "[x]evil"},
        ForeignPaste {"ControlCharactersDropped",
            [] {
                return binaryList(QVariantList {entry(kTag,
                    QString::fromUtf8("a\0b\x07"
                                      "c",
                        5))});
            },
            {}, "[x][abc]"},
        ForeignPaste {"DeeplyNested", [] { return deeplyNested(5000); }, kFallback, "[x]fallback"},
        ForeignPaste {"MillionEntries", [] { return manyEntries(1'000'000); }, kFallback, "[x]fallback"},
        ForeignPaste {"PlainTextControlCharacters", {},
            QString::fromUtf8("a\0b\x01"
                              "c\nsecond",
                12),
            "[x]abc"}),
    [](const testing::TestParamInfo<ForeignPaste> &info) { return std::string(info.param.name); });

// Plain text pasted after the token "x": each name before a comma becomes
// a token of its own, as if typed, and what follows the last comma stays
// loose under the caret.
struct ListPaste {
    const char *name;
    // Text alone goes on the clipboard, with no token list.
    QString plainText;
    QString content;
};

void PrintTo(const ListPaste &c, std::ostream *os)
{
    *os << c.name;
}

class ListPasteTest : public TokenEditorTest, public testing::WithParamInterface<ListPaste> { };

TEST_P(ListPasteTest, NamesBeforeCommasBecomeTokens)
{
    const ListPaste &c = GetParam();
    editor->setTokenValues({"x"});
    owner.calls.clear();
    auto *data = new QMimeData;
    data->setText(c.plainText);
    QApplication::clipboard()->setMimeData(data);
    play(QStringLiteral("<End><Paste>"));
    EXPECT_EQ(describeTokens(*editor), c.content);
    // QList::value returns an empty string when nothing was reported, so that case fails the
    // comparison instead of indexing out of range.
    EXPECT_EQ(owner.changes().value(owner.changes().size() - 1), QStringLiteral("changed"));
    // Return tokenizes the loose tail, after which no token may still hold a comma.
    play(QStringLiteral("<Ret>"));
    EXPECT_FALSE(editor->tokenValues().join(QString()).contains(u',')) << editor->tokenString().toStdString();
}

// EmptyNamesDropped: empty and blank names between commas vanish, and the trailing comma leaves
// nothing loose. LooseTail keeps the blanks before b because the tail is not tokenized yet.
INSTANTIATE_TEST_SUITE_P(Lists, ListPasteTest,
    testing::Values(ListPaste {"ThreeNames", "tax,2024,receipts", "[x][tax][2024]receipts"},
        ListPaste {"BlanksAfterCommas", "tax, 2024, receipts,", "[x][tax][2024][receipts]"},
        ListPaste {"EmptyNamesDropped", ",,tax,, ,", "[x][tax]"}, ListPaste {"LooseTail", "a,  b", "[x][a]  b"}),
    [](const testing::TestParamInfo<ListPaste> &info) { return std::string(info.param.name); });

TEST_F(TokenEditorTest, PastedTokenListTextEntriesSplitAtCommas)
{
    editor->setTokenValues({"x"});
    // A String entry is split like typed text: a becomes a token and b stays loose, before the tag
    // entry c.
    QApplication::clipboard()->setMimeData(tokenpasteboard::mimeData(
        {{tokenpasteboard::kStringType, QStringLiteral("a,b")}, {QStringLiteral("QWTokenTagAttachmentCell"), "c"}}));
    play(QStringLiteral("<End><Paste>"));
    EXPECT_EQ(describeTokens(*editor), QStringLiteral("[x][a]b[c]"));
}

TEST_F(TokenEditorTest, MegabytesOfPlainTextPasteACappedLine)
{
    auto *data = new QMimeData;
    data->setText(QString(3 * 1024 * 1024, QLatin1Char('w')));
    QApplication::clipboard()->setMimeData(data);
    play(QStringLiteral("<Paste>"));
    // Loose text shows without brackets, so the description's length is the length of the pasted
    // line: the 3 MiB of text is capped to exactly the maximum.
    EXPECT_EQ(describeTokens(*editor).size(), tokenpasteboard::kMaximumPastedLength);
}

} // namespace
