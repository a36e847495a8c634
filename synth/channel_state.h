// SPDX-License-Identifier: GPL-3.0-or-later
// What the channels of the synthesizer have been told.
#pragma once

#include "synth/synth_messages.h"

#include <fluidsynth.h>

#include <array>
#include <cstdint>

namespace synth {

// What the channels have been told, so that a replacement synthesizer can be
// brought to the same state (programs, controllers, bend, held notes).
class ChannelState {
public:
    ChannelState() { Reset(); }
    void Reset();
    void Track(const Event& event);
    void ReplayInto(fluid_synth_t* synth) const;
    // -1 for what the channel has not been told.
    int Program(int channel) const { return program_[channel]; }
    int Controller(int channel, int controller) const { return controller_[channel][controller]; }

private:
    std::array<int, 16> program_{};
    std::array<int, 16> bend_{};
    std::array<std::array<std::int8_t, 128>, 16> controller_{};  // -1: never set
    std::array<std::array<std::int8_t, 128>, 16> held_{};        // velocity, 0: not held
};

}  // namespace synth
