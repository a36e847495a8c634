// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/synth_instance.h"

#include "synth/calibration.h"
#include "synth/log_capture.h"
#include "synth/pitch_correction.h"
#include "synth/soundfont_subset.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace synth {

bool Covers(const Instance& instance, const ChannelState& channels, int channel) {
    if (instance.subsetPrograms.empty())
        return true;
    constexpr int kPercussionChannel = 9, kBankSelect = 0, kBankSelectFine = 32;
    const auto unset = [&](int cc) { return channels.Controller(channel, cc) <= 0; };
    const int program = std::max(channels.Program(channel), 0);
    const auto& loaded = instance.subsetPrograms;
    return channel != kPercussionChannel && unset(kBankSelect) && unset(kBankSelectFine) &&
           std::find(loaded.begin(), loaded.end(), program) != loaded.end();
}

namespace {

// Loads the soundfont (the part of `programs`, or all of it when empty)
// with sample rates `rates` in place of what is loaded; the channels keep
// their programs. False, with what was loaded kept, when it does not load.
bool Reload(Instance& instance, const std::vector<int>& programs, const SampleRates& rates) {
    std::string name = instance.soundfont;
    if (instance.subsetLoader && (!programs.empty() || !rates.empty())) {
        name = RegisterSubset(instance.soundfont, programs, nullptr, rates.empty() ? nullptr : &rates);
        if (name.empty())
            return false;
    } else if (!programs.empty() || !rates.empty()) {
        return false;
    } else if (instance.subsetLoader) {
        name = RegisterWhole(instance.soundfont);
        if (name.empty())
            return false;
    }
    LogCapture quiet;  // FluidSynth's notes on presets it did not find meanwhile
    const int id = fluid_synth_sfload(instance.synth, name.c_str(), 0);
    if (id == FLUID_FAILED)
        return false;
    // Every channel takes its preset again, from what was just loaded.
    fluid_synth_sfunload(instance.synth, instance.soundfontId, 1);
    instance.soundfontId = id;
    instance.subsetPrograms = programs;
    instance.sampleRates = rates;
    return true;
}

// The rates the corrections for `soundfont` at `referenceHz` come with.
SampleRates WantedRates(const std::string& soundfont, double referenceHz, const SoundfontPitchCorrection* shipped) {
    if (shipped == nullptr || std::lround(referenceHz * 10) != 4400) {
        if (const auto cached = CachedPitch(soundfont, referenceHz))
            return cached->sampleRates;
        return {};
    }
    return ShippedSampleRates(*shipped);
}

}  // namespace

bool LoadWholeSoundfont(Instance& instance) {
    if (instance.subsetPrograms.empty())
        return true;
    // The whole file with the same rates; failing that, as it is (the tables
    // then follow its recorded rates).
    if (!instance.sampleRates.empty() && Reload(instance, {}, instance.sampleRates))
        return true;
    if (!Reload(instance, {}, {}))
        return false;
    if (!instance.sampleRatesFixed)
        TuneInstance(instance, instance.referencePitch);
    return true;
}

bool SwitchSoundfont(Instance& instance, const std::string& path) {
    if (path == instance.soundfont)
        return true;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || !fluid_is_soundfont(path.c_str()))
        return false;
    const std::string previous = instance.soundfont;
    instance.soundfont = path;
    if (!Reload(instance, instance.subsetPrograms, {})) {
        instance.soundfont = previous;
        return false;
    }
    instance.sampleRatesFixed = false;
    instance.unreadable.clear();
    instance.unreadablePrograms.clear();
    TuneInstance(instance, instance.referencePitch);
    return true;
}

