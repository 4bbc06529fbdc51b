#pragma once

#include "app/QWNavButton.h"
#include "documents/NodeViewMemory.h"

#include <memory>

// What the main window keeps for the panels over its document view.
struct WindowPanelState {
    NodeViewMemory nodeMemory;
    // Made for the bar's layout, which reads its frame; never shown.
    std::unique_ptr<QWNavButton> navButton = std::make_unique<QWNavButton>();
};
