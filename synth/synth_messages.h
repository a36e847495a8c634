// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding the short messages the port is sent, and applying them to the
// synthesizer.
#pragma once

#include <fluidsynth.h>

#include <cstdint>

namespace synth {

// One decoded short message.
struct Event {
    enum class Kind { Ignored, NoteOn, NoteOff, ProgramChange, ControlChange, PitchBend };
    Kind kind = Kind::Ignored;
    int channel = 0;
    int data1 = 0;  // key, program or controller
    int data2 = 0;  // velocity, controller value, or the 14-bit bend
};

// Status in bits 0-7, data 1 in 8-15, data 2 in 16-23; bits 24-31 are not
// looked at. A note-on with velocity 0 is a note-off. Messages with a data
// byte above 127, system messages, pressure messages and bare data bytes are
// ignored.
Event Decode(std::uint32_t word);

// Sends the event to the synthesizer. A program change also selects the
// program's pitch correction for its channel (see pitch_correction.h).
void Apply(fluid_synth_t* synth, const Event& event);

}  // namespace synth
