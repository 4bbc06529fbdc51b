#pragma once

#include <QVariantMap>

#include <functional>

// What the main window keeps of itself between runs, and how it reads it
// back.
namespace MainWindowState {

struct ExitState {
    // {"Name", "DataIndexValue"} of the library side bar's selection; empty
    // when it has none to restore.
    QVariantMap lastSelectedInfo;
    double leftSideBarWidth = 0;
    bool leftSideBarExpand = true;
    // The type of the selected library node; -1 with none.
    int selectedNodeType = -1;
    double subSideBarWidth = 0;
    // The window filled the screen (its frame is stored apart, unmaximised).
    bool maximized = false;
};

// Writes what the window keeps when the program ends: the selection (only
// when there is one), the side bar's width and state, the second side
// bar's width only while it is shown, and whether the window was maximised.
void saveOnExit(const ExitState &state);

// What the library side bar selects at start.
struct StartSelection {
    enum Kind { Nothing, Documents, Row };
    Kind kind = Nothing;
    int row = -1;
};

// The library side bar's selection at start from the stored one: its row
// when that is a library row that exists and can be selected, Documents when
// nothing is stored or the stored row is gone (logged), nothing for a
// stored selection of another kind.
StartSelection selectionToRestore(const QVariantMap &stored, const std::function<bool(int row)> &isSelectableRow);

// The side bar's width as read at start: the smallest width stands in for a
// narrower one.
double sideBarMinimumWhenClosed(double storedWidth, double minimum);

} // namespace MainWindowState
