#pragma once

#include "app/QWNavButton.h"
#include "documents/NodeViewMemory.h"

#include <QPointer>

#include <memory>

class QuickLookHandler;
class SearchTitleOverlay;

// What the main window keeps for the panels over its document view.
struct WindowPanelState {
    QPointer<QuickLookHandler> quickLook;
    // The type-to-find overlay, made on the first key.
    QPointer<SearchTitleOverlay> searchTitle;
    NodeViewMemory nodeMemory;
    // Made for the bar's layout, which reads its frame; never shown.
    std::unique_ptr<QWNavButton> navButton = std::make_unique<QWNavButton>();
};
