// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/synth_messages.h"

#include "synth/pitch_correction.h"

namespace synth {

// For example, 0x00643C90 splits into status 0x90, data 0x3C and data 0x64: a note-on on channel
// 0, key 60, velocity 100.
Event Decode(std::uint32_t word) {
    const int status = static_cast<int>(word & 0xFFu);
    const int data1 = static_cast<int>((word >> 8) & 0xFFu);
    const int data2 = static_cast<int>((word >> 16) & 0xFFu);
    Event event;
    if (status < 0x80 || status >= 0xF0)
        return event;
    const int type = status & 0xF0;
    // Program change and channel pressure carry a single data byte, so whatever sits in bits 16-23
    // must not get them rejected.
    const bool twoDataBytes = type != 0xC0 && type != 0xD0;
    if (data1 > 127 || (twoDataBytes && data2 > 127))
        return event;
    event.channel = status & 0x0F;
    event.data1 = data1;
    switch (type) {
    case 0x80:
        // The release velocity is checked above but not kept, as fluid_synth_noteoff takes none.
        event.kind = Event::Kind::NoteOff;
        break;
    case 0x90:
        event.kind = data2 == 0 ? Event::Kind::NoteOff : Event::Kind::NoteOn;
        event.data2 = data2;
        break;
    case 0xB0:
        event.kind = Event::Kind::ControlChange;
        event.data2 = data2;
        break;
    case 0xC0:
        event.kind = Event::Kind::ProgramChange;
        break;
    case 0xE0:
        event.kind = Event::Kind::PitchBend;
        event.data1 = 0;
        // The low seven bits come first: data bytes 0 and 64 give 0 | (64 << 7) = 8192, the centre
        // of the 0-16383 range.
        event.data2 = data1 | (data2 << 7);
        break;
    default:
        // The kind stays Ignored although channel and data1 are already filled in, so callers must
        // test the kind first.
        break;  // key and channel pressure: not used
    }
    return event;
}

void Apply(fluid_synth_t* synth, const Event& e) {
    switch (e.kind) {
    case Event::Kind::NoteOn:
        fluid_synth_noteon(synth, e.channel, e.data1, e.data2);
        break;
    case Event::Kind::NoteOff:
        fluid_synth_noteoff(synth, e.channel, e.data1);
        break;
    case Event::Kind::ProgramChange:
        fluid_synth_program_change(synth, e.channel, e.data1);
        // Comes after the program change because it is handed only the channel, not the new
        // program.
        FollowProgramTuning(synth, e.channel);
        break;
    case Event::Kind::ControlChange:
        fluid_synth_cc(synth, e.channel, e.data1, e.data2);
        break;
    case Event::Kind::PitchBend:
        fluid_synth_pitch_bend(synth, e.channel, e.data2);
        break;
    case Event::Kind::Ignored:
        break;
    }
}

}  // namespace synth