void Deliver(Instance& instance, ChannelState& channels, const Event& event) {
    channels.Track(event);
    // A channel keeps the program it was told even when the part lacks it,
    // and so does its tuning: loading the rest is all a note needs.
    const unsigned failures = SubsetReadFailuresOnThisThread();
    if (event.kind == Event::Kind::NoteOn && !Covers(instance, channels, event.channel))
        LoadWholeSoundfont(instance);
    const int program = std::max(channels.Program(event.channel), 0);
    if (event.kind == Event::Kind::NoteOn && instance.unreadablePrograms.count(program) != 0)
        return;  // its samples are not all there: a voice of it would play from nothing
    Apply(instance.synth, event);
    if (SubsetReadFailuresOnThisThread() == failures)
        return;
    // The file could not be read for a program's samples (FluidSynth reads
    // them when a channel selects the program): it changed under us. That
    // program stays silent; what is loaded plays on.
    if (event.kind == Event::Kind::ProgramChange)
        instance.unreadablePrograms.insert(program);
    else
        for (int channel = 0; channel < 16; ++channel)
            instance.unreadablePrograms.insert(std::max(channels.Program(channel), 0));
    instance.unreadable = "the soundfont " + instance.soundfont +
                          " changed on disk and can no longer be read; choose it again or restart the program";
}

Instance::~Instance() {
    if (synth != nullptr)
        delete_fluid_synth(synth);
    if (settings != nullptr)
        delete_fluid_settings(settings);
}

namespace {

std::string DescribeCandidates(const std::vector<std::string>& paths) {
    if (paths.empty())
        return "no soundfont locations configured";
    std::vector<std::string> names, dirs;
    for (const auto& p : paths) {
        const std::filesystem::path path(p);
        const std::string name = path.filename().string();
        const std::string dir = path.parent_path().string();
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
            dirs.push_back(dir);
    }
    std::string text = "looked for ";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i ? ", " : "") + names[i];
    text += " in ";
    for (std::size_t i = 0; i < dirs.size(); ++i)
        text += (i ? ", " : "") + dirs[i];
    return text;
}

}  // namespace

void TuneInstance(Instance& instance, double referenceHz, bool mayReload) {
    instance.referencePitch = referenceHz;
    const bool moved = ReferenceOffsetCents(referenceHz) != 0;
    instance.pitchCorrected = false;
    if (instance.tuning == SynthConfig::Tuning::Corrected) {
        // The shipped table serves 440; any other reference, and any other
        // soundfont, is measured on this computer (calibration.h). Until it
        // is, a shipped table moved to the reference plays.
        instance.calibrationsSeen = PitchCalibrationsFinished();
        const SoundfontPitchCorrection* shipped = FindPitchCorrection(instance.soundfont);
        bool measured = false;
        std::optional<MeasuredPitch> cached;
        if (shipped == nullptr || std::lround(referenceHz * 10) != 4400)
            cached = CachedPitch(instance.soundfont, referenceHz);
        // The part of the soundfont loaded takes the rates of the corrections
        // (a few milliseconds, at a new synthesizer or reference); their
        // tables need them, and the tables of the recorded rates need those.
        const SampleRates wanted = cached ? cached->sampleRates
                                   : shipped != nullptr && std::lround(referenceHz * 10) == 4400
                                       ? ShippedSampleRates(*shipped)
                                       : SampleRates{};
        if (mayReload && instance.subsetLoader && !instance.sampleRatesFixed && wanted != instance.sampleRates)
            Reload(instance, instance.subsetPrograms, wanted);
        const bool rated = !wanted.empty() && wanted == instance.sampleRates;
        if (cached)
            measured = InstallMeasuredPitch(instance.synth, *cached, referenceHz, rated) > 0;
        if (!measured && shipped != nullptr)
            instance.pitchCorrected = InstallPitchCorrection(instance.synth, *shipped, referenceHz, rated) > 0;
        instance.pitchCorrected = instance.pitchCorrected || measured;
        instance.awaitingCalibration = !measured && (shipped == nullptr || std::lround(referenceHz * 10) != 4400);
    }
    // Without corrections a soundfont sounds as FluidSynth plays it at 440;
    // another reference goes through equal-tempered tables, which then stay.
    if (!instance.pitchCorrected &&
        (instance.tuning == SynthConfig::Tuning::Uncorrected || moved || instance.tablesInstalled))
        InstallEqualTemperament(instance.synth, referenceHz);
    instance.tablesInstalled = instance.tablesInstalled || instance.pitchCorrected ||
                               instance.tuning == SynthConfig::Tuning::Uncorrected || moved;
    for (int channel = 0; channel < fluid_synth_count_midi_channels(instance.synth); ++channel)
        FollowProgramTuning(instance.synth, channel);
}

