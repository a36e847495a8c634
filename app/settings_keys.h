// SPDX-License-Identifier: GPL-3.0-or-later
// Every value the program keeps between runs: where it is stored (section and
// key, under the application "Strumlight") and what a fresh window holds,
// which Load Defaults also puts back. Saving, loading, the list fills and
// Load Defaults all read this table; a new section is one more block of rows
// added to kAllSettings.
#pragma once

#include "tuning/catalogue.h"
#include "tuning/program.h"

#include <array>

namespace app::settings_keys {

inline constexpr const char* kApplication = tuning::kProgramName;

struct Setting {
    const char* section;
    const char* key;
    // The list item a fresh window selects; -1 for a value that is no list's.
    int defaultItem;
    // The text a fresh window holds; nullptr for a value with none of its own
    // (the place is the centred one, the state whatever the window opens in).
    const char* defaultText;
};

// [Main]: the window's place and state, the instrument, tuning and duration.
inline constexpr Setting kLeft{"Main", "Left", -1, nullptr};
inline constexpr Setting kTop{"Main", "Top", -1, nullptr};
inline constexpr Setting kWindowState{"Main", "WS", -1, nullptr};
inline constexpr Setting kInstrument{"Main", "Instrument", tuning::kDefaultSound, nullptr};  // "Acoustic Guitar (Steel)"
inline constexpr Setting kTuning{"Main", "Tuning", tuning::kDefaultTuning, nullptr};  // "Standard Tuning"
inline constexpr Setting kDuration{"Main", "Dur", -1, "2"};

// Every setting, section by section, each section's in the order the program
// writes and reads them.
inline constexpr std::array<const Setting*, 6> kAllSettings = {&kLeft,       &kTop,    &kWindowState,
                                                               &kInstrument, &kTuning, &kDuration};

}  // namespace app::settings_keys
