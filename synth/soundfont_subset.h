// SPDX-License-Identifier: GPL-3.0-or-later
// A soundfont served to FluidSynth with only some of its presets.
//
// FluidSynth builds the structures of every preset of a soundfont when it
// loads it, even when it reads the samples only for the programs selected: for
// a General MIDI soundfont of 136 presets that is about 7 MB and 35 ms, of
// which a guitar tuner needs seven presets. A subset keeps the file as it is
// up to its preset data (information and sample data, so every sample offset
// stays valid) and replaces the preset data with the chosen presets and just
// the instruments and samples they use, each record as it was but for the
// indices that number them.
#pragma once

#include <fluidsynth.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace synth {

// Sample rates written into a cut in place of the recorded ones, by the
// sample's index in the file's sample headers. FluidSynth 2.3 drops the
// fraction of a cent from every pitch it computes; a sample's rate is the one
// real-valued factor left in a voice's pitch, so a sample whose notes all need
// the same fraction of a cent gets it through its rate (1 Hz is 0.04 cent at
// 44.1 kHz).
// A sample's keys need not all want the same fraction (a recorded string's
// pitch falls as it rings, and a key played faster meets a later part of
// the recording): a rate under KeyRateId(sample, key) is for that key of the
// sample's zones only, and the cut gives that key a zone and a copy of the
// sample header (the same sample data) of its own.
using SampleRates = std::map<int, std::uint32_t>;
constexpr int KeyRateId(int sample, int key) { return ((key + 1) << 16) | sample; }

struct SoundfontSubset {
    std::array<unsigned char, 12> header{};  // the file's first 12 bytes, its size field adjusted
    std::uint64_t presetDataOffset = 0;      // the file is read as it is from 12 up to here
    std::vector<unsigned char> presetData;   // then this: the whole "pdta" list, its header included
    std::uint64_t Size() const { return presetDataOffset + presetData.size(); }

    // The file as it was cut, kept open: FluidSynth reads a program's
    // samples when a channel selects it, and by then the name may lead to
    // another file (a package upgrade renames a new one over it) or to none.
    // The open file still holds what was cut; one whose size has changed
    // since (rewritten in place) is not read.
    std::uint64_t fileSize = 0;
    long long fileModified = 0;  // nanoseconds
    std::shared_ptr<const int> descriptor;  // closed when the last user lets go

    int presets = 0;  // kept, not counting the terminal records
    int instruments = 0;
    int samples = 0;
    int ratesChanged = 0;  // sample headers given another rate
};

// The body of a "pdta" list (after its "pdta" type) cut down to the presets of
// bank 0 whose programs are in `programs`. Null, with the reason in `why`, when
// the data is not well formed (a list missing, out of order or of a wrong
// size, an index pointing outside its list) or no preset is kept.
// Samples named in `rates` get that rate (a rate of 0 is refused). No
// programs: every preset of every bank.
std::optional<std::vector<unsigned char>> CutPresetData(const unsigned char* body, std::size_t size,
                                                        const std::vector<int>& programs,
                                                        std::string* why = nullptr,
                                                        SoundfontSubset* counts = nullptr,
                                                        const SampleRates* rates = nullptr);

// The subset of the soundfont file at `path`. Null, with the reason in `why`,
// when the file cannot be read, is not a RIFF "sfbk" file whose preset data is
// its last list, or CutPresetData refuses it: the caller loads the whole file.
std::optional<SoundfontSubset> CutSoundfont(const std::string& path, const std::vector<int>& programs,
                                            std::string* why = nullptr, const SampleRates* rates = nullptr);

// Makes the subset of `path` available to synthesizers with AddSubsetLoader
// and returns the name to give fluid_synth_sfload for it; empty, with the
// reason in `why`, when CutSoundfont refuses the file. The subset stays
// available for the rest of the process (FluidSynth opens the file again to
// read a program's samples when a channel selects it); registering the same
// path and programs again replaces it with a fresh cut.
// Each set of `rates` is a subset of its own.
std::string RegisterSubset(const std::string& path, const std::vector<int>& programs,
                           std::string* why = nullptr, const SampleRates* rates = nullptr);

// What a note-on at velocity 127 sounds, key by key, on each of `programs`
// (bank 0): the samples of the instrument zones it plays, as FluidSynth
// chooses them (a zone without a key or velocity range of its own takes its
// global zone's).
struct SampleUse {
    int sample = 0;          // index in the file's sample headers
    std::uint32_t rate = 0;  // as recorded
    // The zones scale the key's tuning by other than 100 cents a key: the
    // fraction of a cent then differs from key to key, and no one rate
    // serves the sample.
    bool scaled = false;
};
struct KeySamples {
    std::map<int, std::array<std::vector<SampleUse>, 128>> byProgram;
};
std::optional<KeySamples> MapKeySamples(const unsigned char* body, std::size_t size,
                                        const std::vector<int>& programs, std::string* why = nullptr);
std::optional<KeySamples> MapKeySamples(const std::string& path, const std::vector<int>& programs,
                                        std::string* why = nullptr);

// The whole soundfont at `path`, served the same way from the file as it is
// now (kept open): the name to give fluid_synth_sfload, or empty, with the
// reason, when the file is not a regular file that can be read.
std::string RegisterWhole(const std::string& path, std::string* why = nullptr);

// Failed opens and reads of registered soundfonts on the calling thread so
// far. FluidSynth reads a program's samples inside the call that selects
// it; a count that grew across that call tells that some of them are
// missing, and a voice of theirs must not be started.
unsigned SubsetReadFailuresOnThisThread();

// Adds to `synth`, ahead of its own, a soundfont loader that opens the names
// RegisterSubset returned and declines every other name, which FluidSynth's
// own loader then loads as before. Call before loading any soundfont.
bool AddSubsetLoader(fluid_synth_t* synth, fluid_settings_t* settings);

}  // namespace synth
