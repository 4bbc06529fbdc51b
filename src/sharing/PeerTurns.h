#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <list>

namespace sharing {

// The places of the peers turned away for want of a slot of one kind. A peer
// is given a place the first time it is turned away and holds it once it asks
// again, for as long as it keeps asking: a place lapses when its address has
// not asked for the time it is kept. Places count in the order they were
// given. An address that asked only once counts for nobody and is the first
// to go when the table is full, so a flood of addresses that never come back
// neither gets ahead of a peer that does nor pushes its place out. The caller
// serialises the calls and gives the time.
class PeerTurns {
public:
    using Clock = std::chrono::steady_clock;

    explicit PeerTurns(
        Clock::duration keptFor = std::chrono::seconds(60), qsizetype firstAsksKept = 4096, qsizetype placesKept = 256);
    void setKeptFor(Clock::duration keptFor);

    // `peer` asks for a slot at `now`: a place it was given is held from now
    // on and kept from now. Places that have lapsed go.
    void asks(const QString &peer, Clock::time_point now);
    // `peer` was turned away: it is given a place unless it has one.
    void turnedAway(const QString &peer, Clock::time_point now);
    // `peer` got a slot: its place goes, and it is given a new one, behind
    // the others, when it is next turned away.
    void served(const QString &peer);

    bool holdsPlace(const QString &peer) const;
    // The peers holding a place given before the place of `peer`: every peer
    // holding a place when `peer` holds none.
    qsizetype ahead(const QString &peer) const;
    // Whether `peer`, holding its place, came before a peer given its slot
    // with `otherTicket` (0 for one that held no place then).
    bool cameBefore(const QString &peer, quint64 otherTicket) const;
    // The order of the place `peer` holds, 0 without one.
    quint64 ticket(const QString &peer) const;
    qsizetype size() const { return entries_.size(); }

private:
    using Order = std::list<QString>;
    struct Entry {
        quint64 ticket = 0;
        Clock::time_point lastAsked {};
        bool held = false;
        // Where the address stands in its list, least recently asked first.
        Order::iterator position {};
    };
    void forgetLapsed(Clock::time_point now);
    void forget(Order &order, Order::iterator position);
    void makeRoom(Order &order, qsizetype kept);

    Clock::duration keptFor_;
    qsizetype firstAsksKept_;
    qsizetype placesKept_;
    QHash<QString, Entry> entries_;
    Order firstAsks_;
    Order places_;
    quint64 lastTicket_ = 0;
};

} // namespace sharing
