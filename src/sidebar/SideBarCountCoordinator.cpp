/*
 * Turns "RefreshItemCountNotification" notices into background counters and their results into
 * node updates. A notice first saves the main context, then picks a counter kind. start cancels
 * the counters in that kind's list, adds the new one and gives it the next sequence number. The
 * completion, run on the main queue, returns at once once the coordinator is gone (alive_ has
 * expired). Otherwise it drops the counter from its list and passes an uncancelled result to the
 * applier. Trash-only and full counters share refreshItemCountObjects_, so each cancels the other.
 */
#include "sidebar/SideBarCountCoordinator.h"

#include "database/QWCoreDataAction.h"

#include <algorithm>

namespace {

// Saves what the user just did so that a count on its own context sees it.
void saveMainContext()
{
    // Saves only when the main context has unsaved changes; with no open context nothing is saved.
    if (const ContextPtr context = QWContextHelper::defaultContext(); context && context->hasChanges())
        QWContextHelper::save(*context);
}

} // namespace

SideBarCountCoordinator::SideBarCountCoordinator(SideBarCountDelegate &delegate)
    : applier_(delegate)
{
}

SideBarCountCoordinator::~SideBarCountCoordinator()
{
    // alive_ is destroyed after this body, so completions still queued find their weak pointer
    // expired and leave `this` and the lists alone.
    for (CounterList *list : {&refreshItemCountObjects_, &refreshTagItemCountObjects_})
        for (const auto &counter : *list)
            counter->setIsCancel(true);
}

void SideBarCountCoordinator::onRefreshItemCountNotification(const QVariant &object)
{
    const bool tagsOnly = object.toString() == QLatin1String("Tag");
    const bool showBadges = ItemCountApplier::showsBadges();
    // With badges hidden, only the Trash count still matters, so a tags-only change needs no
    // counting at all.
    if (!showBadges && tagsOnly)
        return;
    saveMainContext();
    // The trash-only counter gets an empty setting and joins the full list, cancelling a running
    // full count, and the reverse.
    if (!showBadges)
        start(refreshItemCountObjects_, std::make_shared<RefreshTrashItemCountObject>(ItemCountSetting()),
            &ItemCountApplier::applyTrashCount);
    else if (tagsOnly)
        start(refreshTagItemCountObjects_, std::make_shared<RefreshTagItemCountObject>(applier_.tagSetting()),
            &ItemCountApplier::applyTagCounts);
    else
        start(refreshItemCountObjects_, std::make_shared<RefreshItemCountObject>(applier_.fullSetting()),
            &ItemCountApplier::applyFullCounts);
}

void SideBarCountCoordinator::start(
    CounterList &list, const std::shared_ptr<SideBarCounter> &counter, Delivery delivery)
{
    for (const auto &running : list)
        running->setIsCancel(true);
    list.push_back(counter);
    counter->setWaitBeforeCounting(wait_);
    // The sequence rises by one per start, so results from both lists can be ordered (1, 2, 3 …);
    // the list reference stays valid because it is checked through `alive` first.
    counter->refreshWithBlock([this, alive = std::weak_ptr<bool>(alive_), &list, delivery, sequence = nextSequence_++](
                                  const ItemCountResult &result, SideBarCounter *done) {
        if (alive.expired())
            return;
        // The counter leaves its list before delivery, so runningCounters() already excludes it
        // while the applier works.
        std::erase_if(list, [done](const auto &each) { return each.get() == done; });
        // A cancelled counter's partial result is dropped; it was superseded by a newer counter.
        if (!done->isCancel())
            (applier_.*delivery)(result, sequence);
    });
}
