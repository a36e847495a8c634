// SPDX-License-Identifier: GPL-3.0-or-later
// One MIDI output device and the four settings that shape every message sent
// to it. Notes are played for whole seconds of the wall clock while the
// window's events keep being processed.
#pragma once

#include "runtime/clock.h"
#include "runtime/event_pump.h"
#include "winmm/midi_out.h"
#include "runtime/vb.h"

#include <array>
#include <string>
#include <vector>

class MIDILib {
public:
    // The clock and the event pump drive the note hold; tests pass fakes.
    explicit MIDILib(runtime::Clock& clock = runtime::SystemClock(),
                     runtime::EventPump& pump = runtime::QtEventPump());
    ~MIDILib();
    MIDILib(const MIDILib&) = delete;
    MIDILib& operator=(const MIDILib&) = delete;

    // The standard tuning from the sixth (thickest) string to the first.
    std::array<vb::Integer, 6> GuitarNotes() const;

    // Note-on, a hold of `seconds` whole wall-clock seconds, note-off. Sends
    // whether or not a device is open. Arithmetic overflow while building a
    // message raises vb::OverflowError and sends nothing.
    void PlayNote(vb::Integer note, vb::Integer seconds);

    vb::Long DeviceID() const { return DeviceID_; }

    vb::Integer Instrument() const { return Instrument_; }
    // 0..127 is kept and sent at once while a device is open; anything else is ignored.
    void Instrument(vb::Integer value);

    vb::Integer BaseNote() const { return BaseNote_; }
    void BaseNote(vb::Integer value) { BaseNote_ = value; }

    vb::Integer Volume() const { return Volume_; }
    // 0..127 is kept for the next note-on; anything else is ignored.
    void Volume(vb::Integer value);

    vb::Integer Channel() const { return Channel_; }
    void Channel(vb::Integer value) { Channel_ = value; }

    vb::Boolean DeviceOpen() const { return DeviceOpen_; }

    // Closes the open device, whatever `deviceNumber` says. False at once,
    // with `resultCode` untouched, when no device is open.
    vb::Boolean CloseMIDI(vb::Long deviceNumber, vb::Long& resultCode);
    // Closes any open device, restores the defaults and opens `deviceNumber`
    // (-1 is the MIDI Mapper). The platform's result goes to `resultCode`.
    vb::Boolean ConnectMIDI(vb::Long deviceNumber, vb::Long& resultCode);

    // "MIDI Mapper" followed by the name of each numbered device, each name at
    // the capability record's full 32 characters (NUL-filled).
    std::vector<std::string> GetMIDIDevices();

private:
    void SendNoteOn(vb::Integer note);
    void SendNoteOff(vb::Integer note);
    void SendProgramChange();
    void ResetDefaults();
    void WaitSeconds(vb::Long seconds);

    vb::Integer BaseNote_ = 0;
    vb::Integer Volume_ = 0;
    vb::Integer Channel_ = 0;
    vb::Integer Instrument_ = 0;
    winmm::HMIDIOUT DeviceHandle_ = 0;
    vb::Long DeviceID_ = 0;
    vb::Long LastResult_ = 0;
    vb::Boolean DeviceOpen_ = vb::False;

    runtime::Clock& clock_;
    runtime::EventPump& pump_;
};
