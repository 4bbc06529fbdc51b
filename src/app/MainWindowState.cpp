#include "app/MainWindowState.h"

#include "app/AppSettings.h"
#include "database/NodeKind.h"
#include "logger/Logger.h"

#include <algorithm>

namespace MainWindowState {

void saveOnExit(const ExitState &state)
{
    // Written to disk with the rest of the quit's settings, in one write.
    if (!state.lastSelectedInfo.isEmpty())
        AppSettings::setLastSelectedLibraryInfo(state.lastSelectedInfo);
    AppSettings::setLeftSideBarWidth(state.leftSideBarWidth);
    AppSettings::setLeftSideBarExpand(state.leftSideBarExpand);
    AppSettings::setMainWindowMaximized(state.maximized);
    if (NodeKind::of(state.selectedNodeType).opensSecondSideBar())
        AppSettings::setSubLeftSideBarWidth(state.subSideBarWidth);
}

StartSelection selectionToRestore(const QVariantMap &stored, const std::function<bool(int row)> &isSelectableRow)
{
    if (stored.isEmpty())
        return {StartSelection::Documents};
    if (stored.value(QStringLiteral("Name")).toString() != QLatin1String("LIBRARY"))
        return {StartSelection::Nothing};
    bool isNumber = false;
    const int row = stored.value(QStringLiteral("DataIndexValue")).toInt(&isNumber);
    if (isNumber && isSelectableRow(row))
        return {StartSelection::Row, row};
    // Also a run that ended with no row selected (-1): the window shows
    // Documents rather than an empty document view.
    LogMessage(QStringLiteral("MainWindow"), 1,
        QStringLiteral("The stored side bar row %@ cannot be selected; Documents is shown"),
        stored.value(QStringLiteral("DataIndexValue")).toString());
    return {StartSelection::Documents};
}

double sideBarMinimumWhenClosed(double storedWidth, double minimum)
{
    return std::max(storedWidth, minimum);
}

} // namespace MainWindowState
