/*
 * Checks MainWindowState's two pure steps without opening a window. saveOnExit writes an ExitState
 * into AppSettings, and selectionToRestore chooses the start selection from a stored map and a
 * test of which rows can be selected. SetUp registers the application defaults, so settings read
 * back before they are written still have values.
 */
#include "AppFixture.h"

#include "app/AppDefaults.h"
#include "app/AppSettings.h"
#include "app/MainWindowState.h"

namespace {

class MainWindowStateTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        AppDefaults::registerApplicationDefaults();
    }
};

struct ExitCase {
    const char *name;
    int nodeType;
    bool subWidthSaved;
};

TEST_F(MainWindowStateTest, TheSecondSideBarWidthIsSavedOnlyWhileItIsShown)
{
    // Only the collection and tag node types save the second side bar's width. For the other
    // types, and for no selection (-1), the 150 written before each case stays.
    const std::vector<ExitCase> cases {
        {"collections", 10, true},
        {"tags", 20, true},
        {"documents", 1, false},
        {"smart folder", 3, false},
        {"no selection", -1, false},
    };
    for (const ExitCase &exit : cases) {
        SCOPED_TRACE(exit.name);
        // The width is reset to 150 in every case, so a width saved by an earlier case cannot make
        // a later one pass.
        AppSettings::setSubLeftSideBarWidth(150);
        MainWindowState::ExitState state;
        state.selectedNodeType = exit.nodeType;
        state.leftSideBarWidth = 230;
        state.leftSideBarExpand = false;
        state.subSideBarWidth = 310;
        // The left side bar's width and state are written whatever the node type.
        MainWindowState::saveOnExit(state);
        EXPECT_EQ(AppSettings::subLeftSideBarWidth(), exit.subWidthSaved ? 310 : 150);
        EXPECT_EQ(AppSettings::leftSideBarWidth(), 230);
        EXPECT_FALSE(AppSettings::leftSideBarExpand());
    }
}

TEST_F(MainWindowStateTest, TheSelectionIsStoredOnlyWhenThereIsOne)
{
    const QVariantMap stored {
        {QStringLiteral("Name"), QStringLiteral("LIBRARY")}, {QStringLiteral("DataIndexValue"), 4}};
    MainWindowState::ExitState state;
    state.lastSelectedInfo = stored;
    MainWindowState::saveOnExit(state);
    // A default ExitState holds no selection, so the second save must leave the map stored by the
    // first.
    MainWindowState::saveOnExit(MainWindowState::ExitState {});
    EXPECT_EQ(AppSettings::lastSelectedLibraryInfo(), stored);
}

struct RowCase {
    const char *name;
    QVariantMap stored;
    MainWindowState::StartSelection expected;
};

TEST_F(MainWindowStateTest, TheStoredRowIsRestoredWhenItCanBeSelected)
{
    using Start = MainWindowState::StartSelection;
    auto library = [](const QVariant &row) {
        return QVariantMap {
            {QStringLiteral("Name"), QStringLiteral("LIBRARY")}, {QStringLiteral("DataIndexValue"), row}};
    };
    // Ten rows, of which 0 and 6 are section headers.
    const auto selectable = [](int row) { return row >= 0 && row < 10 && row != 0 && row != 6; };
    const Start documents {Start::Documents};
    // Row 10 lies past the ten rows, -1 fails the range test, 6 is a header and "x" is no number,
    // so each of these falls back to Documents. A valid library row such as 5 is restored as a
    // Row. A map named SMARTFOLDER gives Nothing.
    const std::vector<RowCase> cases {
        {"nothing stored", {}, documents},
        {"a library row", library(5), {Start::Row, 5}},
        {"the last row", library(9), {Start::Row, 9}},
        {"past the end", library(10), documents},
        {"no row selected at the end", library(-1), documents},
        {"a header", library(6), documents},
        {"not a number", library(QStringLiteral("x")), documents},
        {"a smart folder",
            {{QStringLiteral("Name"), QStringLiteral("SMARTFOLDER")}, {QStringLiteral("DataIndexValue"), 2}},
            {Start::Nothing}},
    };
    for (const RowCase &row : cases) {
        SCOPED_TRACE(row.name);
        const Start start = MainWindowState::selectionToRestore(row.stored, selectable);
        EXPECT_EQ(start.kind, row.expected.kind);
        EXPECT_EQ(start.row, row.expected.row);
    }
}

} // namespace
