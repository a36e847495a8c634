// SPDX-License-Identifier: GPL-3.0-or-later
// The system's MIDI Mapper as one of our ports: opened, written and closed
// through the system's own calls (handed in, so that the port is the same on
// every system and its tests need no sound device), and told the reference
// pitch with tuning messages each time it opens and whenever it changes.
#pragma once

#include "winmm/midi_out.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace winmm {

// The system's calls, with the system's result codes.
struct SystemMidiCalls {
    std::function<std::uint32_t(std::uintptr_t* handle)> open;  // the Mapper
    std::function<std::uint32_t(std::uintptr_t handle, std::uint32_t word)> shortMessage;
    std::function<std::uint32_t(std::uintptr_t handle)> close;
};

// The system's MIDI Mapper (winmm's midiOutOpen with MIDI_MAPPER); defined
// only in the Windows build (system_midi_windows.cpp).
SystemMidiCalls SystemMidiMapperCalls();

class MapperPort final : public MidiPort {
public:
    MapperPort(SystemMidiCalls calls, double referenceHz);
    std::string Name() const override { return "MIDI Mapper"; }
    // The system's result code: 69 (an invalid set-up) where the system has
    // no synthesizer behind its Mapper.
    std::uint32_t Open() override;
    void ShortMessage(std::uint32_t word) override;
    std::uint32_t Close() override;
    // Applies at once while open, and at every later open.
    void SetReferencePitch(double referenceHz);

private:
    void SendTuning();  // with mutex_ held

    SystemMidiCalls calls_;
    std::mutex mutex_;
    double referenceHz_;
    std::uintptr_t handle_ = 0;
    bool open_ = false;
};

}  // namespace winmm
