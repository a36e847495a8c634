// SPDX-License-Identifier: GPL-3.0-or-later
// The user's preferences, kept in the settings file under a section of its
// own, [Preferences], beside the window's [Main] keys (which they never
// touch):
//   ReferencePitch  A4 in Hz, 415 to 466, at most one decimal after a full
//                   stop ("432", "415.3"); default 440
//   SoundFont       path of an SF2 or SF3 file; empty (the default) lets the
//                   program choose, as it always has
//   Repeat          "1" sounds a clicked string again each time its duration
//                   ends, until stopped; "0" (the default) sounds it once
// A key that is missing or fails its check reads as its default; the others
// are still applied. Nothing here knows the window toolkit.
#pragma once

#include "tuning/program.h"
#include "tuning/temperament.h"

#include <optional>
#include <string>

namespace runtime {
class SettingsStore;
}

namespace preferences {

constexpr const char* kApp = tuning::kProgramName;
constexpr const char* kSection = "Preferences";
constexpr const char* kReferencePitchKey = "ReferencePitch";
constexpr const char* kSoundFontKey = "SoundFont";
constexpr const char* kRepeatKey = "Repeat";

// The reference pitch is kept in tenths of a hertz, so that what is stored,
// shown and compared is exactly what was typed.
constexpr int kMinReferenceTenths = tuning::kMinReferenceTenths;
constexpr int kMaxReferenceTenths = tuning::kMaxReferenceTenths;
constexpr int kDefaultReferenceTenths = tuning::kStandardReferenceTenths;

struct Preferences {
    int referenceTenths = kDefaultReferenceTenths;
    std::string soundFont;  // empty: the program's own choice
    bool repeat = false;

    double ReferencePitchHz() const { return referenceTenths / 10.0; }
    bool operator==(const Preferences& other) const {
        return referenceTenths == other.referenceTenths && soundFont == other.soundFont && repeat == other.repeat;
    }
    bool operator!=(const Preferences& other) const { return !(*this == other); }
};

// Digits, then optionally a full stop and one digit, 415.0 to 466.0; blanks
// around it are allowed. Anything else ("abc", "0", "1e9", "440,5", "+440",
// "432.25") is refused.
std::optional<int> ParseReferencePitch(const std::string& text);
// "440", "415.3": the shortest text that reads back to the same tenths.
std::string FormatReferencePitch(int tenths);
// Why a typed reference pitch is refused, in the dialog's words; empty when
// it is accepted.
std::string ReferencePitchProblem(const std::string& text);

// "0" or "1" (blanks around allowed); anything else is refused.
std::optional<bool> ParseRepeat(const std::string& text);

// What reading the section found.
struct Loaded {
    Preferences preferences;
    // Keys whose stored text was refused and read as the default, for people.
    std::string refused;
};

// Reads the three keys; a store that cannot be read gives the defaults.
// The soundfont path is taken as stored: whether the file is usable is
// decided where it is loaded (soundfont_file.h).
Loaded LoadPreferences(runtime::SettingsStore& store);

// Writes the three keys and makes them durable (the store's Flush).
void SavePreferences(runtime::SettingsStore& store, const Preferences& preferences);

}  // namespace preferences
