// SPDX-License-Identifier: GPL-3.0-or-later
// The one synthesizer set-up, shared by the live port and the offline
// renderer, and delivering messages to it.
#pragma once

#include "synth/channel_state.h"
#include "synth/pulse_output.h"
#include "synth/synth_messages.h"
#include "synth/synth_port.h"
#include "tuning/temperament.h"

#include <fluidsynth.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace synth {

// A configured synthesizer and its settings object.
struct Instance {
    Instance() = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance();

    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    std::string soundfont;
    int soundfontId = FLUID_FAILED;
    // The programs of bank 0 loaded when only part of the soundfont is
    // (SynthConfig::programsAtStart); empty once the whole soundfont is.
    std::vector<int> subsetPrograms;
    bool pitchCorrected = false;  // the soundfont's measured pitch corrections are in
    // The sample rates written into the loaded part (none with the whole
    // soundfont); fixed: the configuration named them (SynthConfig::sampleRates).
    std::map<int, std::uint32_t> sampleRates;
    bool sampleRatesFixed = false;
    bool subsetLoader = false;  // ours is among the synthesizer's loaders
    // Why notes are not played: the soundfont's samples could no longer be
    // read (the file was cut short or damaged after it was loaded). Empty
    // while everything loaded plays.
    std::string unreadable;
    std::set<int> unreadablePrograms;  // never sounded again by this synthesizer
    SynthConfig::Tuning tuning = SynthConfig::Tuning::Corrected;
    double referencePitch = tuning::kStandardReferenceHz;  // A4 the tables are made for
    // Corrected, but the soundfont's pitch not measured yet: retuned once a
    // measurement finishes (PitchCalibrationsFinished passes calibrationsSeen).
    bool awaitingCalibration = false;
    bool tablesInstalled = false;  // the synthesizer has tuning tables of ours
    unsigned calibrationsSeen = 0;
    double builtRate = 0;   // synth.sample-rate it was made with
    double renderRate = 0;  // rate it renders at now (a JACK server may change it)
    std::atomic<unsigned long long> framesRendered{0};  // by audio outputs
    // Kept between PulseAudio outputs (see PulseOutputOptions::connection).
    std::shared_ptr<PulseConnection> pulseConnection;
};

// Settings, soundfont, its pitch corrections, gain, polyphony, reverb and
// chorus off: the single place that decides how the synthesizer sounds.
// Null with `error` set when no soundfont loads or the synthesizer cannot be
// made.
// Makes the instance's tuning tables for its soundfont, its tuning and A4 =
// `referenceHz`, and gives every channel its program's new table.
// The loaded part of the soundfont takes the sample rates of the corrections
// (a reload, milliseconds to a tenth of a second) unless `mayReload` is
// false: then, when the rates loaded are not the corrections', the tables
// are those measured at the recorded rates (within half a cent) until the
// next synthesizer is made or the reference changes.
void TuneInstance(Instance& instance, double referenceHz, bool mayReload = true);

std::unique_ptr<Instance> CreateInstance(const SynthConfig& config, double sampleRate,
                                         std::string* error);

// Whether a note on `channel` sounds a preset the instance has loaded: always
// with the whole soundfont; with part of it only on a channel other than the
// percussion channel whose bank has not been selected other than 0 and whose
// program (0 until told) is one of the loaded ones.
bool Covers(const Instance& instance, const ChannelState& channels, int channel);

// Loads the whole soundfont in place of the part loaded at start; the
// channels keep their programs. False, with the part kept, when the file no
// longer loads. A tenth of a second at most, during which the synthesizer
// renders nothing.
bool LoadWholeSoundfont(Instance& instance);

// Plays the soundfont at `path` in place of the one loaded (the same part
// of it), the channels keeping their programs, retuned for it. False, with
// the old one kept, when it does not load. Tens of milliseconds, during
// which the synthesizer renders nothing.
bool SwitchSoundfont(Instance& instance, const std::string& path);

// Tracks `event` in `channels` and applies it, the whole soundfont loaded
// first when it is a note the loaded part does not cover: what is heard is
// the same as with the whole soundfont from the start. The port and the
// offline renderer deliver every event this way.
void Deliver(Instance& instance, ChannelState& channels, const Event& event);

}  // namespace synth
