// SPDX-License-Identifier: GPL-3.0-or-later
// The named tunings and the guitar sounds the tuner offers, and the keys
// they can ask for. Plain data: the window fills its lists from here, the
// meter and the listener match heard strings against it, the synthesizer
// loads and measures exactly these programs and keys.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tuning {

constexpr int kStrings = 6;

// One tuning: its display name (UTF-8) and one MIDI key a string, index 0
// the first (thinnest) string, index 5 the sixth (thickest).
struct Tuning {
    const char* name;
    std::array<int, kStrings> notes;
};

constexpr int kTuningCount = 36;
// The tuning a fresh window selects: "Standard Tuning".
constexpr int kDefaultTuning = 0;

// Every tuning, in list order.
const std::array<Tuning, kTuningCount>& Tunings();
// The list position of the tuning with exactly this display name.
std::optional<int> FindTuning(std::string_view name);

// One guitar sound: its display name, the text a name is matched against,
// and its General MIDI program (0-based, as sent in a program change).
struct Sound {
    const char* name;
    const char* matchText;
    int program;
};

constexpr int kSoundCount = 7;
// The sound a fresh window selects: "Acoustic Guitar (Steel)".
constexpr int kDefaultSound = 1;
constexpr int kFirstProgram = 24;
constexpr int kLastProgram = 30;

// Every sound, in list order.
const std::array<Sound, kSoundCount>& Sounds();
// The program for a name, matched in ASCII lower case against the match
// texts, exactly (nothing is trimmed); 0 for any other text.
int ProgramForName(std::string_view name);
// Every program the catalogue names, in list order.
std::vector<int> Programs();

// The lowest and highest key any tuning asks for: the keys the synthesizer
// must sound in tune.
constexpr int kLowestKey = 28;
constexpr int kHighestKey = 69;

}  // namespace tuning
