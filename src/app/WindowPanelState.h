#pragma once

#include "app/QWNavButton.h"
#include "documents/NodeViewMemory.h"

#include <QPointer>

#include <memory>

class QLabel;
class SelectionPanel;
class QWButtonGroups;
class QWHorizontalStretchButton;
class QWThemeImageButton;
class MAAttachedWindow;

// What the main window keeps for the panels over its document view.
struct WindowPanelState {
    // Shown while a tile's documents are open; it leads back to the tiles.
    QPointer<QWHorizontalStretchButton> btnBack;
    // The grouping buttons over a list, the Recent order buttons over Recent
    // and the library button that stands for the closed side bar.
    QPointer<QWButtonGroups> btnGroupButtons;
    QPointer<QWButtonGroups> btnRecentButtons;
    QPointer<QWHorizontalStretchButton> btnLibraryNav;
    // The side bar's add button and the view-options pop-over while open.
    QPointer<QWThemeImageButton> addButton;
    QPointer<MAAttachedWindow> viewSettingPopver;
    // The picture of the document view a slide moves away; only during one.
    QPointer<QLabel> slideSnapshot;
    // The panel of actions on several selected documents; only while shown.
    QPointer<SelectionPanel> actionContentView;
    NodeViewMemory nodeMemory;
    // Made for the bar's layout, which reads its frame; never shown.
    std::unique_ptr<QWNavButton> navButton = std::make_unique<QWNavButton>();
};
