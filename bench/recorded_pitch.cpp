// SPDX-License-Identifier: GPL-3.0-or-later
// The pitch of a note recorded from the real program (parec of the sound
// server's null sink, raw signed 16-bit mono), measured as the pitch test
// measures a rendered note: the fundamental from 0.55 to 0.95 s after
// the note's attack (synth/note_pitch.h), against the expected pitch.
//
//   recorded_pitch FILE RATE EXPECTED_HZ
//
// Prints the attack time, the fundamental and its distance in cents.
#include "synth/note_pitch.h"
#include "synth/pitch_measure.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: recorded_pitch FILE RATE EXPECTED_HZ\n");
        return 2;
    }
    const double rate = std::atof(argv[2]), expected = std::atof(argv[3]);
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<float> sound;
    std::int16_t sample = 0;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample))
        sound.push_back(sample / 32768.0f);
    // The attack: the first sample above a hundredth of full scale.
    std::size_t attack = 0;
    while (attack < sound.size() && std::fabs(sound[attack]) < 0.01f)
        ++attack;
    const auto from = attack + static_cast<std::size_t>(synth::pitch::kSettledFrom * rate);
    const auto to = attack + static_cast<std::size_t>(synth::pitch::kSettledTo * rate);
    if (attack == sound.size() || to > sound.size()) {
        std::fprintf(stderr, "recorded_pitch: no note of a second in %zu samples\n", sound.size());
        return 1;
    }
    const synth::pitch::Estimate e = synth::pitch::EstimateFundamental(sound.data() + from, to - from, rate, expected);
    if (!e.ok) {
        std::fprintf(stderr, "recorded_pitch: %s\n", e.why.c_str());
        return 1;
    }
    std::printf("attack at %.3f s; fundamental %.4f Hz, %+.3f cents from %.4f Hz (%zu partials)\n", attack / rate,
                e.hz, synth::pitch::Cents(e.hz, expected), expected, e.partials.size());
    return 0;
}
