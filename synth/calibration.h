// SPDX-License-Identifier: GPL-3.0-or-later
// Measuring a soundfont's pitch on this computer. The first time a
// soundfont without shipped corrections is used, every note the tuning
// catalogue can ask for (keys 28..69) is rendered offline on each of its
// guitar presets (programs 24..30 of bank 0) and its fundamental measured
// (synth/note_pitch.h), on a helper thread at the lowest scheduling
// priority. The result, each key's deviation from equal temperament in
// cents, is kept in the user's cache folder
// ($XDG_CACHE_HOME/Strumlight/pitch-<size>-<hash>-a<tenths of a hertz>.txt,
// keyed by the file's identity as pitch_correction.h computes it and by the
// reference pitch), so later starts read it in
// well under a millisecond. Until it is there, notes play uncorrected.
#pragma once

#include "synth/soundfont_subset.h"
#include "synth/synth_port.h"
#include "tuning/temperament.h"

#include <fluidsynth.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace synth {

// One soundfont's measured deviations: program -> cents of keys
// kCalibratedFirstKey.. (NaN where a note could not be measured).
//
// The measurement is made twice. First with the samples at their recorded
// rates: `cents`. From it each sample used gets, key by key, a rate that
// takes the fraction of a cent the key needs (DeriveSampleRates), and the soundfont is
// measured again with those rates in its loaded part: `ratedCents`, whole
// cents but for what a rate of whole hertz cannot reach. Tuning tables of
// whole cents made from that put every key within a few hundredths of a cent
// of its pitch; a soundfont that cannot be cut (so whose rates cannot be
// changed) gets tables from `cents`, within half a cent.
struct MeasuredPitch {
    std::map<int, std::vector<double>> cents;
    SampleRates sampleRates;
    std::map<int, std::vector<double>> ratedCents;
};
constexpr int kCalibratedFirstKey = 28;
constexpr int kCalibratedLastKey = 69;

// The cache file for the soundfont at `path`; empty when it cannot be read,
// or when its identity is not known yet and `mayHash` is false (hashing a
// large file takes a tenth of a second; done once, then remembered).
// One file per reference pitch (the measurement is made through its tables).
std::string CalibrationCacheFile(const std::string& path, bool mayHash, double referenceHz = tuning::kStandardReferenceHz);
// Reads / writes a cache file. Reading refuses anything malformed.
std::optional<MeasuredPitch> ReadMeasuredPitch(const std::string& cacheFile);
bool WriteMeasuredPitch(const std::string& cacheFile, const MeasuredPitch& measured);

// The notes measured (finite cents) in `measured`; `unmeasured` (may be
// null) gets the number of those that could not be. A measurement with
// none is never kept.
int MeasuredNotes(const MeasuredPitch& measured, int* unmeasured = nullptr);

// The cached measurement of the soundfont at `path`, if there is one (never
// hashes the file).
std::optional<MeasuredPitch> CachedPitch(const std::string& path, double referenceHz = tuning::kStandardReferenceHz);

// Measures the soundfont at `path` now, on the calling thread; `progress`
// (may be null) gets the programs done so far and their number.
// Each key's deviation from equal temperament at A4 = `referenceHz`.
std::optional<MeasuredPitch> MeasureSoundfontPitch(const std::string& path, double referenceHz,
                                                   void (*progress)(int done, int total, void* context) = nullptr,
                                                   void* context = nullptr, std::string* error = nullptr);

// Makes one tuning table per measured program: each key moved by the
// opposite of its deviation, plus the reference pitch's interval, in whole
// cents. Returns the number of programs tuned.
// `rated`: the synthesizer plays the part of the soundfont with the
// measurement's sample rates (else its recorded rates).
int InstallMeasuredPitch(fluid_synth_t* synth, const MeasuredPitch& measured, double referenceHz,
                         bool rated = false);

// The rates that take each sample's fraction of a cent on each key, from
// keys measured at the recorded rates (`cents`, program -> keys
// kCalibratedFirstKey..) and the samples each key sounds: one rate per
// sample and zone key (KeyRateId), the circular mean of the distances to the
// nearest whole cent of the keys that sound it there (several programs may
// share an instrument; a key sounding two samples, a stereo pair or layers,
// counts for both). Samples played with a scale tuning other than 100 keep
// their rate; so does one whose fraction is under half a hertz.
//
// A key sounds the zones of the key nearest to its pitch in the tuning table
// (as measured: at A4 = 415.3 Hz, whose tables move every key a semitone
// down, each key sounds the samples of the key below), so key k takes the
// samples `keys` gives key k + `zoneShift`.
SampleRates DeriveSampleRates(const std::map<int, std::vector<double>>& cents, const KeySamples& keys,
                              int zoneShift = 0);

// The zone shift of the tuning tables for A4 = `referenceHz`.
int ZoneShift(double referenceHz);

// Counts the measurements finished in this process, so that a synthesizer
// waiting for one can tell cheaply when to look again.
unsigned PitchCalibrationsFinished();

}  // namespace synth
