#include "documents/SelectionOutcome.h"

#include "database/NodeKind.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"

using platform::localized;

namespace {

QString documentCount(qint64 total, bool searching, const QLocale &locale)
{
    if (total == 1)
        return platform::format(
            localized(searching ? QStringLiteral("%ld document found") : QStringLiteral("%ld document")), total);
    return platform::format(
        localized(searching ? QStringLiteral("%@ documents found") : QStringLiteral("%@ documents")),
        locale.toString(total));
}

// The counts grouped as the document count is, so that the line reads the
// same with some documents selected as with none.
QString selectedCount(qint64 selected, qint64 total, const QLocale &locale)
{
    const QString text
        = localized(QStringLiteral("%ld of %ld selected")).replace(QStringLiteral("%ld"), QStringLiteral("%@"));
    return platform::format(text, locale.toString(selected), locale.toString(total));
}

// `listed`: the view holds a list, if an empty one (a locked SafeBox holds
// none, and its panel says what to do).
QString emptyViewText(bool searching, const NodeKind &library, ItemViewType itemViewType, bool listed)
{
    if (searching)
        return localized(QStringLiteral("No documents found."));
    if (itemViewType == ItemViewType::SafeBoxFiles)
        return listed ? localized(QStringLiteral("The SafeBox is empty.")) : QString();
    if (library.listsTrash)
        return localized(QStringLiteral("The Trash is empty."));
    return {};
}

// Rows of the second side bar empty as documents lose or gain tags, as the
// Trash does as it is emptied.
QString emptyChoiceText(SecondSideBarChoice shown)
{
    switch (shown) {
    case SecondSideBarChoice::Untagged:
        return localized(QStringLiteral("No documents are untagged."));
    case SecondSideBarChoice::Tag:
        return localized(QStringLiteral("No documents have this tag."));
    case SecondSideBarChoice::Tags:
        return localized(QStringLiteral("No documents have these tags."));
    case SecondSideBarChoice::Other:
        break;
    }
    return {};
}

} // namespace

SelectionOutcome SelectionOutcome::decide(qint64 selected, qint64 total, bool searching, int libraryNodeType,
    ItemViewType itemViewType, std::optional<qint64> lastSectionCount, const QLocale &locale, SecondSideBarChoice shown)
{
    SelectionOutcome outcome;
    outcome.hasSelection = selected >= 1;
    const NodeKind &library = NodeKind::of(libraryNodeType);
    outcome.moveToTrash = selected >= 1 && !library.listsTrash;
    outcome.showActionWindow = libraryNodeType != QWNodeTypeNone && !library.listsTrash && selected >= 2;
    // A search that finds nothing says so, as a filter does: "0 documents found".
    outcome.statusVisible = total != 0 || searching;
    outcome.status = selected >= 1 ? selectedCount(selected, total, locale) : documentCount(total, searching, locale);
    // A board's tiles are not counted in `total`.
    if (total == 0 && !isTileView(itemViewType))
        outcome.emptyText = emptyViewText(searching, library, itemViewType, lastSectionCount.has_value());
    if (total == 0 && !searching && shown != SecondSideBarChoice::Other && itemViewType == ItemViewType::Documents)
        outcome.emptyText = emptyChoiceText(shown);
    // Flags are the one board a library with documents can leave empty.
    if (itemViewType == ItemViewType::FlagTiles && lastSectionCount.value_or(0) == 0)
        outcome.emptyText = localized(QStringLiteral("No documents are flagged."));
    if (itemViewType == ItemViewType::AuthorTiles && lastSectionCount && *lastSectionCount >= 1) {
        outcome.status = platform::format(
            localized(*lastSectionCount == 1 ? QStringLiteral("%ld author") : QStringLiteral("%ld authors")),
            *lastSectionCount);
        outcome.statusVisible = true;
    }
    return outcome;
}
