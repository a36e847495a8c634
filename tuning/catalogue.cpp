// SPDX-License-Identifier: GPL-3.0-or-later
#include "tuning/catalogue.h"

#include <algorithm>

namespace tuning {

namespace {

// Shared and unusual rows are kept as they are: "Bass Standard" ends on 35,
// above its fifth string; several tunings carry the same six notes.
constexpr std::array<Tuning, kTuningCount> kTunings = {{
    {"Standard Tuning", {64, 59, 55, 50, 45, 40}},
    {"Bass Standard", {47, 43, 38, 33, 28, 35}},
    {"Dropped-D", {64, 59, 55, 50, 45, 38}},
    {"Double Dropped-D", {62, 59, 55, 50, 45, 38}},
    {"Down \u00BD Step", {63, 58, 54, 49, 44, 39}},
    {"Down 1 (Whole) Step", {62, 57, 53, 48, 43, 38}},
    {"Down 1\u00BD Steps", {61, 56, 52, 47, 42, 37}},
    {"Down 2 Steps", {60, 55, 51, 46, 41, 36}},
    {"Open D", {62, 57, 54, 50, 45, 38}},
    {"Open G", {62, 59, 55, 50, 43, 38}},
    {"Open C (Type 1)", {64, 60, 55, 48, 43, 36}},
    {"Open C (Type 2)", {64, 60, 55, 52, 43, 36}},
    {"Open E", {64, 59, 56, 52, 47, 40}},
    {"Open A", {64, 61, 57, 52, 49, 45}},
    {"Cross-Note", {62, 57, 53, 50, 45, 38}},
    {"D Modal (Type 1)", {62, 57, 54, 50, 45, 38}},
    {"D Modal (Type 2)", {64, 59, 55, 50, 43, 38}},
    {"D Modal (Type 3)", {64, 59, 55, 50, 43, 36}},
    {"D Modal (Type 4)", {62, 57, 55, 50, 45, 38}},
    {"Fourths", {65, 60, 55, 50, 45, 40}},
    {"Lute (Type 1)", {64, 59, 54, 50, 45, 40}},
    {"Lute (Type 2)", {64, 57, 54, 50, 45, 40}},
    {"Big City", {69, 57, 54, 50, 45, 38}},
    {"D Wahine", {62, 59, 54, 50, 45, 38}},
    {"D Minor", {62, 57, 53, 50, 45, 38}},
    {"D Modal (Type 5)", {62, 57, 50, 50, 45, 38}},
    {"G6", {64, 59, 55, 50, 43, 38}},
    {"G Minor", {62, 58, 55, 50, 43, 38}},
    {"C6 (Type 1)", {64, 59, 55, 48, 43, 36}},
    {"Bron-Y-Aur", {64, 60, 55, 48, 45, 36}},
    {"Parvardigar", {62, 60, 55, 48, 43, 36}},
    {"Vantrell Modal", {64, 59, 52, 52, 47, 40}},
    {"New Standard", {67, 64, 57, 50, 43, 36}},
    {"Low C", {62, 57, 55, 50, 43, 36}},
    {"G Modal", {62, 60, 55, 50, 43, 38}},
    {"A Minor", {64, 60, 57, 52, 48, 45}},
}};

constexpr std::array<Sound, kSoundCount> kSounds = {{
    {"Acoustic Guitar (Nylon)", "acoustic guitar (nylon)", 24},
    {"Acoustic Guitar (Steel)", "acoustic guitar (steel)", 25},
    {"Electric Guitar (Jazz)", "electric guitar (jazz)", 26},
    {"Electric Guitar (Clean)", "electric guitar (clean)", 27},
    {"Electric Guitar (Muted)", "electric guitar (muted)", 28},
    {"Overdriven Guitar", "overdriven guitar", 29},
    {"Distortion Guitar", "distortion guitar", 30},
}};

// The key range and the program range are stated once above for the
// rooms that need them as constants; they must be what the tables hold.
constexpr bool KeysSpanTheTunings() {
    int low = 127, high = 0;
    for (const Tuning& t : kTunings)
        for (int note : t.notes) {
            low = note < low ? note : low;
            high = note > high ? note : high;
        }
    return low == kLowestKey && high == kHighestKey;
}
static_assert(KeysSpanTheTunings(), "kLowestKey..kHighestKey must be the keys the tunings ask for");

constexpr bool ProgramsSpanTheSounds() {
    for (int i = 0; i < kSoundCount; ++i)
        if (kSounds[i].program != kFirstProgram + i)
            return false;
    return kLastProgram == kFirstProgram + kSoundCount - 1;
}
static_assert(ProgramsSpanTheSounds(), "kFirstProgram..kLastProgram must be the sounds' programs");

}  // namespace

const std::array<Tuning, kTuningCount>& Tunings() { return kTunings; }

std::optional<int> FindTuning(std::string_view name) {
    for (int i = 0; i < kTuningCount; ++i)
        if (name == kTunings[i].name)
            return i;
    return std::nullopt;
}

const std::array<Sound, kSoundCount>& Sounds() { return kSounds; }

int ProgramForName(std::string_view name) {
    std::string lower(name);
    // The match texts are plain ASCII, so lowering ASCII letters decides every
    // match; other bytes stay as they are whatever the process locale.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (const Sound& sound : kSounds)
        if (lower == sound.matchText)
            return sound.program;
    return 0;
}

std::vector<int> Programs() {
    std::vector<int> programs;
    for (const Sound& sound : kSounds)
        programs.push_back(sound.program);
    return programs;
}

}  // namespace tuning
