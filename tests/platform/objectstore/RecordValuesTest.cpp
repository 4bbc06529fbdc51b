/*
 * Tests RecordValues, which keeps one value per slot of a ValueLayout built from a list of
 * attribute types, and RecordKeys, a fixed-size array of 64-bit keys. Most tests build the layout
 * from the shared slot cases, write through setValue or the typed setters, and read back with
 * value(), checking both the value and its QVariant type. They cover the form in which values are
 * stored, nil handling (booleans read false instead of nil), independence of copies, copySlot,
 * layouts with many slots, and freeing a record after its layout has been destroyed.
 */
#include "platform/objectstore/RecordValues.h"
#include "platform/objectstore/ManagedObject.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using platform::objectstore::AttributeType;
using platform::objectstore::RecordKeys;
using platform::objectstore::RecordValues;
using platform::objectstore::storedFormOf;
using platform::objectstore::ValueLayout;

// One slot case: a name used in failure messages, the attribute type of its slot and a value to
// store there.
struct SlotCase {
    const char *name;
    AttributeType type;
    QVariant value;
};

// One slot of every type, in an order that mixes the widths, so that each
// value is read back from where the layout put it.
const std::vector<SlotCase> &slotCases()
{
    // Slot numbers are positions in this list, so the tests below use 1 for the title, 3 for the
    // 64-bit size, 7 for the date and 8 for the bytes.
    static const std::vector<SlotCase> cases {
        {"flag", AttributeType::Boolean, true},
        {"title", AttributeType::String, QStringLiteral("Über den Fluß")},
        {"rate", AttributeType::Integer32, -7},
        {"size", AttributeType::Integer64, qint64(1) << 40},
        {"other flag", AttributeType::Boolean, false},
        {"short", AttributeType::Integer16, 12},
        {"score", AttributeType::Double, 2.5},
        {"imported", AttributeType::Date, QDateTime(QDate(2013, 3, 4), QTime(10, 20, 30, 400), Qt::UTC)},
        {"thumbnail", AttributeType::Binary, QByteArray("\x00\x01\x02", 3)},
        {"empty text", AttributeType::String, QStringLiteral("")},
    };
    return cases;
}

ValueLayout layoutOfCases()
{
    // Slot i of the layout gets the type of case i.
    std::vector<AttributeType> types;
    for (const SlotCase &c : slotCases())
        types.push_back(c.type);
    return ValueLayout(types);
}

TEST(RecordValues, GivesBackEveryTypeInItsStoredForm)
{
    const ValueLayout layout = layoutOfCases();
    RecordValues values(&layout);
    const auto &cases = slotCases();
    for (size_t slot = 0; slot < cases.size(); ++slot)
        values.setValue(slot, storedFormOf(cases[slot].value, cases[slot].type));
    for (size_t slot = 0; slot < cases.size(); ++slot) {
        const QVariant expected = storedFormOf(cases[slot].value, cases[slot].type);
        const QVariant actual = values.value(slot);
        EXPECT_EQ(actual, expected) << cases[slot].name;
        // Equal values are not enough: the type id must also match, so an integer does not come
        // back as a different numeric type.
        EXPECT_EQ(actual.typeId(), expected.typeId()) << cases[slot].name;
        EXPECT_FALSE(values.isNil(slot)) << cases[slot].name;
    }
    // Slot 7 holds the date case, whose time spec must stay UTC after the round trip.
    EXPECT_EQ(values.value(7).toDateTime().timeSpec(), Qt::UTC);
}

TEST(RecordValues, StartsNilExceptBooleansWhichAreFalse)
{
    const ValueLayout layout = layoutOfCases();
    const RecordValues values(&layout);
    const auto &cases = slotCases();
    for (size_t slot = 0; slot < cases.size(); ++slot) {
        const QVariant expected = cases[slot].type == AttributeType::Boolean ? QVariant(false) : QVariant();
        EXPECT_EQ(values.value(slot), expected) << cases[slot].name;
    }
}

TEST(RecordValues, SettingNilForgetsTheValue)
{
    const ValueLayout layout = layoutOfCases();
    RecordValues values(&layout);
    const auto &cases = slotCases();
    for (size_t slot = 0; slot < cases.size(); ++slot) {
        values.setValue(slot, storedFormOf(cases[slot].value, cases[slot].type));
        // An invalid QVariant clears the slot; a boolean slot then reads false again instead of
        // nil.
        values.setValue(slot, QVariant());
        const QVariant expected = cases[slot].type == AttributeType::Boolean ? QVariant(false) : QVariant();
        EXPECT_EQ(values.value(slot), expected) << cases[slot].name;
    }
}

