// SPDX-License-Identifier: GPL-3.0-or-later
#include "winmm/tuning_messages.h"

#include <algorithm>
#include <cmath>

namespace winmm {

namespace {

// The offset from 440 Hz is split into semitones and cents, and each part becomes a 14-bit
// parameter value sent as packed control changes, repeated per channel. Nothing is masked here, so
// callers must keep the channel in 0-15 and both data values in 0-127.
std::uint32_t ControlChange(int channel, int controller, int value) {
    return static_cast<std::uint32_t>(0xB0 | channel) | static_cast<std::uint32_t>(controller) << 8 |
           static_cast<std::uint32_t>(value) << 16;
}

// The parameter must be selected before the data entries, which act on whichever one is current.
void Parameter(std::vector<std::uint32_t>& out, int channel, int parameter, int value14) {
    out.push_back(ControlChange(channel, 101, 0));                  // parameter number, high
    out.push_back(ControlChange(channel, 100, parameter));          // parameter number, low
    out.push_back(ControlChange(channel, 6, (value14 >> 7) & 0x7F));  // data entry, high
    out.push_back(ControlChange(channel, 38, value14 & 0x7F));        // data entry, low
}

}  // namespace

int MasterTuning::FineValue() const {
    // For 432 Hz, cents is about -31.77, which gives 5590, sent as 43 and 86.
    const long value = std::lround(8192.0 + cents * 8192.0 / 100.0);
    return static_cast<int>(std::clamp(value, 0L, 16383L));
}

MasterTuning MasterTuningFor(double referenceHz) {
    MasterTuning tuning;
    // Written as a negation so that NaN also yields zero offset.
    if (!(referenceHz > 0.0) || !std::isfinite(referenceHz))
        return tuning;
    const double cents = 1200.0 * std::log2(referenceHz / 440.0);
    tuning.semitones = static_cast<int>(std::lround(cents / 100.0));
    tuning.cents = cents - 100.0 * tuning.semitones;
    return tuning;
}

std::vector<std::uint32_t> MasterTuningMessages(double referenceHz) {
    const MasterTuning tuning = MasterTuningFor(referenceHz);
    // 64 means no shift; offsets outside -64 to 63 semitones saturate, keeping the data byte
    // within 7 bits.
    const int coarse = std::clamp(64 + tuning.semitones, 0, 127);
    std::vector<std::uint32_t> out;
    out.reserve(16 * 10);
    for (int channel = 0; channel < 16; ++channel) {
        Parameter(out, channel, 1, tuning.FineValue());
        // The semitone count travels in the high data byte, leaving the low one 0.
        Parameter(out, channel, 2, coarse << 7);
        out.push_back(ControlChange(channel, 101, 127));  // the null parameter
        out.push_back(ControlChange(channel, 100, 127));
    }
    return out;
}

}  // namespace winmm
