/*
 * Keeps two least-recently-asked lists, first asks and held places, with a hash from each peer to
 * its ticket, last ask time, which list it is in and its iterator there. turnedAway puts an
 * unknown peer at the back of the first-asks list with the next ticket; asks moves it into the
 * places list, keeping that ticket, and served drops it from whichever list holds it. Lapsed peers
 * are only dropped in asks, from the fronts of both lists.
 */
#include "sharing/PeerTurns.h"

#include <limits>

namespace sharing {

// Caps below 1 are raised to 1 so makeRoom always leaves room for one insertion.
PeerTurns::PeerTurns(Clock::duration keptFor, qsizetype firstAsksKept, qsizetype placesKept)
    : keptFor_(keptFor)
    , firstAsksKept_(std::max<qsizetype>(firstAsksKept, 1))
    , placesKept_(std::max<qsizetype>(placesKept, 1))
{
}

void PeerTurns::setKeptFor(Clock::duration keptFor)
{
    keptFor_ = keptFor;
}

void PeerTurns::asks(const QString &peer, Clock::time_point now)
{
    // Lapsed places go first, so a peer whose place lapsed is unknown here and its ask does
    // nothing.
    forgetLapsed(now);
    const auto entry = entries_.find(peer);
    if (entry == entries_.end())
        return;
    entry->lastAsked = now;
    if (entry->held) {
        // splice moves the node to the back without invalidating the stored iterator.
        places_.splice(places_.end(), places_, entry->position);
        return;
    }
    // Asking again is what earns the place its weight.
    firstAsks_.erase(entry->position);
    makeRoom(places_, placesKept_);
    // Making room may have moved the table's entries.
    Entry &moved = entries_[peer];
    moved.held = true;
    moved.position = places_.insert(places_.end(), peer);
}

void PeerTurns::turnedAway(const QString &peer, Clock::time_point now)
{
    const auto known = entries_.find(peer);
    if (known != entries_.end()) {
        known->lastAsked = now;
        return;
    }
    makeRoom(firstAsks_, firstAsksKept_);
    // The ticket is taken here, at the first turn-away, and survives promotion, so places rank by
    // when they were given, not when held.
    entries_.insert(peer, {++lastTicket_, now, false, firstAsks_.insert(firstAsks_.end(), peer)});
}

void PeerTurns::served(const QString &peer)
{
    const auto entry = entries_.constFind(peer);
    if (entry == entries_.cend())
        return;
    // Removes both the hash entry and the list node, so the next turn-away gives a new, later
    // ticket.
    forget(entry->held ? places_ : firstAsks_, entry->position);
}

bool PeerTurns::holdsPlace(const QString &peer) const
{
    const auto entry = entries_.constFind(peer);
    return entry != entries_.cend() && entry->held;
}

quint64 PeerTurns::ticket(const QString &peer) const
{
    return holdsPlace(peer) ? entries_.value(peer).ticket : 0;
}

qsizetype PeerTurns::ahead(const QString &peer) const
{
    // A peer without a place compares against the largest ticket, so every holder counts as ahead.
    const quint64 own = holdsPlace(peer) ? ticket(peer) : std::numeric_limits<quint64>::max();
    qsizetype count = 0;
    for (const QString &other : places_)
        count += other != peer && entries_.value(other).ticket < own;
    return count;
}

bool PeerTurns::cameBefore(const QString &peer, quint64 otherTicket) const
{
    // A ticket of 0 means the other held no place, so any holder came before it.
    return holdsPlace(peer) && (otherTicket == 0 || ticket(peer) < otherTicket);
}

// Both lists run from the address that asked least recently, so the lapsed
// ones are at their fronts.
void PeerTurns::forgetLapsed(Clock::time_point now)
{
    for (Order *order : {&firstAsks_, &places_}) {
        // Stops at the first front entry that has not lapsed, since entries behind it asked later.
        while (!order->empty() && now - entries_.value(order->front()).lastAsked >= keptFor_)
            forget(*order, order->begin());
    }
    // A flood's table gives its memory back once it has lapsed.
    if (entries_.isEmpty())
        entries_.squeeze();
}

void PeerTurns::forget(Order &order, Order::iterator position)
{
    entries_.remove(*position);
    order.erase(position);
}

void PeerTurns::makeRoom(Order &order, qsizetype kept)
{
    // Removes from the front until the size is kept - 1, so the insertion that follows stays
    // within the cap.
    while (qsizetype(order.size()) >= kept)
        forget(order, order.begin());
}

} // namespace sharing
