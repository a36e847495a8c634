// The seven General MIDI guitar sounds the user chooses from.
#pragma once

#include "app/settings_keys.h"
#include "runtime/vb.h"

#include <array>
#include <string>
#include <vector>

namespace instruments {

constexpr int Count = 7;
// The list item a fresh window selects, as the settings table gives it.
constexpr int DefaultPosition = settings_keys::kInstrument.defaultItem;  // "Acoustic Guitar (Steel)"

// Shown in the instrument list, in list order.
extern const std::array<const char*, Count> DisplayNames;

// The program number (24..30) for a name, matched in lower case against the
// catalogue's own match texts, exactly (nothing is trimmed); 0 for any other text.
vb::Long GetInstrumentNumber(const std::string& name);

// Every program the catalogue names, in list order.
std::vector<int> Programs();

}  // namespace instruments
