// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Instruments.h"

namespace app::instruments {

namespace {
std::array<const char*, Count> NamesOfSounds() {
    std::array<const char*, Count> names{};
    for (int i = 0; i < Count; ++i)
        names[i] = tuning::Sounds()[i].name;
    return names;
}
}  // namespace

// Holds the catalogue's own pointers, not copies of the text. It is filled during static
// initialization, so initializers in other files may run before it.
const std::array<const char*, Count> DisplayNames = NamesOfSounds();

vb::Long GetInstrumentNumber(const std::string& name) { return tuning::ProgramForName(name); }

}  // namespace app::instruments
