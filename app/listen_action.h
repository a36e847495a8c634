// Listening from the main window: "Listen..." in its context menu and on
// Ctrl+L opens the meter (meter/meter_window.h), which follows the window's
// instrument and tuning while it is open.
#pragma once

#include <string>

class frmMain;
namespace meter {
class MeterWindow;
}

namespace listening {

// Adds the "Listen..." action to the window.
void AddListenAction(frmMain& window);

// Opens the window's meter, or raises it when already open; it captures
// from `source` (empty: the default input).
meter::MeterWindow* OpenMeter(frmMain& window, const std::string& source = std::string());

}  // namespace listening
