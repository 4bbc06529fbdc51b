// Tag names that reach the library from imports or from the interface pass
// the same rule as tags on files.
#include "DatabaseFixture.h"

using namespace dbtest;

namespace {

// Opens and drains the library before each test, as the store helper tests do.
class TagNamesTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        open();
        drain();
    }

    // Builds an import record with a path, a thumbnail, an original file that does not exist, and
    // the given tag list.
    ImportRecord record(const QStringList &tags)
    {
        return ImportRecord {{QStringLiteral("Path"), QStringLiteral("/Documents/Mar 04, 2013/a.pdf")},
            {QStringLiteral("Thumb"), QStringLiteral("/Thumbnail/0123456789abcdef0123456789abcdef")},
            {QStringLiteral("Original"), testsupport::homePath() + QStringLiteral("/missing/a.pdf")},
            {QStringLiteral("Tags"), tags}};
    }
};

// The character sits between two letters, so trimming at the ends cannot remove it.
QString withChar(char16_t character)
{
    return QStringLiteral("a") + QChar(character) + QStringLiteral("b");
}

struct TagName {
    const char *name;
    QString tag;
    QString stored; // null when no tag is made
};

// Spaces, tabs and a zero-width space at either end are trimmed. Text left blank or empty makes no
// tag, and so does a control character or a lone surrogate inside the name.
const std::vector<TagName> kTagNames {
    {"plain", QStringLiteral("tax"), QStringLiteral("tax")},
    {"spaces around", QStringLiteral("  tax\t"), QStringLiteral("tax")},
    {"zero-width space around", QChar(0x200B) + QStringLiteral("tax"), QStringLiteral("tax")},
    {"blank", QStringLiteral(" \t "), QString()},
    {"only zero-width", QString(QChar(0x200B)), QString()},
    {"NUL", withChar(0x0000), QString()},
    {"ESC", withChar(0x001B), QString()},
    {"line feed", withChar(0x000A), QString()},
    {"lone surrogate", withChar(0xD800), QString()},
};

TEST_F(TagNamesTest, MadeTagsFollowTheTagRule)
{
    for (const TagName &name : kTagNames) {
        SCOPED_TRACE(name.name);
        const std::shared_ptr<DBTag> tag = engine().createTagByContext(name.tag);
        // A null stored name means creating the tag must return null.
        if (name.stored.isNull()) {
            EXPECT_FALSE(tag);
            continue;
        }
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->name(), name.stored);
    }
}

TEST_F(TagNamesTest, ImportedTagsFollowTheTagRule)
{
    QStringList tags;
    for (const TagName &name : kTagNames)
        tags << name.tag;
    std::vector<ObjectID> newTags;
    // The three valid entries all trim to "tax", so the file gets one tag and newTags holds one
    // ID.
    const auto files = engine().insertRecords({record(tags)}, nullptr, nullptr, newTags);
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files.front()->tags().size(), 1u);
    EXPECT_EQ(files.front()->tags().front()->name(), QStringLiteral("tax"));
    EXPECT_EQ(newTags.size(), 1u);
}

} // namespace
