/*
 * Reads the document view's scroll place and selection before its documents are shown anew, and
 * puts them back after, keyed by document identity rather than by item position. scrollPlaceOf and
 * selectedDocuments are called before the reload; scrollTo and select are called after it and look
 * those identities up in the new sections through forEachShown. Distances from the documents' top
 * are found by subtracting from the frame's height, and setScrollTop undoes scrollTopOf.
 */
#include "app/DocumentViewPlace.h"

#include "app/DocumentViewDataSource.h"
#include "collectionview/QWCollectionView.h"

#include <QSet>

#include <algorithm>
#include <functional>
#include <optional>

namespace documentviewplace {

namespace {

// The visible rectangle's top, counted down from the top of the documents.
double scrollTopOf(const QWCollectionView &view)
{
    const QRectF visible = view.visibleRect();
    // An empty visible rectangle reads as 0, the top. Otherwise it is the frame's height less the
    // visible bottom: a frame of 1000 with a visible bottom of 800 gives 200.
    return visible.isEmpty() ? 0 : view.frame().height() - visible.bottom();
}

void setScrollTop(QWCollectionView &view, double top)
{
    // Places the view's y so that the visible bottom lands at frame height minus top. With frame
    // 1000, viewport 300 and top 200, y is 500 and the visible bottom is 800, which scrollTopOf
    // reads back as 200. The min stops documents shorter than the viewport from taking a height
    // they lack.
    const double height = std::min<double>(view.viewport()->height(), view.frame().height());
    view.scrollToViewY(view.frame().height() - top - height);
}

// Calls `visit` with each shown document's place until it returns true.
void forEachShown(const DocumentViewDataSource &shown,
    const std::function<bool(const QWSectionIndexSet &, const QWItemDataPtr &)> &visit)
{
    const QList<QWSectionDataPtr> &sections = shown.sections();
    // Walks the sections, then the items within each, in order. Entries that hold no item pointer,
    // or a null one, never reach visit.
    for (qsizetype s = 0; s < sections.size(); ++s) {
        const QList<QVariant> &datas = sections.at(s)->datas();
        for (qsizetype i = 0; i < datas.size(); ++i)
            if (const QWItemDataPtr item = datas.at(i).value<QWItemDataPtr>(); item && visit({s, i}, item))
                return;
    }
}

std::optional<QWSectionIndexSet> placeOf(const DocumentViewDataSource &shown, const QString &identity)
{
    std::optional<QWSectionIndexSet> found;
    forEachShown(shown, [&](const QWSectionIndexSet &pair, const QWItemDataPtr &item) {
        // Stops at the first match, so a document listed under several sections is found at its
        // earliest place. If nothing matches, the optional stays empty.
        if (item->identity() == identity)
            found = pair;
        return found.has_value();
    });
    return found;
}

} // namespace

ScrollPlace scrollPlaceOf(QWCollectionView &view, const DocumentViewDataSource &shown)
{
    ScrollPlace place;
    place.top = scrollTopOf(view);
    std::optional<QRectF> first;
    for (const QWSectionIndexSet &pair : view.visibleItemIndexSets()) {
        // Rectangles are mapped to widget coordinates, so top is the distance below the widget's
        // top edge. It is negative for an item cut off above.
        const QRectF rect = view.viewRectToWidget(view.itemRectWithSectionIndexSet(pair));
        const QWItemDataPtr item = shown.itemsWithSectionIndexSets({pair}).value(0);
        // Items with no data, and items lying wholly above the widget (bottom at or above 0), are
        // passed over.
        if (!item || rect.bottom() <= 0)
            continue;
        // Keeps the smallest (top, left) pair, which is the highest item, or the leftmost one when
        // tops are equal. An equal pair keeps the one found earlier.
        if (first && std::pair(rect.top(), rect.left()) >= std::pair(first->top(), first->left()))
            continue;
        first = rect;
        place.firstDocument = item->identity();
        place.firstDocumentOffset = rect.top();
    }
    return place;
}

void scrollTo(QWCollectionView &view, const DocumentViewDataSource &shown, const ScrollPlace &place)
{
    if (place.top <= 0) {
        view.scrollToTop();
        return;
    }
    if (const std::optional<QWSectionIndexSet> pair = placeOf(shown, place.firstDocument)) {
        const QRectF rect = view.itemRectWithSectionIndexSet(*pair);
        // The frame's height less the item's bottom is the item's distance from the documents'
        // top. Subtracting the saved offset puts the item that far below the visible top again:
        // frame 1000, bottom 700 and offset 20 give a top of 280.
        setScrollTop(view, view.frame().height() - rect.bottom() - place.firstDocumentOffset);
        return;
    }
    setScrollTop(view, place.top);
}

Documents selectedDocuments(const DocumentViewDataSource &shown)
{
    Documents documents;
    // The records alone: only their identities are kept.
    for (const QWItemDataPtr &item : shown.itemsWithSectionIndexSets(shown.selectedPlaces()))
        if (item)
            documents.append(item->identity());
    return documents;
}

void select(QWCollectionView &view, const DocumentViewDataSource &shown, const Documents &documents)
{
    // The set drops duplicate identities. An empty list returns before the view is touched.
    QSet<QString> wanted(documents.begin(), documents.end());
    if (wanted.isEmpty())
        return;
    // One place each: a document grouped under two titles is chosen once.
    QList<QWSectionIndexSet> pairs;
    forEachShown(shown, [&](const QWSectionIndexSet &pair, const QWItemDataPtr &item) {
        // remove is true only the first time an identity is met, so each document is selected at
        // its first place in section order. The walk ends once every wanted document has been
        // placed.
        if (wanted.remove(item->identity()))
            pairs.append(pair);
        return wanted.isEmpty();
    });
    view.selectItemIndexWithSectionIndexSets(pairs);
}

} // namespace documentviewplace
