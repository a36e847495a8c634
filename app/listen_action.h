// SPDX-License-Identifier: GPL-3.0-or-later
// Listening from the main window: "Listen..." in its context menu and on
// Ctrl+L opens the meter (meter/meter_window.h), which follows the live
// settings (the sound, the tuning, the reference pitch) while it is open.
#pragma once

#include <string>

class QWidget;
class StringPlayer;
namespace preferences {
class LiveSettings;
}
namespace meter {
class MeterWindow;
}

namespace app::listening {

// Adds the "Listen..." action to the window.
void AddListenAction(QWidget& window, preferences::LiveSettings& live, StringPlayer* strings);

// Opens the window's meter, or raises it when already open; it captures
// from `source` (empty: the default input) and follows `live`.
// A lane clicked in it, or Ctrl+1..6 there, sounds that string through
// `strings` (none: nothing sounds).
meter::MeterWindow* OpenMeter(QWidget& window, preferences::LiveSettings& live, StringPlayer* strings,
                              const std::string& source = std::string());

}  // namespace app::listening