TEST(RecordValues, CopiesAreIndependent)
{
    const ValueLayout layout = layoutOfCases();
    RecordValues original(&layout);
    original.setText(1, QStringLiteral("first"));
    original.setData(8, QByteArray("abc"));
    RecordValues copy = original;
    copy.setText(1, QStringLiteral("second"));
    // Changing text and clearing bytes in the copy must leave the original's slots 1 and 8 as they
    // were.
    copy.setNil(8);
    EXPECT_EQ(original.value(1), QVariant(QStringLiteral("first")));
    EXPECT_EQ(original.value(8), QVariant(QByteArray("abc")));
    EXPECT_EQ(copy.value(1), QVariant(QStringLiteral("second")));
    EXPECT_FALSE(copy.value(8).isValid());
}

TEST(RecordValues, CopySlotTakesTheValueAndItsNilness)
{
    const ValueLayout layout = layoutOfCases();
    RecordValues from(&layout);
    from.setText(1, QStringLiteral("taken"));
    from.setInteger(3, 99);
    RecordValues to(&layout);
    // Slot 2 has a value in `to` but is nil in `from`, so copying it must clear it.
    to.setInteger(2, 5);
    for (size_t slot : {1, 2, 3})
        to.copySlot(slot, from);
    EXPECT_EQ(to.value(1), QVariant(QStringLiteral("taken")));
    EXPECT_FALSE(to.value(2).isValid());
    // A 64-bit slot reads back as qint64 even though it was set from an int.
    EXPECT_EQ(to.value(3), QVariant(qint64(99)));
}

TEST(RecordValues, KeepsManySlotsApart)
{
    // More slots than one word of nil flags holds.
    const std::vector<AttributeType> types(130, AttributeType::Integer32);
    const ValueLayout layout(types);
    RecordValues values(&layout);
    // Every third slot is set, so set and nil slots alternate across all 130.
    for (size_t slot = 0; slot < types.size(); slot += 3)
        values.setInteger(slot, qint64(slot));
    for (size_t slot = 0; slot < types.size(); ++slot) {
        // Integer32 slots read back as int; slot 129 is a multiple of 3, so the last slot is among
        // the set ones.
        const QVariant expected = slot % 3 == 0 ? QVariant(int(slot)) : QVariant();
        EXPECT_EQ(values.value(slot), expected) << slot;
    }
}

// A record may outlive the store whose entity layouts its values follow, as
// when a notification observer holds it last; freeing it then must not read
// the layout.
TEST(RecordValues, AreFreedAfterTheirLayoutIsGone)
{
    // The layout is built in raw storage so the test can destroy it and overwrite its bytes while
    // the record still exists.
    alignas(ValueLayout) std::byte storage[sizeof(ValueLayout)];
    auto *layout = new (storage)
        ValueLayout({AttributeType::Integer64, AttributeType::String, AttributeType::Binary, AttributeType::String});
    const QString text(100, QLatin1Char('x'));
    const QByteArray data(100, 'y');
    auto values = std::make_unique<RecordValues>(layout);
    values->setText(1, text);
    values->setData(2, data);
    values->setText(3, text);
    layout->~ValueLayout();
    // Filling with 0xff means any read of the layout while freeing would see garbage instead of
    // the old slot types.
    std::memset(storage, 0xff, sizeof(storage));
    values.reset();
    // isDetached shows that only the test's own copies remain, so freeing the record released its
    // shared text and bytes.
    EXPECT_TRUE(text.isDetached());
    EXPECT_TRUE(data.isDetached());
}

class RecordKeysOfSize : public testing::TestWithParam<size_t> { };

// Sizes on both sides of the keys kept in place.
TEST_P(RecordKeysOfSize, StartAtZeroAndCopyAndMoveIndependently)
{
    const size_t count = GetParam();
    RecordKeys keys(count);
    EXPECT_EQ(keys.size(), count);
    for (size_t slot = 0; slot < count; ++slot) {
        // New keys start at zero, and each one is then set to a distinct multiple of 1000.
        EXPECT_EQ(keys[slot], 0) << slot;
        keys[slot] = qint64(slot + 1) * 1000;
    }
    RecordKeys copy = keys;
    for (size_t slot = 0; slot < count; ++slot)
        copy[slot] = -1;
    const RecordKeys moved = std::move(keys);
    ASSERT_EQ(moved.size(), count);
    for (size_t slot = 0; slot < count; ++slot)
        EXPECT_EQ(moved[slot], qint64(slot + 1) * 1000) << slot;
    // Assigning into an array of another size must take on the source's size as well as its keys.
    RecordKeys assigned(5);
    assigned = moved;
    EXPECT_TRUE(std::equal(assigned.begin(), assigned.end(), moved.begin(), moved.end()));
}

INSTANTIATE_TEST_SUITE_P(Sizes, RecordKeysOfSize, testing::Values(0u, 1u, 2u, 3u, 7u));

} // namespace
