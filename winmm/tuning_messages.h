// SPDX-License-Identifier: GPL-3.0-or-later
// The reference pitch as MIDI tuning messages, for a device that plays at
// A4 = 440 Hz unless told otherwise (the system's MIDI Mapper): on every
// channel, master coarse tuning (registered parameter 2, whole semitones)
// and master fine tuning (registered parameter 1, 100/8192 cent steps),
// then the null parameter so that later data entries change nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace winmm {

// Cents from A4 = 440 Hz to `referenceHz`, split into whole semitones (the
// nearest) and the rest (-50 to 50 cents).
struct MasterTuning {
    int semitones = 0;
    double cents = 0.0;
    // The 14-bit fine tuning value: 8192 is none, 0 is -100 cents, 16383 is
    // +100 cents less one step.
    int FineValue() const;
};
MasterTuning MasterTuningFor(double referenceHz);

// The short messages (status in bits 0-7, data 1 in 8-15, data 2 in 16-23)
// that set `referenceHz` on all sixteen channels: ten control changes a
// channel.
std::vector<std::uint32_t> MasterTuningMessages(double referenceHz);

}  // namespace winmm
