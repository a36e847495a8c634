// SPDX-License-Identifier: GPL-3.0-or-later
// Guitar notes rendered through the program's synthesizer, detuned by a
// known amount with the pitch wheel, and their pitch as the offline
// estimator of the pitch test measures it over the settled part (the
// soundfont's own samples are a fraction of a cent off their keys, so the
// key and the bend alone do not give the pitch to the accuracy wanted).
#pragma once

#include "synth/pitch_measure.h"
#include "synth/synth_port.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace listener_test {

struct RenderedNote {
    std::vector<float> samples;
    double rate = 48000;
    double pluckSeconds = 0;   // the note-on
    double settledFrom = 0;    // the steady part, where the truth is measured
    double settledTo = 0;
    double truthHz = 0;        // 0 when it could not be measured
    double bendCents = 0;      // the detune asked for, as the wheel can give it
    std::string error;
};

// Pitch wheel at +-2 semitones: 8192 steps per 200 cents.
inline int BendValue(double cents) { return 8192 + static_cast<int>(std::lround(cents / 200.0 * 8192)); }

inline RenderedNote RenderNote(int program, int key, double cents, double seconds = 2.0,
                               double silenceBefore = 0.3, double rate = 48000,
                               const synth::SynthConfig& config = synth::DefaultSynthConfig()) {
    RenderedNote note;
    note.rate = rate;
    note.pluckSeconds = silenceBefore;
    const int bend = BendValue(cents);
    note.bendCents = (bend - 8192) * 200.0 / 8192;
    const auto channel = 0x01u;
    std::vector<synth::TimedShortMessage> messages = {
        {0.0, 0xC0u | channel | static_cast<std::uint32_t>(program) << 8},
        {0.0, 0xE0u | channel | static_cast<std::uint32_t>(bend & 0x7F) << 8 |
                  static_cast<std::uint32_t>(bend >> 7) << 16},
        {silenceBefore, 0x007F0090u | channel | static_cast<std::uint32_t>(key) << 8},
    };
    note.samples = synth::RenderMessagesOffline(messages, silenceBefore + seconds, static_cast<int>(rate), config,
                                                   &note.error);
    if (note.samples.empty())
        return note;
    note.settledFrom = silenceBefore + 0.6;
    note.settledTo = silenceBefore + seconds - 0.05;
    const auto from = static_cast<std::size_t>(note.settledFrom * rate);
    const auto to = static_cast<std::size_t>(note.settledTo * rate);
    const double expected = 440.0 * std::pow(2.0, (key - 69) / 12.0 + note.bendCents / 1200);
    const auto estimate = synth::pitch::EstimateFundamental(note.samples.data() + from, to - from, rate, expected);
    if (estimate.ok)
        note.truthHz = estimate.hz;
    else
        note.error = "reference estimate: " + estimate.why;
    return note;
}

}  // namespace listener_test
