#include "app/synth_wiring.h"

#include "winmm/midi_out.h"
#include "preferences/soundfont_file.h"
#include "synth/synth_port.h"

#include <filesystem>
#include <mutex>

namespace startup {

namespace {

struct Wiring {
    std::mutex mutex;
    std::string note;              // on a stored soundfont that was refused
    std::string soundFontInUse;    // the user's soundfont the synthesizer loads, or empty
    const preferences::LiveSettings* live = nullptr;  // whose preferences the synthesizer follows
    std::weak_ptr<platform::SynthesizerPort> port;  // the Mapper's synthesizer
};

Wiring& State() {
    static Wiring wiring;
    return wiring;
}

// The configuration for the user's preferences: their soundfont first, when
// it can be used, then the program's own candidates.
platform::SynthConfig ConfigFor(const preferences::Preferences& chosen, std::vector<int> programsAtStart,
                                std::string* note) {
    platform::SynthConfig config = platform::MidiMapperConfig(std::move(programsAtStart));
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

}  // namespace

void WireSynthesizer(std::vector<int> programsAtStart, const preferences::LiveSettings& live) {
    const preferences::Preferences& chosen = live.Current();
    std::string note;
    platform::SynthConfig config = ConfigFor(chosen, programsAtStart, &note);
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().note = note;
        State().live = &live;
        State().soundFontInUse = note.empty() ? chosen.soundFont : std::string();
    }
    winmm::SetMidiMapperFactory([config]() -> std::shared_ptr<winmm::MidiPort> {
        platform::SynthConfig whole = config;
        whole.programsAtStart.clear();
        std::shared_ptr<platform::SynthesizerPort> port;
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            if (State().live)
                whole.referencePitch = State().live->ReferencePitchHz();
        }
        port = platform::CreateSynthesizerPort(whole);
        std::lock_guard<std::mutex> lock(State().mutex);
        State().port = port;
        return port;
    });
    if (auto prepared = platform::PrepareMidiMapper(config)) {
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
    for (const std::string& path : platform::DefaultSoundfontCandidates()) {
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
        for (const std::string& candidate : platform::DefaultSoundfontCandidates()) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec)) {
                file = candidate;
                break;
            }
        }
    }
    std::string text;
    if (!file.empty()) {
        const platform::PitchCalibration state = platform::PitchCalibrationOf(file, reference);
        switch (state.kind) {
        case platform::PitchCalibration::Kind::Shipped:
        case platform::PitchCalibration::Kind::Measured:
            text = "In tune: every guitar note measured.";
            break;
        case platform::PitchCalibration::Kind::Running:
            text = "Calibration running (" + std::to_string(state.done) + " of " + std::to_string(state.total) +
                   " guitar sounds measured); until it is done, notes play uncorrected.";
            break;
        case platform::PitchCalibration::Kind::NotMeasured:
            text = "Not calibrated yet: it is measured the first time it plays.";
            break;
        case platform::PitchCalibration::Kind::Failed:
            text = "Could not be calibrated: " + state.error + ".";
            break;
        }
    }
    if (!same)
        text += std::string(text.empty() ? "" : " ") + "Takes effect when the program next starts.";
    return text;
}

void ApplySynthesizerPreferences(const preferences::Preferences& chosen) {
    std::shared_ptr<platform::SynthesizerPort> port;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        port = State().port.lock();
    }
    // The reference pitch applies at once; another soundfont at the next start.
    if (port)
        port->SetReferencePitch(chosen.ReferencePitchHz());
}

}  // namespace startup
