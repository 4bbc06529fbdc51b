#pragma once

#include "sidebar/ItemCount.h"

class QWNode;

// The nodes of both side bars whose badges the counts fill, as they stand
// now; a side bar not built yet leaves its nodes null.
struct SideBarCountNodes {
    QWNode *documentsNode = nullptr;
    QWNode *trashNode = nullptr;
    QWNode *indexFolderNode = nullptr;
    QWNode *sourceFolderNode = nullptr;
    QWNode *iCloudNode = nullptr;
    QWNode *collectionsRoot = nullptr;
    QWNode *tagsRoot = nullptr;
    QWNode *uncollectionNode = nullptr;
    QWNode *untagNode = nullptr;
};

// What the badge counts need of the main window. Asked on the main thread,
// both when a count starts and when its result arrives, since the side bars
// may have been rebuilt in between.
class SideBarCountDelegate {
public:
    virtual ~SideBarCountDelegate() = default;
    virtual SideBarCountNodes sideBarCountNodes() = 0;
    // Copies a node's badge onto its favourites.
    virtual void refreshFavoriteByNode(QWNode * /*node*/) { }
    // Enables the Empty Trash command exactly when the Trash holds something.
    virtual void setBEmptyTrash(bool /*enabled*/) { }
    virtual void reloadLibrarySideBar() { }
    virtual void reloadSecondSideBar() { }
};

// Writes counts into the side bars' nodes. Tag counts carry the number of
// the counter that made them: counts from a counter started before the ones
// on screen are dropped, whichever kind of counter made either.
class ItemCountApplier {
public:
    explicit ItemCountApplier(SideBarCountDelegate &delegate);

    // Whether the user has the side bars show their badges.
    static bool showsBadges();

    // What a full count is to count for the nodes shown now.
    ItemCountSetting fullSetting() const;
    ItemCountSetting tagSetting() const;

    // The result of the counter started as number `sequence`. A full count:
    // every badge it has a count for, and the Empty Trash command; with
    // badges hidden only the latter.
    void applyFullCounts(const ItemCountResult &result, quint64 sequence);
    // A tag count: the tags' badges only.
    void applyTagCounts(const ItemCountResult &result, quint64 sequence);
    // The Empty Trash command alone, badges unchanged.
    void applyTrashCount(const ItemCountResult &result, quint64 sequence = 0);

private:
    // True when the tag badges were written.
    bool applyTagBadges(const SideBarCountNodes &nodes, const QVariantMap &counts, quint64 sequence, bool favorites);

    SideBarCountDelegate &delegate_;
    quint64 tagBadgesSequence_ = 0;
};
