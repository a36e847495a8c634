// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a file can serve as the program's soundfont, and the soundfonts
// the system has installed. Only the file's headers are read (the preset
// list sits at its end and is reached by seeking), so checking even a
// 150 MB soundfont takes a millisecond. Nothing here knows the window
// toolkit or the synthesizer.
#pragma once

#include <string>
#include <vector>

namespace preferences {

enum class SoundFontProblem {
    None,
    Missing,          // no such file
    Directory,        // a folder, not a file
    Unreadable,       // exists but cannot be opened or read
    NotASoundFont,    // not a RIFF "sfbk" file with a preset list
    NoGuitarPresets,  // none of the catalogue's guitar programs in bank 0
};

struct SoundFontCheck {
    SoundFontProblem problem = SoundFontProblem::None;
    std::string reason;               // for people; empty when usable
    std::string name;                 // the file's own name for itself (INAM), may be empty
    std::vector<int> guitarPrograms;  // programs 24..30 of bank 0 it has
    bool Usable() const { return problem == SoundFontProblem::None; }
};

// The General MIDI programs the catalogue plays: 24..30.
constexpr int kFirstGuitarProgram = 24;
constexpr int kLastGuitarProgram = 30;

SoundFontCheck CheckSoundFont(const std::string& path);

struct SystemSoundFont {
    std::string path;   // as found, e.g. /usr/share/sounds/sf2/TimGM6mb.sf2
    std::string label;  // "TimGM6mb (TimGM6mb.sf2)"
};

// The usable SF2 and SF3 files in sounds/sf2 and sounds/sf3 of the data
// folders ($XDG_DATA_DIRS, /usr/share), each file once however many names
// or links lead to it: the first real file name wins over an alias such as
// default-GM.sf2.
std::vector<SystemSoundFont> SystemSoundFonts();

// Two paths naming the same file (after links); false when either is missing.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace preferences
