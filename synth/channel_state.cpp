// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/channel_state.h"

#include "synth/pitch_correction.h"

namespace synth {

// Keeps, for each of 16 channels, the last program, bend and controller values and the held notes,
// and can repeat them to another synthesizer. Track folds one decoded event at a time into the
// tables; ReplayInto only reads them and sends what was set. In the tables -1 means never told, so
// replay leaves the synthesizer's own default there, while a held velocity of 0 means silent.
void ChannelState::Reset() {
    program_.fill(-1);
    bend_.fill(-1);
    for (auto& c : controller_)
        c.fill(-1);
    for (auto& h : held_)
        h.fill(0);
}

void ChannelState::Track(const Event& e) {
    switch (e.kind) {
    case Event::Kind::NoteOn:
        // A note-on with velocity 0 stores 0, the same as a note-off, so replay does not restart
        // it.
        held_[e.channel][e.data1] = static_cast<std::int8_t>(e.data2);
        break;
    case Event::Kind::NoteOff:
        held_[e.channel][e.data1] = 0;
        break;
    case Event::Kind::ProgramChange:
        program_[e.channel] = e.data1;
        break;
    case Event::Kind::ControlChange:
        if (e.data1 == 120 || e.data1 == 123) {  // all sound off, all notes off
            held_[e.channel].fill(0);
        } else if (e.data1 == 121) {
            // Reset all controllers: everything but banks, volume, balance,
            // pan, the sound controllers and the effect depths.
            for (int cc = 0; cc < 128; ++cc) {
                // Forgotten controllers go back to -1: after controller 64 = 127 and 7 = 90, a 121
                // leaves only the 90 to be replayed.
                const bool kept = cc == 0 || cc == 32 || cc == 7 || cc == 39 || cc == 8 ||
                                  cc == 40 || cc == 10 || cc == 42 || (cc >= 70 && cc <= 79) ||
                                  (cc >= 91 && cc <= 95);
                if (!kept)
                    controller_[e.channel][cc] = -1;
            }
            bend_[e.channel] = -1;
        } else {
            controller_[e.channel][e.data1] = static_cast<std::int8_t>(e.data2);
        }
        break;
    case Event::Kind::PitchBend:
        bend_[e.channel] = e.data2;
        break;
    case Event::Kind::Ignored:
        break;
    }
}

void ChannelState::ReplayInto(fluid_synth_t* synth) const {
    for (int ch = 0; ch < 16; ++ch) {
        for (int cc = 0; cc < 128; ++cc)  // bank selects come before the program
            if (controller_[ch][cc] >= 0)
                fluid_synth_cc(synth, ch, cc, controller_[ch][cc]);
        if (program_[ch] >= 0) {
            fluid_synth_program_change(synth, ch, program_[ch]);
            // Looks up the program the synthesizer now has on the channel, so it must come after
            // the program change, and before the notes so that they start at the tuned pitch.
            FollowProgramTuning(synth, ch);
        }
        if (bend_[ch] >= 0)
            fluid_synth_pitch_bend(synth, ch, bend_[ch]);
        for (int key = 0; key < 128; ++key)
            if (held_[ch][key] > 0)
                fluid_synth_noteon(synth, ch, key, held_[ch][key]);
    }
}

}  // namespace synth
