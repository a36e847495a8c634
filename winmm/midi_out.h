// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI output with the calls, arguments and result codes of the classic
// multimedia MIDI interface, over ports that the program registers.
//
// Device -1 (the MIDI Mapper) is the port set for it, or else the port that
// the factory handed in at start-up makes when the Mapper is first opened
// (the program hands in its embedded synthesizer); numbered devices 0..n-1
// are whatever ports are registered (the shipped program registers none).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace winmm {

using HMIDIOUT = std::uintptr_t;  // 0: no device

// Result codes.
constexpr std::uint32_t MMSYSERR_NOERROR = 0;
constexpr std::uint32_t MMSYSERR_ERROR = 1;
constexpr std::uint32_t MMSYSERR_BADDEVICEID = 2;
constexpr std::uint32_t MMSYSERR_ALLOCATED = 4;
constexpr std::uint32_t MMSYSERR_INVALHANDLE = 5;
constexpr std::uint32_t MMSYSERR_NODRIVER = 6;
constexpr std::uint32_t MMSYSERR_INVALPARAM = 11;

constexpr std::uint32_t MIDI_MAPPER = 0xFFFFFFFFu;  // device number -1
constexpr std::uint32_t CALLBACK_NULL = 0;

// Device capabilities, single-byte form: 52 bytes.
struct MIDIOUTCAPSA {
    std::uint16_t wMid;
    std::uint16_t wPid;
    std::uint32_t vDriverVersion;
    char szPname[32];
    std::uint16_t wTechnology;
    std::uint16_t wVoices;
    std::uint16_t wNotes;
    std::uint16_t wChannelMask;
    std::uint32_t dwSupport;
};
static_assert(sizeof(MIDIOUTCAPSA) == 52, "capability record must be 52 bytes");

// One output device.
class MidiPort {
public:
    virtual ~MidiPort() = default;
    virtual std::string Name() const = 0;
    // 0 on success, else a result code.
    virtual std::uint32_t Open() = 0;
    // One short message: status in bits 0-7, data 1 in 8-15, data 2 in 16-23.
    virtual void ShortMessage(std::uint32_t word) = 0;
    virtual std::uint32_t Close() = 0;
};

std::uint32_t midiOutOpen(HMIDIOUT* handle, std::uint32_t deviceId, std::uintptr_t callback,
                          std::uintptr_t instance, std::uint32_t flags);
std::uint32_t midiOutShortMsg(HMIDIOUT handle, std::uint32_t message);
std::uint32_t midiOutClose(HMIDIOUT handle);
std::uint32_t midiOutGetNumDevs();
std::uint32_t midiOutGetDevCapsA(std::uintptr_t deviceId, MIDIOUTCAPSA* caps, std::uint32_t size);

// Port registry.
// Sets the port behind the MIDI Mapper; null restores the embedded synthesizer.
void SetMidiMapperPort(std::shared_ptr<MidiPort> port);
// Appends a numbered device; returns its number.
std::uint32_t AddMidiDevice(std::shared_ptr<MidiPort> port);
// Removes every numbered device and closes every open handle (tests only).
void ResetMidiDevices();

// Makes the port behind the MIDI Mapper the first time it is opened while
// none is set. Without a factory (and without a port) opening the Mapper
// fails with MMSYSERR_NODRIVER.
using MidiPortFactory = std::function<std::shared_ptr<MidiPort>()>;
void SetMidiMapperFactory(MidiPortFactory factory);

}  // namespace winmm
