#pragma once
// A stand-in X window manager for display session tests: it takes no part in managing windows,
// it only tells who it is the way real ones do (a window of its own named with _NET_WM_NAME,
// named on the root by _NET_SUPPORTING_WM_CHECK) and owns the screen's WM_S0 selection, all
// on a connection of its own that the destructor closes, which ends the selection.

#include <xcb/xcb.h>

#include <QByteArray>

namespace valdmoor::test {

class StandInWindowManager {
  public:
    // Throws std::runtime_error when display cannot be reached.
    StandInWindowManager(const QByteArray& display, const QByteArray& name);
    ~StandInWindowManager();
    StandInWindowManager(const StandInWindowManager&) = delete;
    StandInWindowManager& operator=(const StandInWindowManager&) = delete;

  private:
    xcb_connection_t* connection_ = nullptr;
};

}  // namespace valdmoor::test
