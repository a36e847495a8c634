// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/synth_wiring.h"

#include "winmm/midi_out.h"
#include "preferences/soundfont_file.h"
#include "synth/synth_port.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace app::startup {

namespace {

struct Wiring {
    std::mutex mutex;
    std::string note;              // on a stored soundfont that was refused
    std::string soundFontInUse;    // the user's soundfont the synthesizer loads, or empty
    const preferences::LiveSettings* live = nullptr;  // whose preferences the synthesizer follows
    std::weak_ptr<synth::SynthesizerPort> port;  // the Mapper's synthesizer
};

Wiring& State() {
    static Wiring wiring;
    return wiring;
}

// The configuration for the user's preferences: their soundfont first, when
// it can be used, then the program's own candidates.
synth::SynthConfig ConfigFor(const preferences::Preferences& chosen, std::vector<int> programsAtStart,
                                std::string* note) {
    synth::SynthConfig config = synth::MidiMapperConfig(std::move(programsAtStart));
    config.referencePitch = chosen.ReferencePitchHz();
    if (!chosen.soundFont.empty()) {
        const preferences::SoundFontCheck check = preferences::CheckSoundFont(chosen.soundFont);
        if (check.Usable())
            config.soundfonts.insert(config.soundfonts.begin(), chosen.soundFont);
        else if (note)
            *note = "The chosen soundfont could not be used, so the default one plays. " + check.reason;
    }
    return config;
}

// Why the soundfont at `path` cannot be played (synth: SoundfontProblem),
// found once for each state of the file: the dialog asks twice a second.
std::string LoadProblem(const std::string& path) {
    struct Known {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        std::string problem;
    };
    static std::mutex m;
    static auto* known = new std::map<std::string, Known>;  // lives until the process ends
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    const auto modified = std::filesystem::last_write_time(path, ec);
    if (ec)
        return {};  // the header check says why
    {
        std::lock_guard<std::mutex> lock(m);
        const auto it = known->find(path);
        if (it != known->end() && it->second.size == size && it->second.modified == modified)
            return it->second.problem;
    }
    Known fresh{size, modified, synth::SoundfontProblem(path)};
    std::lock_guard<std::mutex> lock(m);
    return ((*known)[path] = std::move(fresh)).problem;
}

}  // namespace

void WireSynthesizer(std::vector<int> programsAtStart, const preferences::LiveSettings& live) {
    const preferences::Preferences& chosen = live.Current();
    std::string note;
    synth::SynthConfig config = ConfigFor(chosen, programsAtStart, &note);
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().note = note;
        State().live = &live;
        State().soundFontInUse = note.empty() ? chosen.soundFont : std::string();
    }
    winmm::SetMidiMapperFactory([config]() -> std::shared_ptr<winmm::MidiPort> {
        synth::SynthConfig whole = config;
        whole.programsAtStart.clear();
        std::shared_ptr<synth::SynthesizerPort> port;
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            if (State().live)
                whole.referencePitch = State().live->ReferencePitchHz();
        }
        port = synth::CreateSynthesizerPort(whole);
        std::lock_guard<std::mutex> lock(State().mutex);
        State().port = port;
        return port;
    });
    if (auto prepared = synth::PrepareMidiMapper(config)) {
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            State().port = prepared;
        }
        winmm::SetMidiMapperPort(std::move(prepared));
    }
}

std::string SoundFontNote() {
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().note;
}

std::string DefaultSoundFontName() {
    for (const std::string& path : synth::DefaultSoundfontCandidates()) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec))
            return std::filesystem::path(path).stem().string();
    }
    return {};
}

std::string SoundFontStatus(const std::string& path, double reference) {
    std::string inUse;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        inUse = State().soundFontInUse;
    }
    const bool same = path == inUse || (!path.empty() && !inUse.empty() && preferences::SameFile(path, inUse));
    std::string file = path;
    if (file.empty()) {
        for (const std::string& candidate : synth::DefaultSoundfontCandidates()) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec)) {
                file = candidate;
                break;
            }
        }
    }
    std::string text;
    // A file that passes the header check may still not load, or load with
    // guitar samples that do not sound: the default then plays in its place.
    const std::string problem = path.empty() ? std::string() : LoadProblem(path);
    if (!problem.empty()) {
        // One that loads with silent guitars was taken at start (only its
        // headers are checked there); any other gives way to the default.
        std::shared_ptr<synth::SynthesizerPort> port;
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            port = State().port.lock();
        }
        const std::string playing = port ? port->Soundfont() : std::string();
        const bool loaded = same && (playing.empty() ? problem != "FluidSynth cannot load it"
                                                     : preferences::SameFile(playing, path));
        text = "Cannot be used: " + problem +
               (loaded ? "; its strings stay silent: choose another soundfont." : "; the default soundfont plays instead.");
    } else if (!file.empty()) {
        const synth::PitchCalibration state = synth::PitchCalibrationOf(file, reference);
        switch (state.kind) {
        case synth::PitchCalibration::Kind::Shipped:
            text = "In tune: every guitar note measured.";
            break;
        case synth::PitchCalibration::Kind::Measured:
            text = state.unmeasured == 0
                       ? "In tune: every guitar note measured."
                       : "Partly in tune: " + std::to_string(state.unmeasured) +
                             " guitar notes did not sound when measured and play uncorrected.";
            break;
        case synth::PitchCalibration::Kind::Running:
            text = "Calibration running (" + std::to_string(state.done) + " of " + std::to_string(state.total) +
                   " guitar sounds measured); until it is done, notes play uncorrected.";
            break;
        case synth::PitchCalibration::Kind::NotMeasured:
            text = "Not calibrated yet: it is measured the first time it plays.";
            break;
        case synth::PitchCalibration::Kind::Failed:
            text = "Could not be calibrated: " + state.error + ".";
            break;
        }
    }
    if (!same && problem.empty())
        text += std::string(text.empty() ? "" : " ") + "Takes effect with OK or Apply.";
    return text;
}

void ApplySynthesizerPreferences(const preferences::Preferences& chosen) {
    std::shared_ptr<synth::SynthesizerPort> port;
    std::string inUse;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        port = State().port.lock();
        inUse = State().soundFontInUse;
    }
    // The reference pitch and the soundfont apply at once: the next note
    // sounds them. A soundfont that cannot be played leaves the default.
    if (port)
        port->SetReferencePitch(chosen.ReferencePitchHz());
    if (chosen.soundFont == inUse)
        return;
    std::string note;
    preferences::Preferences usable = chosen;
    if (!usable.soundFont.empty() && !LoadProblem(usable.soundFont).empty())
        usable.soundFont.clear();
    const synth::SynthConfig config = ConfigFor(usable, {}, &note);
    if (port != nullptr && !port->SetSoundfonts(config.soundfonts))
        return;
    std::lock_guard<std::mutex> lock(State().mutex);
    State().soundFontInUse = note.empty() ? usable.soundFont : std::string();
}

}  // namespace app::startup
