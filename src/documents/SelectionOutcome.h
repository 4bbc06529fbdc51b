#pragma once

#include "database/NodeKind.h"

#include <QLocale>
#include <QString>

#include <optional>

// What the second side bar has chosen for the view, as far as an empty view
// speaks of it: its Untagged row, one tag, or several tags (a tag group too).
enum class SecondSideBarChoice { Other, Untagged, Tag, Tags };

// The document view's status line and the application menu's flags after a
// selection change, decided from the counts alone.
struct SelectionOutcome {
    bool hasSelection = false;
    bool moveToTrash = false;
    // The multiple-selection panel.
    bool showActionWindow = false;
    bool statusVisible = false;
    QString status;
    // What an empty view says of itself, when its emptiness is news (a search
    // without result, an emptied Trash or SafeBox); empty otherwise.
    QString emptyText;

    // n selected of T shown; `lastSectionCount` is the authors view's count
    // of records in its last section (nullopt: no sections); `shown`: what
    // of the second side bar the view shows.
    static SelectionOutcome decide(qint64 selected, qint64 total, bool searching, int libraryNodeType,
        ItemViewType itemViewType, std::optional<qint64> lastSectionCount, const QLocale &locale = QLocale(),
        SecondSideBarChoice shown = SecondSideBarChoice::Other);
};
