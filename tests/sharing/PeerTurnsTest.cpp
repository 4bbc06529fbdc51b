// The places of peers turned away for want of a slot: who holds one, for
// how long, in which order, and who goes when the table is full.
#include "sharing/PeerTurns.h"

#include <gtest/gtest.h>

using namespace sharing;
using namespace std::chrono_literals;

namespace {

class PeerTurnsTest : public testing::Test {
protected:
    // `peer` asks at the test's time and is turned away.
    void turnAway(const QString &peer)
    {
        turns_.asks(peer, now_);
        turns_.turnedAway(peer, now_);
    }
    // Addresses that each ask once, never to come back.
    void flood(int count)
    {
        for (int index = 0; index < count; ++index, ++flooded_)
            turnAway(QStringLiteral("10.0.%1.%2").arg(flooded_ / 256).arg(flooded_ % 256));
    }

    PeerTurns turns_ {60s, 8, 4};
    PeerTurns::Clock::time_point now_ = PeerTurns::Clock::now();
    int flooded_ = 0;
};

// An address turned away once holds nothing; asking again earns the place
// it was given the first time, ahead of those turned away after it.
TEST_F(PeerTurnsTest, AskingAgainEarnsThePlaceGivenFirst)
{
    turnAway(QStringLiteral("owner"));
    EXPECT_FALSE(turns_.holdsPlace(QStringLiteral("owner")));
    turnAway(QStringLiteral("other"));
    turnAway(QStringLiteral("other"));
    EXPECT_EQ(turns_.ahead(QStringLiteral("owner")), 1);
    turnAway(QStringLiteral("owner"));
    EXPECT_TRUE(turns_.holdsPlace(QStringLiteral("owner")));
    EXPECT_EQ(turns_.ahead(QStringLiteral("owner")), 0);
    EXPECT_EQ(turns_.ahead(QStringLiteral("other")), 1);
    EXPECT_TRUE(turns_.cameBefore(QStringLiteral("owner"), turns_.ticket(QStringLiteral("other"))));
    EXPECT_TRUE(turns_.cameBefore(QStringLiteral("owner"), 0));
    EXPECT_FALSE(turns_.cameBefore(QStringLiteral("other"), turns_.ticket(QStringLiteral("owner"))));

    // Served, it goes behind the others when it is next turned away.
    turns_.served(QStringLiteral("owner"));
    turnAway(QStringLiteral("owner"));
    turnAway(QStringLiteral("owner"));
    EXPECT_EQ(turns_.ahead(QStringLiteral("owner")), 1);
}

// Addresses that ask once, more of them than the table keeps, neither get
// ahead of a peer that comes back nor push its place out, before or after
// it has asked again.
TEST_F(PeerTurnsTest, AFloodOfAddressesAskingOnceNeverPushesOutAPeerThatComesBack)
{
    turnAway(QStringLiteral("owner"));
    flood(7);
    turnAway(QStringLiteral("owner"));
    flood(100);
    EXPECT_TRUE(turns_.holdsPlace(QStringLiteral("owner")));
    EXPECT_EQ(turns_.ahead(QStringLiteral("owner")), 0);
    EXPECT_LE(turns_.size(), 8 + 4);
}

// A place is kept while its address asks again within the time it is kept,
// however long that goes on, and lapses once it has not asked for that long.
TEST_F(PeerTurnsTest, APlaceLapsesOnceItsAddressStopsAsking)
{
    turnAway(QStringLiteral("owner"));
    for (int ask = 0; ask < 10; ++ask) {
        now_ += 59s;
        turnAway(QStringLiteral("owner"));
    }
    EXPECT_TRUE(turns_.holdsPlace(QStringLiteral("owner")));
    turnAway(QStringLiteral("later"));
    now_ += 30s;
    turnAway(QStringLiteral("later"));
    EXPECT_EQ(turns_.ahead(QStringLiteral("later")), 1);
    now_ += 30s;
    turns_.asks(QStringLiteral("later"), now_);
    EXPECT_FALSE(turns_.holdsPlace(QStringLiteral("owner")));
    EXPECT_EQ(turns_.ahead(QStringLiteral("later")), 0);
    now_ += 60s;
    turns_.asks(QStringLiteral("anyone"), now_);
    EXPECT_EQ(turns_.size(), 0);
}

// Past the places the table keeps, the one that asked least recently goes.
TEST_F(PeerTurnsTest, PastTheTablesSizeThePlaceAskedForLeastRecentlyGoes)
{
    const QStringList peers {
        QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")};
    for (const QString &peer : peers) {
        turnAway(peer);
        now_ += 1s;
    }
    for (const QString &peer : {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}) {
        turnAway(peer);
        now_ += 1s;
    }
    turnAway(QStringLiteral("e"));
    EXPECT_FALSE(turns_.holdsPlace(QStringLiteral("b")));
    for (const QString &peer : {QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")})
        EXPECT_TRUE(turns_.holdsPlace(peer)) << peer.toStdString();
    EXPECT_EQ(turns_.ahead(QStringLiteral("e")), 3);
}

} // namespace
