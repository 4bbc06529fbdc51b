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

} // namespace

SelectionOutcome SelectionOutcome::decide(qint64 selected, qint64 total, bool searching, int libraryNodeType,
    ItemViewType itemViewType, std::optional<qint64> lastSectionCount, const QLocale &locale)
{
    SelectionOutcome outcome;
    outcome.hasSelection = selected >= 1;
    const NodeKind &library = NodeKind::of(libraryNodeType);
    outcome.moveToTrash = selected >= 1 && !library.listsTrash;
    outcome.showActionWindow = libraryNodeType != QWNodeTypeNone && !library.listsTrash && selected >= 2;
    outcome.statusVisible = total != 0;
    outcome.status = selected >= 1 ? platform::format(localized(QStringLiteral("%ld of %ld selected")), selected, total)
                                   : documentCount(total, searching, locale);
    if (itemViewType == ItemViewType::AuthorTiles && lastSectionCount && *lastSectionCount >= 1) {
        outcome.status = platform::format(
            localized(*lastSectionCount == 1 ? QStringLiteral("%ld author") : QStringLiteral("%ld authors")),
            *lastSectionCount);
        outcome.statusVisible = true;
    }
    return outcome;
}
