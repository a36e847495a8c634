// Placeholder until the embedded synthesizer lands.
#include "platform/midi_out.h"

namespace platform {
std::shared_ptr<MidiPort> CreateSynthesizerPort() { return nullptr; }
}  // namespace platform
