// The seven General MIDI guitar sounds the user chooses from.
#pragma once

#include "runtime/vb.h"

#include <array>
#include <string>
#include <vector>

namespace instruments {

constexpr int Count = 7;
constexpr int DefaultPosition = 1;  // "Acoustic Guitar (Steel)"

// Shown in the instrument list, in list order.
extern const std::array<const char*, Count> DisplayNames;

// The program number (24..30) for a name, matched in lower case against the
// catalogue's own match texts, exactly (nothing is trimmed); 0 for any other text.
vb::Long GetInstrumentNumber(const std::string& name);

// Every program the catalogue names, in list order.
std::vector<int> Programs();

}  // namespace instruments
