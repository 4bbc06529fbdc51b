/*
 * Checks that QWSectionIndexSet compares, hashes and prints by its two values, in order.
 */
#include "support/QWSectionIndexSet.h"

#include <gtest/gtest.h>

namespace {

TEST(SectionIndexSet, ComparesAndHashesByValue)
{
    const QWSectionIndexSet pair(2, 3);
    EXPECT_EQ(pair, QWSectionIndexSet(2, 3));
    EXPECT_NE(pair, QWSectionIndexSet(3, 2));
    // (2, 3) hashes to 3,000,200,000; swapping the values gives another sum.
    EXPECT_EQ(pair.hash(), 2u * 100000u + 3u * 1000000000u);
    EXPECT_EQ(pair.description(), QStringLiteral("2, 3"));
    EXPECT_EQ(QWSectionIndexSet(QWSectionIndexSet::kNotFound, QWSectionIndexSet::kNotFound), QWSectionIndexSet(0, 0));
}

} // namespace
