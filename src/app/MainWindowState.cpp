#include "app/MainWindowState.h"

#include "logger/Logger.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>

namespace MainWindowState {

void saveOnExit(const ExitState &state)
{
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    if (!state.lastSelectedInfo.isEmpty()) {
        defaults.setObject(state.lastSelectedInfo, QStringLiteral("Data_LastSelectedLibraryInfo"));
        defaults.synchronize();
    }
    defaults.setDouble(state.leftSideBarWidth, QStringLiteral("Int_LeftSideBarWidth"));
    defaults.setBool(state.leftSideBarExpand, QStringLiteral("Bool_LeftSideBarExpand"));
    if (state.selectedNodeType == kCollectionsNodeType || state.selectedNodeType == kTagsNodeType)
        defaults.setDouble(state.subSideBarWidth, QStringLiteral("Int_SubLeftSideBarWidth"));
}

std::optional<int> rowToRestore(const QVariantMap &stored, int rowCount, int documentsRow)
{
    if (stored.isEmpty())
        return documentsRow;
    if (stored.value(QStringLiteral("Name")).toString() != QLatin1String("LIBRARY"))
        return std::nullopt;
    bool isNumber = false;
    const int row = stored.value(QStringLiteral("DataIndexValue")).toInt(&isNumber);
    if (isNumber && row >= 0 && row < rowCount)
        return row;
    LogMessage(QStringLiteral("MainWindow"), 0,
        QStringLiteral("The stored side bar row %@ does not exist; Documents is shown"),
        stored.value(QStringLiteral("DataIndexValue")).toString());
    return documentsRow;
}

double sideBarMinimumWhenClosed(double storedWidth, double minimum)
{
    return std::max(storedWidth, minimum);
}

} // namespace MainWindowState
