// SPDX-License-Identifier: GPL-3.0-or-later
#include "winmm/midi_out.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace winmm {

namespace {

// Keeps the table behind the midiOut calls. Ports are registered as numbered devices or as the
// mapper, and midiOutOpen hands out a number that stands for the opened port. Messages and closing
// find the port by that number until a close succeeds. The shared registry has no lock, so calls
// that change it must not overlap with others.
struct Registry {
    std::shared_ptr<MidiPort> mapper;  // made by mapperFactory on first open when not set
    MidiPortFactory mapperFactory;
    std::vector<std::shared_ptr<MidiPort>> devices;
    std::map<HMIDIOUT, std::shared_ptr<MidiPort>> open;
    HMIDIOUT nextHandle = 0x100;
};

// Built on first use, so it is ready even for calls made while other static objects are being set
// up.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

std::shared_ptr<MidiPort> Lookup(HMIDIOUT handle) {
    auto& open = TheRegistry().open;
    const auto it = open.find(handle);
    return it == open.end() ? nullptr : it->second;
}

}  // namespace

std::uint32_t midiOutOpen(HMIDIOUT* handle, std::uint32_t deviceId, std::uintptr_t callback,
                          std::uintptr_t /*instance*/, std::uint32_t flags) {
    // Callbacks are not offered, so a request for one is refused before anything is opened.
    if (handle == nullptr || callback != 0 || flags != CALLBACK_NULL)
        return MMSYSERR_INVALPARAM;
    auto& registry = TheRegistry();
    std::shared_ptr<MidiPort> port;
    if (deviceId == MIDI_MAPPER) {
        // The port the factory makes is kept for later opens. If it makes none, the next open asks
        // the factory again.
        if (!registry.mapper && registry.mapperFactory)
            registry.mapper = registry.mapperFactory();
        port = registry.mapper;
        if (!port)
            return MMSYSERR_NODRIVER;
    } else if (deviceId < registry.devices.size()) {
        port = registry.devices[deviceId];
    } else {
        return MMSYSERR_BADDEVICEID;
    }
    // A device serves one handle at a time.
    for (const auto& entry : registry.open)
        if (entry.second == port)
            return MMSYSERR_ALLOCATED;
    // The port opens before a handle number is taken, so a failure leaves the table and the
    // caller's handle untouched.
    const std::uint32_t result = port->Open();
    if (result != MMSYSERR_NOERROR)
        return result;
    *handle = registry.nextHandle++;
    registry.open[*handle] = port;
    return MMSYSERR_NOERROR;
}

std::uint32_t midiOutShortMsg(HMIDIOUT handle, std::uint32_t message) {
    const auto port = Lookup(handle);
    if (!port)
        return MMSYSERR_INVALHANDLE;
    // The port reports nothing back, so success here means only that the handle was known.
    port->ShortMessage(message);
    return MMSYSERR_NOERROR;
}

std::uint32_t midiOutClose(HMIDIOUT handle) {
    const auto port = Lookup(handle);
    if (!port)
        return MMSYSERR_INVALHANDLE;
    // When the port refuses to close, its entry stays and the handle remains usable for another
    // try.
    const std::uint32_t result = port->Close();
    if (result == MMSYSERR_NOERROR)
        TheRegistry().open.erase(handle);
    return result;
}

std::uint32_t midiOutGetNumDevs() {
    return static_cast<std::uint32_t>(TheRegistry().devices.size());
}

std::uint32_t midiOutGetDevCapsA(std::uintptr_t deviceId, MIDIOUTCAPSA* caps, std::uint32_t size) {
    if (caps == nullptr || size < sizeof(MIDIOUTCAPSA))
        return MMSYSERR_INVALPARAM;
    auto& registry = TheRegistry();
    std::shared_ptr<MidiPort> port;
    if (deviceId == MIDI_MAPPER || deviceId == static_cast<std::uintptr_t>(-1))
        port = registry.mapper;
    else if (deviceId < registry.devices.size())
        port = registry.devices[deviceId];
    else
        return MMSYSERR_BADDEVICEID;
    // Zeroing first also ends the name: the copy stops one byte short of the field, so a longer
    // name is cut and still terminated.
    std::memset(caps, 0, sizeof(MIDIOUTCAPSA));
    // Asking for capabilities does not run the factory; a mapper not yet made gets the fixed name.
    const std::string name = port ? port->Name() : std::string("MIDI Mapper");
    std::memcpy(caps->szPname, name.data(), std::min<std::size_t>(name.size(), sizeof caps->szPname - 1));
    caps->wTechnology = deviceId == MIDI_MAPPER ? 5 : 2;  // mapper : software synthesizer or port
    caps->wVoices = 0;
    caps->wNotes = 0;
    caps->wChannelMask = 0xFFFF;
    return MMSYSERR_NOERROR;
}

// Affects later opens only, as a handle already open holds its own reference to the old port.
void SetMidiMapperPort(std::shared_ptr<MidiPort> port) {
    TheRegistry().mapper = std::move(port);
}

void SetMidiMapperFactory(MidiPortFactory factory) {
    TheRegistry().mapperFactory = std::move(factory);
}

std::uint32_t AddMidiDevice(std::shared_ptr<MidiPort> port) {
    auto& devices = TheRegistry().devices;
    devices.push_back(std::move(port));
    // The index is the device number to open: 0 for the first port added, 1 for the second.
    return static_cast<std::uint32_t>(devices.size() - 1);
}

void ResetMidiDevices() {
    auto& registry = TheRegistry();
    for (auto& entry : registry.open)
        entry.second->Close();
    // The handle counter is not set back, so a handle from before the reset does not match a later
    // one. The mapper and its factory stay too.
    registry.open.clear();
    registry.devices.clear();
}

}  // namespace winmm
