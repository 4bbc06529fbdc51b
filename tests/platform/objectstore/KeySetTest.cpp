/*
 * Checks KeySet, a set of qint64 keys, against std::set over seeded random runs of inserts and
 * removals, and through removeIf and clear. It also checks SlotFlags, a resizable row of flags, at
 * slot counts on both sides of 64. Each random run compares every return value and the size after
 * each step, so a failure names the step where the two sets parted.
 */
#include "platform/objectstore/KeySet.h"
#include "platform/objectstore/SlotFlags.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

using platform::objectstore::KeySet;
using platform::objectstore::SlotFlags;

// Copies the keys as iterated into a std::set, so the final comparison does not depend on the
// order KeySet walks its keys.
std::set<qint64> contents(const KeySet &keys)
{
    return std::set<qint64>(keys.begin(), keys.end());
}

struct KeyMix {
    const char *name;
    int operations;
    qint64 keyRange; // keys are drawn from 1..keyRange
    // Chance out of 100 that a step inserts: with 80, draws 0 to 79 insert and 80 to 99 remove.
    int insertPercent;
};

class KeySetAgainstReference : public testing::TestWithParam<KeyMix> { };

// Random inserts and removals, checked against std::set after every step, so
// that the set is seen small, growing its index, and shrinking back.
TEST_P(KeySetAgainstReference, AgreesAfterEveryOperation)
{
    const KeyMix mix = GetParam();
    // A fixed seed gives the same sequence on each run, so the step number in a failure message
    // can be replayed.
    std::mt19937_64 random(42);
    std::uniform_int_distribution<qint64> anyKey(1, mix.keyRange);
    std::uniform_int_distribution<int> percent(0, 99);
    KeySet keys;
    std::set<qint64> reference;
    for (int i = 0; i < mix.operations; ++i) {
        const qint64 key = anyKey(random);
        if (percent(random) < mix.insertPercent)
            ASSERT_EQ(keys.insert(key), reference.insert(key).second) << "insert " << key << " at step " << i;
        else
            ASSERT_EQ(keys.remove(key), reference.erase(key) == 1) << "remove " << key << " at step " << i;
        ASSERT_EQ(keys.size(), reference.size());
        // The probe is drawn apart from the changed key, so contains is also checked for keys that
        // are absent.
        const qint64 probe = anyKey(random);
        ASSERT_EQ(keys.contains(probe), reference.count(probe) == 1) << "probe " << probe << " at step " << i;
    }
    EXPECT_EQ(contents(keys), reference);
}

// The key range bounds the set's size: 20 possible keys keep it small, 5000 keys at 80 percent
// inserts let it grow, and a range of 2^47 makes repeated keys rare. The lambda turns each mix's
// name into the test's name.
INSTANTIATE_TEST_SUITE_P(Mixes, KeySetAgainstReference,
    testing::Values(KeyMix {"FewKeysStayLinear", 400, 20, 50}, KeyMix {"AroundTheIndexLimit", 4000, 40, 55},
        KeyMix {"ManyKeysMostlyAdded", 6000, 5000, 80}, KeyMix {"ManyKeysChurning", 20000, 300, 50},
        KeyMix {"LargeKeys", 3000, qint64(1) << 47, 70}),
    [](const testing::TestParamInfo<KeyMix> &info) { return std::string(info.param.name); });

TEST(KeySet, RemoveIfKeepsTheOthersFindable)
{
    KeySet keys;
    for (qint64 key = 1; key <= 200; ++key)
        keys.insert(key);
    // Of 1 to 200, the 66 multiples of 3 go, leaving 134.
    keys.removeIf([](qint64 key) { return key % 3 == 0; });
    EXPECT_EQ(keys.size(), 134u);
    for (qint64 key = 1; key <= 200; ++key)
        EXPECT_EQ(keys.contains(key), key % 3 != 0) << key;
    // 3 was removed, so inserting it again succeeds; 4 stayed, so it is a duplicate.
    EXPECT_TRUE(keys.insert(3));
    EXPECT_FALSE(keys.insert(4));
}

TEST(KeySet, ClearEmptiesAndTheSetIsUsableAgain)
{
    KeySet keys;
    for (qint64 key = 1; key <= 100; ++key)
        keys.insert(key);
    keys.clear();
    EXPECT_TRUE(keys.isEmpty());
    EXPECT_FALSE(keys.contains(50));
    EXPECT_TRUE(keys.insert(50));
    EXPECT_TRUE(keys.contains(50));
}

class SlotFlagsOfSize : public testing::TestWithParam<size_t> { };

// Sizes on both sides of the flags kept in place.
TEST_P(SlotFlagsOfSize, SetFlagsReadBackAndClear)
{
    const size_t count = GetParam();
    SlotFlags flags;
    flags.reset(count);
    EXPECT_EQ(flags.size(), count);
    EXPECT_FALSE(flags.any());
    // Every third slot is set; with 65 slots that is 0, 3, ..., 63, leaving slot 64 clear.
    for (size_t slot = 0; slot < count; slot += 3)
        flags.set(slot);
    for (size_t slot = 0; slot < count; ++slot)
        EXPECT_EQ(flags[slot], slot % 3 == 0) << slot;
    // Slot 0 is always among those set, so any() is true for every count but 0.
    EXPECT_EQ(flags.any(), count > 0);
    flags.clear();
    for (size_t slot = 0; slot < count; ++slot)
        EXPECT_FALSE(flags[slot]) << slot;
    EXPECT_FALSE(flags.any());
}

TEST_P(SlotFlagsOfSize, OnlyTheLastSlotSetCounts)
{
    // A count of 0 is raised to 1 so that count - 1 is a real slot.
    const size_t count = std::max<size_t>(GetParam(), 1);
    SlotFlags flags;
    flags.reset(count);
    flags.set(count - 1);
    EXPECT_TRUE(flags.any());
    EXPECT_TRUE(flags[count - 1]);
    // Slot 0 reads as set only when it is also the last slot.
    EXPECT_EQ(flags[0], count == 1);
}

// A record's flags are reset to its entity's sizes, which may be either side
// of the flags kept in place.
TEST_P(SlotFlagsOfSize, ResetToAnotherSizeStartsClear)
{
    SlotFlags flags;
    flags.reset(130);
    flags.set(129);
    // Slot 129 was set at size 130; after a reset to any listed size, 130 itself included, no flag
    // may survive.
    flags.reset(GetParam());
    EXPECT_EQ(flags.size(), GetParam());
    EXPECT_FALSE(flags.any());
}

INSTANTIATE_TEST_SUITE_P(Sizes, SlotFlagsOfSize, testing::Values(0u, 1u, 63u, 64u, 65u, 130u));

} // namespace
