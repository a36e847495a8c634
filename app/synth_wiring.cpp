#include "app/synth_wiring.h"

#include "midi/midi_out.h"
#include "synth/synth_port.h"

namespace startup {

void WireSynthesizer(std::vector<int> programsAtStart) {
    platform::SetMidiMapperFactory([]() -> std::shared_ptr<platform::MidiPort> {
        return platform::CreateSynthesizerPort(platform::DefaultSynthConfig());
    });
    if (auto prepared = platform::PrepareMidiMapper(std::move(programsAtStart)))
        platform::SetMidiMapperPort(std::move(prepared));
}

}  // namespace startup
