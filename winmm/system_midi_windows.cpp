// SPDX-License-Identifier: GPL-3.0-or-later
// The system's multimedia MIDI calls. <windows.h> defines macros named like
// our own result codes (MMSYSERR_*, MIDI_MAPPER, CALLBACK_NULL), so it is
// included here, after our header, and in no other file.
#include "winmm/mapper_port.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>

namespace winmm {

SystemMidiCalls SystemMidiMapperCalls() {
    SystemMidiCalls calls;
    calls.open = [](std::uintptr_t* handle) -> std::uint32_t {
        ::HMIDIOUT device = nullptr;
        const MMRESULT result = ::midiOutOpen(&device, MIDI_MAPPER, 0, 0, CALLBACK_NULL);
        if (result == MMSYSERR_NOERROR)
            *handle = reinterpret_cast<std::uintptr_t>(device);
        return result;
    };
    calls.shortMessage = [](std::uintptr_t handle, std::uint32_t word) -> std::uint32_t {
        return ::midiOutShortMsg(reinterpret_cast<::HMIDIOUT>(handle), word);
    };
    calls.close = [](std::uintptr_t handle) -> std::uint32_t {
        ::HMIDIOUT device = reinterpret_cast<::HMIDIOUT>(handle);
        ::midiOutReset(device);  // no note left sounding
        return ::midiOutClose(device);
    };
    return calls;
}

}  // namespace winmm