std::unique_ptr<Instance> CreateInstance(const SynthConfig& config, double sampleRate,
                                         std::string* error) {
    LogCapture capture;
    auto fail = [&](std::string why) {
        if (error != nullptr)
            *error = std::move(why);
        return nullptr;
    };
    auto instance = std::make_unique<Instance>();
    instance->settings = new_fluid_settings();
    if (instance->settings == nullptr)
        return fail("the synthesizer settings could not be created");
    fluid_settings_t* s = instance->settings;
    fluid_settings_setnum(s, "synth.sample-rate", sampleRate);
    fluid_settings_setnum(s, "synth.gain", config.gain);
    fluid_settings_setint(s, "synth.polyphony", config.polyphony);
    fluid_settings_setint(s, "synth.reverb.active", 0);
    fluid_settings_setint(s, "synth.chorus.active", 0);
    fluid_settings_setint(s, "synth.threadsafe-api", 1);
    fluid_settings_setint(s, "synth.cpu-cores", 1);
    // A program's samples are read when a channel selects it, not the whole
    // soundfont up front: the load takes two thirds of the time and ~6 MB
    // less memory, and a program change reads well under a millisecond.
    fluid_settings_setint(s, "synth.dynamic-sample-loading", 1);
    instance->synth = new_fluid_synth(s);
    if (instance->synth == nullptr)
        return fail("the synthesizer could not be created: " + capture.Reason());
    // Our loader serves a part of the soundfont, or the soundfont with the
    // sample rates of its corrections; FluidSynth's own loads the rest.
    // Every file is read through it, from a descriptor kept open (a file
    // replaced or deleted meanwhile is still read as it was loaded).
    const bool corrected = config.tuning == SynthConfig::Tuning::Corrected;
    instance->subsetLoader = AddSubsetLoader(instance->synth, s);
    double rate = sampleRate;
    fluid_settings_getnum(s, "synth.sample-rate", &rate);  // as clamped by FluidSynth
    instance->builtRate = instance->renderRate = rate;

    std::string loadFailures;
    for (const auto& path : config.soundfonts) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            continue;
        if (!fluid_is_soundfont(path.c_str())) {
            loadFailures += (loadFailures.empty() ? "" : ", ") + path;
            continue;
        }
        int id = FLUID_FAILED;
        SampleRates rates = config.sampleRates;
        if (rates.empty() && corrected)
            rates = WantedRates(path, config.referencePitch, FindPitchCorrection(path));
        if (instance->subsetLoader && (!config.programsAtStart.empty() || !rates.empty())) {
            // A file that cannot be cut is loaded whole (and its samples keep
            // their rates: whole cents only).
            const std::string part =
                RegisterSubset(path, config.programsAtStart, nullptr, rates.empty() ? nullptr : &rates);
            if (!part.empty() && (id = fluid_synth_sfload(instance->synth, part.c_str(), 1)) != FLUID_FAILED) {
                instance->subsetPrograms = config.programsAtStart;
                instance->sampleRates = std::move(rates);
            }
        }
        instance->sampleRatesFixed = !config.sampleRates.empty();
        if (id == FLUID_FAILED && instance->subsetLoader) {
            const std::string whole = RegisterWhole(path);
            if (!whole.empty())
                id = fluid_synth_sfload(instance->synth, whole.c_str(), 1);
        }
        if (id == FLUID_FAILED)
            id = fluid_synth_sfload(instance->synth, path.c_str(), 1);
        if (id != FLUID_FAILED) {
            instance->soundfont = path;
            instance->soundfontId = id;
            instance->tuning = config.tuning;
            TuneInstance(*instance, config.referencePitch);
            return instance;
        }
        loadFailures += (loadFailures.empty() ? "" : ", ") + path;
    }
    if (!loadFailures.empty())
        return fail("no usable General MIDI soundfont: " + loadFailures + " could not be loaded");
    return fail("no General MIDI soundfont found (" + DescribeCandidates(config.soundfonts) +
                "; install e.g. the package timgm6mb-soundfont or fluid-soundfont-gm)");
}

}  // namespace synth
