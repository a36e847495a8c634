// SPDX-License-Identifier: GPL-3.0-or-later
// The seven General MIDI guitar sounds the user chooses from, as the window
// lists them (the sounds themselves: tuning/catalogue.h).
#pragma once

#include "app/settings_keys.h"
#include "runtime/vb.h"
#include "tuning/catalogue.h"

#include <array>
#include <string>
#include <vector>

namespace app::instruments {

constexpr int Count = tuning::kSoundCount;
// The list item a fresh window selects, as the settings table gives it.
constexpr int DefaultPosition = settings_keys::kInstrument.defaultItem;  // "Acoustic Guitar (Steel)"

// Shown in the instrument list, in list order.
extern const std::array<const char*, Count> DisplayNames;

// The program number (24..30) for a name, matched in lower case against the
// catalogue's own match texts, exactly (nothing is trimmed); 0 for any other text.
vb::Long GetInstrumentNumber(const std::string& name);

// Every program the catalogue names, in list order.
inline std::vector<int> Programs() { return tuning::Programs(); }

}  // namespace app::instruments
