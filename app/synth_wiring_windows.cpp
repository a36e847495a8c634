// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows build: the notes go to the system's MIDI Mapper, tuned to the
// reference pitch with MIDI tuning messages. There is no embedded
// synthesizer and so no soundfont to choose or calibrate.
#include "app/synth_wiring.h"

#include "winmm/mapper_port.h"
#include "winmm/midi_out.h"

#include <memory>
#include <mutex>

namespace app::startup {

namespace {

struct Wiring {
    std::mutex mutex;
    const preferences::LiveSettings* live = nullptr;
    std::weak_ptr<winmm::MapperPort> port;
};

Wiring& State() {
    static Wiring wiring;
    return wiring;
}

}  // namespace

void WireSynthesizer(std::vector<int> /*programsAtStart*/, const preferences::LiveSettings& live) {
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().live = &live;
    }
    winmm::SetMidiMapperFactory([]() -> std::shared_ptr<winmm::MidiPort> {
        std::lock_guard<std::mutex> lock(State().mutex);
        const double reference = State().live ? State().live->ReferencePitchHz() : 440.0;
        auto port = std::make_shared<winmm::MapperPort>(winmm::SystemMidiMapperCalls(), reference);
        State().port = port;
        return port;
    });
}

std::string SoundFontNote() { return {}; }

std::string DefaultSoundFontName() { return {}; }

std::string SoundFontStatus(const std::string& /*path*/, double /*referenceHz*/) {
    return "This build plays through the system's MIDI Mapper; a soundfont is not used.";
}

void ApplySynthesizerPreferences(const preferences::Preferences& chosen) {
    std::shared_ptr<winmm::MapperPort> port;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        port = State().port.lock();
    }
    if (port)
        port->SetReferencePitch(chosen.ReferencePitchHz());
}

}  // namespace app::startup
