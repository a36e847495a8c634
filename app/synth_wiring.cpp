#include "app/synth_wiring.h"

#include "midi/midi_out.h"
#include "preferences/soundfont_file.h"
#include "runtime/settings_store.h"
#include "synth/synth_port.h"

#include <filesystem>
#include <mutex>

namespace startup {

namespace {

struct Wiring {
    std::mutex mutex;
    std::string note;              // on a stored soundfont that was refused
    std::string soundFontInUse;    // the user's soundfont the synthesizer loads, or empty
    preferences::Preferences chosen;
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

void WireSynthesizer(std::vector<int> programsAtStart) {
    // Read before the toolkit starts: a small text file.
    const preferences::Preferences chosen = preferences::LoadPreferences(platform::UserSettings()).preferences;
    std::string note;
    platform::SynthConfig config = ConfigFor(chosen, programsAtStart, &note);
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().note = note;
        State().chosen = chosen;
        State().soundFontInUse = note.empty() ? chosen.soundFont : std::string();
    }
    platform::SetMidiMapperFactory([config]() -> std::shared_ptr<platform::MidiPort> {
        platform::SynthConfig whole = config;
        whole.programsAtStart.clear();
        return platform::CreateSynthesizerPort(whole);
    });
    if (auto prepared = platform::PrepareMidiMapper(config))
        platform::SetMidiMapperPort(std::move(prepared));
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

std::string SoundFontStatus(const std::string& path) {
    std::string inUse;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        inUse = State().soundFontInUse;
    }
    const bool same = path == inUse || (!path.empty() && !inUse.empty() && preferences::SameFile(path, inUse));
    if (!same)
        return "Takes effect when the program next starts.";
    return {};
}

void ApplySynthesizerPreferences(const preferences::Preferences& chosen) {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().chosen = chosen;
}

}  // namespace startup
