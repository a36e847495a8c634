// SPDX-License-Identifier: GPL-3.0-or-later
// The one place where the embedded synthesizer meets the MIDI device
// registry: the start-up code of the program (and of the tools that run it
// whole) puts the synthesizer behind the MIDI Mapper. Nothing else in the
// program knows the synthesizer.
#pragma once

#include "preferences/live_settings.h"

#include <string>
#include <vector>

namespace app::startup {

// Starts a synthesizer with the given programs' presets preparing on a
// helper thread and sets it as the MIDI Mapper; should that fail, the Mapper
// makes a synthesizer of the whole soundfont when first opened. The
// synthesizer follows the preferences of `live` (reference pitch,
// soundfont), which must outlive it: a stored soundfont that cannot be used
// gives way to the default, and SoundFontNote says so.
void WireSynthesizer(std::vector<int> programsAtStart, const preferences::LiveSettings& live);

// Empty, or a note for the window on the stored soundfont that start-up
// could not use.
std::string SoundFontNote();

// The soundfont the program uses when the user has chosen none ("TimGM6mb").
std::string DefaultSoundFontName();

// One line on the soundfont at `path` (empty: the default) for the
// Preferences dialog: whether it is in use, in tune, or being calibrated.
// `referenceHz` is the reference pitch it is to be in tune at.
std::string SoundFontStatus(const std::string& path, double referenceHz);

// Applies changed preferences to the running synthesizer.
void ApplySynthesizerPreferences(const preferences::Preferences& chosen);

}  // namespace app::startup
