// The one place where the embedded synthesizer meets the MIDI device
// registry: the start-up code of the program (and of the tools that run it
// whole) puts the synthesizer behind the MIDI Mapper. Nothing else in the
// program knows the synthesizer.
#pragma once

#include <vector>

namespace startup {

// Starts a synthesizer with the given programs' presets preparing on a
// helper thread and sets it as the MIDI Mapper; should that fail, the Mapper
// makes a synthesizer of the whole soundfont when first opened.
void WireSynthesizer(std::vector<int> programsAtStart);

}  // namespace startup
