/*
 * Tests the suggestion list a search field asks for as the user types. Each doSearchValue call
 * rebuilds rows(), sets the selection and returns a completion. Later calls such as selectedRow,
 * titleOfRow, valueOfRow and doMoveRecordByKeyCode read or move within the rows of that last
 * search. A prefix on the term picks which kind of rows is listed, while a bare term gives a mixed
 * list. Before each test the fixture fills the library with tags and authors, some of them
 * trashed.
 */
#include "SmartFolderFixture.h"

#include "search/SearchSuggestions.h"

#include <QSet>

namespace {

class SearchSuggestionsTest : public smarttest::LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        for (const char *name : {"Invoice", "inbox", "Índice", "other"})
            engine().createTagByContext(QString::fromUtf8(name));
        // The trashed tag begins with "In" like the matching tags, so the "#in" and "ind" searches
        // show it is left out for being trashed, not for its name.
        engine().createTagByContext(QStringLiteral("Indigo"))->setIsTrash(true);
        engine().createAuthorByContext(QStringLiteral("Ann"));
        engine().createAuthorByContext(QStringLiteral("Anna Gone"))->setValueForKey(true, QStringLiteral("isTrash"));
    }

    // A set ignores row order, so these checks hold however the rows are sorted.
    static QSet<QString> namesOf(const SearchSuggestions &suggestions, SearchSuggestions::Row::Kind kind)
    {
        QSet<QString> names;
        for (const auto &row : suggestions.rows()) {
            if (row.kind == kind)
                names.insert(row.name);
        }
        return names;
    }

    SearchSuggestions suggestions;
};

// Trashed tags and authors are never offered, under any tab.
TEST_F(SearchSuggestionsTest, OffersNamesBeginningWithTheTermButNoTrashedOnes)
{
    EXPECT_EQ(suggestions.doSearchValue(QStringLiteral("#in")).left(1), QStringLiteral("#"));
    EXPECT_EQ(namesOf(suggestions, SearchSuggestions::Row::Tag), QSet<QString>({"Invoice", "inbox", "Índice"}));
    EXPECT_EQ(suggestions.rows().front().kind, SearchSuggestions::Row::TypedText);
    EXPECT_EQ(suggestions.selectedRow(), 0);
    EXPECT_EQ(suggestions.titleOfRow(0), QStringLiteral("Search for 'in'"));

    suggestions.doSearchValue(QString());
    EXPECT_EQ(suggestions.dataType(), SearchSuggestions::Tags);
    EXPECT_EQ(
        namesOf(suggestions, SearchSuggestions::Row::Tag), QSet<QString>({"Invoice", "inbox", "Índice", "other"}));
    EXPECT_EQ(suggestions.selectedRow(), -1);

    EXPECT_EQ(suggestions.doSearchValue(QStringLiteral("@an")), QStringLiteral("@Ann"));
    EXPECT_EQ(namesOf(suggestions, SearchSuggestions::Row::Author), QSet<QString>({"Ann"}));

    // With no prefix, the accent-free term still reaches "Índice". Row 0 is the typed text, so the
    // tag suggestion stands at row 1 and reports the tag prefix as its type.
    const QString completion = suggestions.doSearchValue(QStringLiteral("ind"));
    EXPECT_EQ(completion, QStringLiteral("Índice"));
    EXPECT_EQ(suggestions.selectedRow(), 1);
    EXPECT_EQ(suggestions.selectedRowDataType(), QStringLiteral("#"));
}

TEST_F(SearchSuggestionsTest, ListsFileTypesAndMovesTheSelection)
{
    suggestions.doSearchValue(QStringLiteral(".p"));
    const QSet<QString> extensions = namesOf(suggestions, SearchSuggestions::Row::FileType);
    EXPECT_TRUE(extensions.contains(QStringLiteral("pdf")));
    EXPECT_TRUE(extensions.contains(QStringLiteral("png")));
    EXPECT_EQ(suggestions.valueOfRow(1).left(2), QStringLiteral(".p"));
    EXPECT_TRUE(suggestions.titleOfRow(1).endsWith(u')'));

    suggestions.doSearchValue(QStringLiteral("@ann"));
    ASSERT_EQ(suggestions.rows().size(), 2);
    // After "@ann" the typed row is selected. The first key code moves to the author row and
    // returns its value, and the second code moves back to the typed row.
    EXPECT_EQ(suggestions.doMoveRecordByKeyCode(0xF701), QStringLiteral("@Ann"));
    EXPECT_TRUE(suggestions.doMoveRecordByKeyCode(0xF701).isNull()) << "no wrapping at the end";
    EXPECT_EQ(suggestions.doMoveRecordByKeyCode(0xF700), QStringLiteral("ann"));
    EXPECT_TRUE(suggestions.doMoveRecordByKeyCode(0xF700).isNull());
    EXPECT_EQ(suggestions.contentSize(), QSize(300, 101));

    suggestions.doSearchValue(QStringLiteral("zzz"));
    EXPECT_EQ(suggestions.rows().size(), 1);
    EXPECT_EQ(suggestions.selectedRow(), -1) << "the mixed list selects nothing when only the typed row stands";
    EXPECT_TRUE(suggestions.selectedRowDataType().isNull());
}

} // namespace
