/*
 * Checks arrownavigation::target, which maps a selection, a grid of per-section item counts and an
 * arrow key to the single item the selection moves to. A table of cases feeds one parameterized
 * test. Each case builds a Grid with a fixed column count for every section and compares the
 * target's description with the expected index. A separate test shows that an empty selection, or
 * an index outside the grid, yields no target.
 */
#include "documents/ArrowNavigation.h"

#include <gtest/gtest.h>

#include <ostream>

using arrownavigation::Arrow;

namespace {

struct NavigationCase {
    const char *name;
    // Item count of each section in order; a zero makes an empty section, which moves step over.
    QList<qint64> counts;
    // Items per row, the same for every section because the test returns it for any section index.
    qint64 columns;
    bool listMode;
    // Pairs of section and item; with several, the arrow decides which one the move starts from.
    QList<QWSectionIndexSet> selected;
    Arrow arrow;
    QWSectionIndexSet expected;
};

// Lets gtest print a case by its name rather than its bytes.
void PrintTo(const NavigationCase &c, std::ostream *out)
{
    *out << c.name;
}

class ArrowNavigationTable : public testing::TestWithParam<NavigationCase> { };

TEST_P(ArrowNavigationTable, MovesTheSelectionToOneItem)
{
    const NavigationCase &c = GetParam();
    arrownavigation::Grid grid;
    grid.counts = c.counts;
    // Grid asks for the column count by section index; every section gets the case's value.
    grid.columns = [&c](qint64) { return c.columns; };
    grid.listMode = c.listMode;
    const auto target = arrownavigation::target(c.selected, grid, c.arrow);
    ASSERT_TRUE(target.has_value());
    // Compared as description text, so a failure prints both indexes readably.
    EXPECT_EQ(target->description().toStdString(), c.expected.description().toStdString());
}

// With counts {5, 8} and four columns, section 0 has rows 0-3 and a lone item 4, so Up from either
// column of section 1's first row lands on item 4. With {7, 2}, Down from item 6 (column 2) finds
// no column 2 in the next section and goes to item 0. With sections 1 and 3 selected, Left moves
// from the one in section 3 and Right from the one in section 1, whatever their order in the list.
const NavigationCase kCases[] = {
    {"up_into_short_last_row_from_column_0", {5, 8}, 4, false, {{1, 0}}, Arrow::Up, {0, 4}},
    {"up_into_short_last_row_from_column_3", {5, 8}, 4, false, {{1, 3}}, Arrow::Up, {0, 4}},
    {"up_within_a_section", {5, 8}, 4, false, {{1, 6}}, Arrow::Up, {1, 2}},
    {"up_from_the_first_section_stays", {5, 8}, 4, false, {{0, 2}}, Arrow::Up, {0, 2}},
    {"right_from_the_very_last_stays", {5, 8}, 4, false, {{1, 7}}, Arrow::Right, {1, 7}},
    {"left_from_the_very_first_stays", {5, 8}, 4, false, {{0, 0}}, Arrow::Left, {0, 0}},
    {"left_across_a_section", {5, 8}, 4, false, {{1, 0}}, Arrow::Left, {0, 4}},
    {"right_across_a_section", {5, 8}, 4, false, {{0, 4}}, Arrow::Right, {1, 0}},
    {"down_into_the_same_column", {6, 8}, 4, false, {{0, 5}}, Arrow::Down, {1, 1}},
    {"down_to_item_0_when_the_column_is_empty", {7, 2}, 4, false, {{0, 6}}, Arrow::Down, {1, 0}},
    {"down_within_a_section", {9}, 4, false, {{0, 1}}, Arrow::Down, {0, 5}},
    {"down_from_the_last_section_stays", {3, 2}, 4, false, {{1, 1}}, Arrow::Down, {1, 1}},
    {"list_up_goes_to_the_previous_sections_last", {3, 2}, 4, true, {{1, 0}}, Arrow::Up, {0, 2}},
    {"list_down_goes_to_the_next_sections_first", {3, 2}, 4, true, {{0, 2}}, Arrow::Down, {1, 0}},
    {"up_starts_from_the_highest_section", {4, 4, 4, 4}, 4, false, {{1, 0}, {3, 1}}, Arrow::Left, {3, 0}},
    {"down_starts_from_the_lowest_section", {4, 4, 4, 4}, 4, false, {{3, 1}, {1, 0}}, Arrow::Right, {1, 1}},
    {"left_steps_over_an_empty_section", {3, 0, 2}, 4, false, {{2, 0}}, Arrow::Left, {0, 2}},
    {"right_steps_over_an_empty_section", {3, 0, 2}, 4, false, {{0, 2}}, Arrow::Right, {2, 0}},
    {"up_steps_over_an_empty_section", {6, 0, 2}, 4, false, {{2, 1}}, Arrow::Up, {0, 5}},
    {"down_steps_over_an_empty_section", {2, 0, 3}, 4, false, {{0, 1}}, Arrow::Down, {2, 1}},
    {"down_with_only_empty_sections_below_stays", {2, 0, 0}, 4, false, {{0, 1}}, Arrow::Down, {0, 1}},
};

// The last argument names each instantiated test after the case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, ArrowNavigationTable, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<NavigationCase> &info) { return std::string(info.param.name); });

TEST(ArrowNavigation, NothingMovesWithoutASelectionOrForAVanishedItem)
{
    arrownavigation::Grid grid;
    grid.counts = {3};
    // An empty selection gives nothing to start from.
    EXPECT_FALSE(arrownavigation::target({}, grid, Arrow::Down));
    // Item 7 lies past section 0's three items and section 4 does not exist, so neither yields a
    // target.
    EXPECT_FALSE(arrownavigation::target({{0, 7}}, grid, Arrow::Down));
    EXPECT_FALSE(arrownavigation::target({{4, 0}}, grid, Arrow::Up));
}

} // namespace
