#pragma once

// Whether windows may be translucent: only a compositing manager blends a
// window's transparent pixels with what lies beneath; without one they show
// black.
namespace platform::windowsystem {

// True when a compositing manager runs on the display, and on window systems
// that always composite (Wayland) or draw into images (offscreen). Main
// thread only, after the application object exists.
bool compositingManagerRuns();

} // namespace platform::windowsystem
